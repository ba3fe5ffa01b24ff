#pragma once
// Whether this session may type into the lock screen ("typing access"): on X11 the XTest
// extension answers on the display; on Wayland and elsewhere the uinput device opens for
// writing. Nothing here prompts: the answer is the current value, and the window explains the step.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/foundation/UserFolders.h"

namespace quorvale::AccessibilityAccess {

// Turns successive readings into granted or revoked changes.
struct GrantWatch {
  enum class Change { granted, revoked };
  bool isGranted = false;
  // Stores the reading; the change it makes, or none when it equals the last one.
  std::optional<Change> update(bool granted);
  friend bool operator==(const GrantWatch&, const GrantWatch&) = default;
};
std::string_view rawValue(GrantWatch::Change change);
std::optional<GrantWatch::Change> changeFromRaw(std::string_view raw);

// How keys reach the lock screen in this session.
enum class TypingRoute { xtest, uinput };

struct TypingSession {
  TypingRoute route = TypingRoute::uinput;
  std::string display;                                 // the X display, for xtest
  std::filesystem::path uinputDevice = "/dev/uinput";  // for uinput
};

// X11 when a display is set and the session is not Wayland (there X is only Xwayland, whose
// keys never reach the lock screen); uinput otherwise.
TypingSession sessionFor(const UserFolders::Environment& getenv = ::getenv);

// Whether the XTest extension answers on the display.
bool xtestAnswers(const std::string& display);
// Whether the device opens for writing (it is not created: opening alone makes no keyboard).
bool deviceOpensForWriting(const std::filesystem::path& device);

// The typing-access answer for a session; the X check can be replaced for tests.
bool isTrusted(const TypingSession& session, const std::function<bool(const std::string&)>& xtest = xtestAnswers);
// This process's session, read afresh.
bool isTrusted();
// There is no system prompt: the current answer.
bool requestAccess();

// What the window says about typing access and, when it is missing, the step that grants it.
struct AccessExplanation {
  bool allowed = false;
  std::string title;
  std::string detail;  // empty when allowed
  friend bool operator==(const AccessExplanation&, const AccessExplanation&) = default;
};
AccessExplanation explain(const TypingSession& session, bool allowed);

// No settings page grants typing access: this opens nothing and answers what the window shows.
AccessExplanation openSystemSettings();

// What the watcher takes as a sign that the answer may have changed: the device's permissions.
inline constexpr std::string_view changedNotification = "uinput device permissions";

}  // namespace quorvale::AccessibilityAccess
