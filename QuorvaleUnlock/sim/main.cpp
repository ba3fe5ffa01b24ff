#include <QCoreApplication>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "QuorvaleKit/foundation/ProcessMemory.h"
#include "QuorvaleKit/foundation/ProcessSafety.h"
#include "QuorvaleUnlock/sim/LiveLook.h"
#include "QuorvaleUnlock/sim/UnlockSimulation.h"

namespace {

constexpr double kDefaultFastScale = 20.0;

void usage(std::ostream& out) {
  out << "Usage: quorvale-unlock-sim [--fast[=N]] [--enrol DIR|FILE] [--camera DIR|FILE] [--fps N] [--strict]\n"
         "  Without --camera: runs the scripted unlock episodes through the engine's coordinator.\n"
         "  --fast          runs the clock, every timer and a recorded camera 20 times faster\n"
         "  --fast=N        runs them N times faster (N between 1 and 1000)\n"
         "  --enrol SOURCE  enrols the photos in a folder, or frames of a video's first two seconds,\n"
         "                  as one person, through the real face models\n"
         "  --camera SOURCE runs one look through the real pipeline, with a folder of images (played\n"
         "                  in name order) or a video file as the camera\n"
         "  --fps N         the camera's frame rate (a video's own, or 10 for a folder, by default)\n"
         "  --strict        the look asks for a head turn, as strict liveness does\n";
}

}  // namespace

int main(int argc, char** argv) {
  quorvale::keepSecretsOutOfCoreDumps();
  quorvale::keepHeapArenasFew();
  QCoreApplication app(argc, argv);
  double scale = 1.0;
  quorvale::LiveLookOptions live;
  bool liveLook = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--enrol" || arg == "--camera") {
      if (i + 1 >= argc) {
        std::cerr << "quorvale-unlock-sim: " << arg << " wants a folder or a file\n";
        return 2;
      }
      const std::filesystem::path value = argv[++i];
      if (!std::filesystem::exists(value)) {
        std::cerr << "quorvale-unlock-sim: " << value.string() << " doesn’t exist\n";
        return 2;
      }
      if (arg == "--enrol") {
        live.enrolFolder = value;
      } else {
        live.camera = value;
        liveLook = true;
      }
      continue;
    }
    if (arg == "--fps") {
      double value = 0;
      const std::string_view number = i + 1 < argc ? std::string_view(argv[++i]) : std::string_view();
      const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (error != std::errc{} || end != number.data() + number.size() || !(value >= 1.0 && value <= 120.0)) {
        std::cerr << "quorvale-unlock-sim: --fps wants a number between 1 and 120\n";
        return 2;
      }
      live.framesPerSecond = value;
      continue;
    }
    if (arg == "--strict") {
      live.livenessMode = quorvale::LivenessMode::strict;
      continue;
    }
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
  if (live.enrolFolder && !liveLook) {
    std::cerr << "quorvale-unlock-sim: --enrol goes with --camera\n";
    return 2;
  }
  if (liveLook) {
    live.timeScale = scale;
    return quorvale::runLiveLook(std::cout, live);
  }
  return quorvale::runUnlockSimulation(std::cout, scale);
}
