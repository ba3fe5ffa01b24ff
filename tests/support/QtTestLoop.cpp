#include "tests/support/QtTestLoop.h"

#include <QEventLoop>
#include <chrono>
#include <thread>

namespace quorvale::test {

QCoreApplication& qtApplication() {
  if (auto* existing = QCoreApplication::instance()) return *existing;
  static int argc = 1;
  static char name[] = "quorvale-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return *app;
}

bool spinUntil(const std::function<bool()>& condition, double seconds) {
  qtApplication();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void spinFor(double seconds) {
  spinUntil([] { return false; }, seconds);
}

}  // namespace quorvale::test
