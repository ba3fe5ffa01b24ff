#pragma once
// What the application's command line asks for: a recorded camera in place of the real ones
// (for demos, screenshots and tests). Pure: reads no file beyond asking what kind a path is.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvale {

struct AppCommandLine {
  // A video file or a folder of pictures that stands in for every camera.
  std::optional<std::filesystem::path> camera;
  // Why the line can't be used; the program says it and stops.
  std::optional<std::string> error;
  // A recording asked for by a login (--login-item): refused, as nobody is there to see it stand in
  // for the camera; the program runs with the real cameras and says so.
  std::optional<std::filesystem::path> refusedCamera;
  bool help = false;

  static AppCommandLine parse(const std::vector<std::string>& arguments);
  static const char* usage();
  // The frame rate a recorded camera plays at: a video's own, else 10 pictures a second.
  static double framesPerSecond(const std::filesystem::path& camera);
};

}  // namespace quorvale
