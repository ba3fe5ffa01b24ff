#include <QCoreApplication>
#include <charconv>
#include <iostream>
#include <string_view>

#include "QuorvaleUnlock/sim/UnlockSimulation.h"

namespace {

constexpr double kDefaultFastScale = 20.0;

void usage(std::ostream& out) {
  out << "Usage: quorvale-unlock-sim [--fast[=N]]\n"
         "  Runs the scripted unlock episodes through the engine's coordinator in real time.\n"
         "  --fast      runs the clock and every timer 20 times faster\n"
         "  --fast=N    runs them N times faster (N between 1 and 1000)\n";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  double scale = 1.0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    }
    if (arg == "--fast") {
      scale = kDefaultFastScale;
    } else if (arg.starts_with("--fast=")) {
      const std::string_view number = arg.substr(7);
      double value = 0;
      const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (error != std::errc{} || end != number.data() + number.size() || !(value >= 1.0 && value <= 1000.0)) {
        std::cerr << "quorvale-unlock-sim: --fast wants a number between 1 and 1000, not \"" << number << "\"\n";
        return 2;
      }
      scale = value;
    } else {
      std::cerr << "quorvale-unlock-sim: unknown option \"" << arg << "\"\n";
      usage(std::cerr);
      return 2;
    }
  }
  return quorvale::runUnlockSimulation(std::cout, scale);
}
