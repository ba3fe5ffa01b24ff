// Writes the frames of a photograph used as an attack into a folder the simulation plays as a camera:
//   quorvale-attack-sequence PHOTO FOLDER [--motion hand|shaken|turned|nodded|rolled|bent|approached]
//                            [--face X,Y,W,H] [--fps N] [--seconds S] [--face-width PX] [--seed N]

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "tools/attack/AttackSequence.h"

namespace {

int usage() {
  std::fputs(
      "usage: quorvale-attack-sequence PHOTO FOLDER [--motion hand|shaken|turned|nodded|rolled|bent|approached]\n"
      "                                [--face X,Y,W,H] [--fps N] [--seconds S] [--face-width PX] [--seed N]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvale::attack;
  if (argc < 3) return usage();
  const std::string photoPath = argv[1];
  const std::filesystem::path folder = argv[2];
  Motion motion = Motion::hand;
  std::optional<FaceBox> face;
  Settings settings;
  try {
    for (int i = 3; i < argc; ++i) {
      const std::string option = argv[i];
      if (i + 1 >= argc) return usage();
      const std::string value = argv[++i];
      if (option == "--motion") {
        const auto m = motionNamed(value);
        if (!m) return usage();
        motion = *m;
      } else if (option == "--face") {
        FaceBox box;
        if (std::sscanf(value.c_str(), "%lf,%lf,%lf,%lf", &box.x, &box.y, &box.width, &box.height) != 4 ||
            !(box.width > 0) || !(box.height > 0))
          return usage();
        face = box;
      } else if (option == "--fps") {
        settings.framesPerSecond = std::stod(value);
      } else if (option == "--seconds") {
        settings.duration = std::stod(value);
      } else if (option == "--face-width") {
        settings.faceWidth = std::stod(value);
      } else if (option == "--seed") {
        settings.seed = std::uint32_t(std::stoul(value));
      } else {
        return usage();
      }
    }
  } catch (const std::exception&) {
    return usage();
  }
  if (!(settings.framesPerSecond > 0) || !(settings.duration > 0) || !(settings.faceWidth > 0)) return usage();
  const cv::Mat photo = cv::imread(photoPath, cv::IMREAD_COLOR);
  if (photo.empty()) {
    std::fprintf(stderr, "quorvale-attack-sequence: can\u2019t read %s\n", photoPath.c_str());
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "quorvale-attack-sequence: can\u2019t make %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  const auto frames = render(photo, face, motion, settings);
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const auto path = folder / fmt::format("frame-{:04}.jpg", k);
    if (!cv::imwrite(path.string(), frames[k], {cv::IMWRITE_JPEG_QUALITY, 92})) {
      std::fprintf(stderr, "quorvale-attack-sequence: can\u2019t write %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("%zu frames of a %s print in %s\n", frames.size(), std::string(name(motion)).c_str(), folder.c_str());
  return 0;
}
