// Each way production code could start a thread of its own; the check must name every line marked "flagged".
#include <future>
#include <thread>

void startsThreads(void* (*body)(void*)) {
  std::thread plain([] {});        // flagged
  plain.detach();                  // flagged
  std::jthread joined([] {});      // flagged
  auto later = std::async([] {});  // flagged
  pthread_t raw{};
  pthread_create(&raw, nullptr, body, nullptr);  // flagged
}
