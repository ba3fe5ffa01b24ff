// Test code may start its own threads.
#include <thread>

void test() {
  std::thread([] {}).detach();
}
