#include "QuorvaleUnlock/onboarding/LinuxWelcomePermissions.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

#include "QuorvaleUnlockCore/camera/linux/V4L2CaptureBackend.h"

namespace quorvale {

namespace {
constexpr const char* helperBesideProgram = "../lib/quorvale-unlock/quorvale-unlock-typing-access";

std::filesystem::path currentProgram() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}
}  // namespace

namespace WelcomePermissionTexts {

std::string cameraAdvice(const std::string& userName) {
  const std::string who = userName.empty() ? std::string("$USER") : userName;
  return "Your account isn\u2019t allowed to open the camera. Ask your administrator to add it to the video group "
         "(sudo usermod -aG video " +
         who + "), then log out and back in and press Check Again.";
}

std::string typingAccessCommand(const std::filesystem::path& program) {
  const std::string path = (program.parent_path() / helperBesideProgram).lexically_normal().string();
  const bool plain = std::all_of(path.begin(), path.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("/._-+").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (plain) return path;
  // Quoted for a shell, since the advice is meant to be pasted into one.
  std::string quoted = "'";
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool onlyRootMayChange(const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  for (std::filesystem::path at = path;; at = at.parent_path()) {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || info.st_uid != 0) return false;
    // A link's own mode means nothing; who may replace it is a matter of the folder holding it.
    if (!S_ISLNK(info.st_mode) && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    if (at == at.parent_path()) return true;
  }
}

std::string typingAccessSteps(const std::string& command, bool onlyRoot) {
  if (onlyRoot) return "run \u201Csudo " + command + " enable\u201D, which adds a rule (" + udevRulePath + ")";
  return std::string("have an administrator read this one-line rule and save it as ") + udevRulePath + ": \u201C" +
         uinputRule + "\u201D";
}

std::optional<std::string> typingAdvice(const AccessibilityAccess::TypingSession& session, bool allowed) {
  if (allowed) return std::nullopt;
  if (session.route == AccessibilityAccess::TypingRoute::xtest) {
    return AccessibilityAccess::explain(session, false).detail;
  }
  const auto program = currentProgram();
  const auto helper = (program.parent_path() / helperBesideProgram).lexically_normal();
  return "Quorvale Unlock types your password into the lock screen through " + session.uinputDevice.string() +
         ", which your account can\u2019t write to yet. To allow it, " +
         typingAccessSteps(typingAccessCommand(program), onlyRootMayChange(helper)) +
         ". The rule lets every program of whoever sits at this computer type as a keyboard, not only Quorvale "
         "Unlock. This step moves on by itself once it works.";
}

}  // namespace WelcomePermissionTexts

CameraPermission cameraPermissionOf(const std::optional<std::filesystem::path>& node) {
  // Nothing to open is not an allowed camera: the step would pass and the enrolment then fail.
  if (!node) return CameraPermission::noCamera;
  const int fd = ::open(node->c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return CameraPermission::granted;
  }
  return errno == EACCES || errno == EPERM ? CameraPermission::denied : CameraPermission::granted;
}

std::optional<std::filesystem::path> chosenCameraNode(const V4L2CaptureBackend& cameras,
                                                      const std::optional<std::string>& chosenID) {
  if (chosenID) {
    for (const auto& device : cameras.devices()) {
      if (device.id == *chosenID) return cameras.nodeFor(device.id);
    }
  }
  if (auto device = cameras.defaultDevice()) return cameras.nodeFor(device->id);
  return std::nullopt;
}

LinuxWelcomePermissions::LinuxWelcomePermissions(Options options)
    : options_(std::move(options)), devices_(options_.deviceFolder) {}

CameraPermission LinuxWelcomePermissions::cameraPermission() {
  if (options_.recordedCamera) return CameraPermission::granted;
  return cameraPermissionOf(options_.cameraNode ? options_.cameraNode() : std::nullopt);
}

void LinuxWelcomePermissions::requestCameraAccess(std::function<void(bool)> done) {
  // There is no prompt: the answer is whether the device opens now, given on a later turn as a
  // prompt's would be.
  const bool granted = cameraPermission() == CameraPermission::granted;
  options_.loop.post([done = std::move(done), granted] { done(granted); });
}

Subscription LinuxWelcomePermissions::cameraChanges(std::function<void()> observer) {
  if (options_.recordedCamera) return {};
  return devices_.observe(std::move(observer));
}

std::optional<std::string> LinuxWelcomePermissions::openCameraSettings() {
  if (options_.recordedCamera) return std::nullopt;
  if (!(options_.cameraNode ? options_.cameraNode() : std::nullopt)) return WelcomePermissionTexts::noCamera;
  return WelcomePermissionTexts::cameraAdvice(options_.userName);
}

bool LinuxWelcomePermissions::sessionLiftsLock() { return options_.sessionLiftsLock && options_.sessionLiftsLock(); }

bool LinuxWelcomePermissions::typingAllowed() { return sessionLiftsLock() || options_.watcher.isGranted(); }

void LinuxWelcomePermissions::startWatchingTyping() { options_.watcher.startWatching(); }

void LinuxWelcomePermissions::requestTypingAccess() {
  // No prompt either: read the access again so that a change is published at once.
  options_.watcher.recheck();
}

std::optional<std::string> LinuxWelcomePermissions::openTypingSettings() {
  return WelcomePermissionTexts::typingAdvice(options_.typingSession, typingAllowed());
}

Subscription LinuxWelcomePermissions::typingChanges(std::function<void(bool)> observer) {
  return options_.watcher.changes(std::move(observer));
}

std::string LinuxWelcomePermissions::currentUserName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name) {
    return {};
  }
  return found->pw_name;
}

}  // namespace quorvale
