// Writes the frames of a photograph used as an attack into a folder the simulation plays as a camera,
// or, for a name ending in .avi, into a video that carries its frame rate, so the simulation plays it
// at the rate it was drawn for (a folder plays at whatever --fps the simulation is given):
//   quorvale-attack-sequence PHOTO FOLDER|VIDEO.avi
//                            [--motion hand|swayed|shaken|turned|nodded|rolled|bent|approached|still]
//                            [--face X,Y,W,H] [--fps N] [--seconds S] [--face-width PX] [--seed N] [--noise G]
//                            [--medium paper|eye-holes|laptop|...] [--animation blink|mouth]
//                            [--points LX,LY,RX,RY,MX,MY]

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <string>

#include "tools/attack/AttackSequence.h"

namespace {

int usage() {
  std::fputs(
      "usage: quorvale-attack-sequence PHOTO FOLDER|VIDEO.avi\n"
      "         [--motion hand|swayed|shaken|turned|nodded|rolled|bent|approached|still]\n"
      "         [--face X,Y,W,H] [--fps N] [--seconds S] [--face-width PX] [--seed N] [--noise G]\n"
      "         [--medium paper|eye-holes|laptop|...] [--animation blink|mouth] [--points LX,LY,RX,RY,MX,MY]\n",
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
      } else if (option == "--noise") {
        settings.noise = std::stod(value);
      } else if (option == "--medium") {
        const auto m = mediumNamed(value);
        if (!m) return usage();
        settings.medium = *m;
      } else if (option == "--animation") {
        const auto a = animationNamed(value);
        if (!a) return usage();
        settings.animation = *a;
      } else if (option == "--points") {
        FacePoints p;
        if (std::sscanf(value.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &p.leftEye.x, &p.leftEye.y, &p.rightEye.x,
                        &p.rightEye.y, &p.mouth.x, &p.mouth.y) != 6)
          return usage();
        settings.points = p;
      } else {
        return usage();
      }
    }
  } catch (const std::exception&) {
    return usage();
  }
  if (!(settings.framesPerSecond > 0) || !(settings.duration > 0) || !(settings.faceWidth > 0) ||
      !(settings.noise >= 0))
    return usage();
  const cv::Mat photo = cv::imread(photoPath, cv::IMREAD_COLOR);
  if (photo.empty()) {
    std::fprintf(stderr, "quorvale-attack-sequence: can\u2019t read %s\n", photoPath.c_str());
    return 1;
  }
  const auto frames = render(photo, face, motion, settings);
  if (folder.extension() == ".avi") {
    cv::VideoWriter video(folder.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), settings.framesPerSecond,
                          cv::Size(settings.width, settings.height));
    if (!video.isOpened()) {
      std::fprintf(stderr, "quorvale-attack-sequence: can\u2019t write %s\n", folder.c_str());
      return 1;
    }
    for (const auto& frame : frames) video.write(frame);
    std::printf("%zu frames of a %s print at %g frames a second in %s\n", frames.size(),
                std::string(name(motion)).c_str(), settings.framesPerSecond, folder.c_str());
    return 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "quorvale-attack-sequence: can\u2019t make %s: %s\n", folder.c_str(), ec.message().c_str());
    return 1;
  }
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const auto path = folder / fmt::format("frame-{:04}.jpg", k);
    if (!cv::imwrite(path.string(), frames[k], {cv::IMWRITE_JPEG_QUALITY, 92})) {
      std::fprintf(stderr, "quorvale-attack-sequence: can\u2019t write %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("%zu frames of a %s print in %s (play them at --fps %g)\n", frames.size(),
              std::string(name(motion)).c_str(), folder.c_str(), settings.framesPerSecond);
  return 0;
}
