#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "QuorvaleKit/system/SerialQueue.h"

namespace quorvale {
namespace {

TEST(SerialQueueTest, RunsWorkInOrderOnOneNamedThreadAndFinishesItBeforeEnding) {
  std::vector<int> seen;
  std::set<std::thread::id> threads;
  std::string name;
  {
    SerialQueue queue("app.kelpmarrows.git");
    for (int i = 0; i < 50; ++i) {
      queue.submit([&, i] {
        if (i == 0) {
          char buffer[32] = {};
          pthread_getname_np(pthread_self(), buffer, sizeof buffer);
          name = buffer;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));  // later work must wait for this
        }
        seen.push_back(i);
        threads.insert(std::this_thread::get_id());
      });
    }
  }  // the destructor lets submitted work finish
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
  EXPECT_EQ(name, "kelpmarrows.git");  // the end of the label, within the 15-byte limit
}

TEST(SerialQueueTest, WorkThatDropsTheLastOwnerOfItsQueueEndsCleanly) {
  auto queue = std::make_shared<SerialQueue>("owner");
  std::promise<void> released;
  // The work holds the only reference once the test lets go of its own.
  queue->submit([keep = queue, &released]() mutable {
    keep.reset();
    released.set_value();
  });
  queue.reset();
  ASSERT_EQ(released.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The queue is destroyed on its own thread right after this; joining itself there would abort the program.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace
}  // namespace quorvale
