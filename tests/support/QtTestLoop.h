#pragma once
// The one QCoreApplication of a test program, and waiting on it for a condition.

#include <QCoreApplication>
#include <functional>

namespace quorvale::test {

// Made on first use and kept for the whole test program.
QCoreApplication& qtApplication();

// Runs the Qt event loop until the condition holds or the time is up; the final answer.
bool spinUntil(const std::function<bool()>& condition, double seconds);

// Runs the Qt event loop for the given time.
void spinFor(double seconds);

}  // namespace quorvale::test
