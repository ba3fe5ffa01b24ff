#pragma once
// Qt helpers for tests that need an event loop: one application per test process, and waiting on it.

#include <functional>

class QCoreApplication;

namespace quorvale::test {

// The process's QCoreApplication, made on first use.
QCoreApplication& qtApplication();

// Runs the Qt event loop until `done` holds or the seconds pass; returns `done()`.
bool processEventsUntil(const std::function<bool()>& done, double seconds);

}  // namespace quorvale::test
