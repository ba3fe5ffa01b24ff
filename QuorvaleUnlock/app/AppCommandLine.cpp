#include "QuorvaleUnlock/app/AppCommandLine.h"

#include <opencv2/videoio.hpp>

namespace quorvale {

namespace fs = std::filesystem;

const char* AppCommandLine::usage() {
  return "Usage: quorvale-unlock [--camera FILE|FOLDER]\n"
         "  --camera SOURCE  a video file, or a folder of pictures played in name order, stands in for the\n"
         "                   camera: for demos, screenshots and tests on a computer without one\n";
}

AppCommandLine AppCommandLine::parse(const std::vector<std::string>& arguments) {
  AppCommandLine line;
  bool loginItem = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    std::optional<std::string> value;
    if (arg == "--camera") {
      if (i + 1 >= arguments.size()) {
        line.error = "--camera wants a video file or a folder of pictures";
        return line;
      }
      value = arguments[++i];
    } else if (arg.rfind("--camera=", 0) == 0) {
      value = arg.substr(9);
    } else if (arg == "--login-item") {
      loginItem = true;
      continue;
    } else if (arg == "--help" || arg == "-h") {
      line.help = true;
      continue;
    } else {
      // The desktop's own arguments (the autostart entry's, Qt's) are not ours to refuse.
      continue;
    }
    std::error_code ec;
    // Only a plain file or a folder: a FIFO or a device would hang or feed the decoder endlessly.
    const auto kind = fs::status(*value, ec).type();
    if (ec || (kind != fs::file_type::regular && kind != fs::file_type::directory)) {
      line.error = "--camera " + *value + ": not a video file or a folder of pictures";
      return line;
    }
    line.camera = fs::absolute(*value, ec);
    if (ec) line.camera = fs::path(*value);
  }
  if (loginItem && line.camera) line.refusedCamera = std::exchange(line.camera, std::nullopt);
  return line;
}

double AppCommandLine::framesPerSecond(const fs::path& camera) {
  std::error_code ec;
  if (fs::is_regular_file(camera, ec)) {
    // FFmpeg alone: a file it cannot read is not handed on to GStreamer, which keeps what it allocated.
    cv::VideoCapture video(camera.string(), cv::CAP_FFMPEG);
    if (video.isOpened()) {
      const double fps = video.get(cv::CAP_PROP_FPS);
      if (fps >= 1 && fps <= 120) return fps;
    }
    return 25;
  }
  return 10;
}

}  // namespace quorvale
