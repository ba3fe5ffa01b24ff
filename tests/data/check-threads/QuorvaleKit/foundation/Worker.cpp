// The executor itself may start its thread.
#include <thread>

void start() {
  std::thread([] {}).join();
}
