#include "QuorvaleKit/system/AccessibilityAccess.h"

#include <fmt/format.h>

namespace quorvale::AccessibilityAccess {

std::optional<GrantWatch::Change> GrantWatch::update(bool granted) {
  const bool was = isGranted;
  isGranted = granted;
  if (was == granted) return std::nullopt;
  return granted ? Change::granted : Change::revoked;
}

std::string_view rawValue(GrantWatch::Change change) {
  return change == GrantWatch::Change::granted ? "granted" : "revoked";
}

std::optional<GrantWatch::Change> changeFromRaw(std::string_view raw) {
  if (raw == "granted") return GrantWatch::Change::granted;
  if (raw == "revoked") return GrantWatch::Change::revoked;
  return std::nullopt;
}

TypingSession sessionFor(const UserFolders::Environment& getenv) {
  const char* display = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  const char* type = getenv("XDG_SESSION_TYPE");
  const bool isWayland =
      (wayland != nullptr && *wayland != '\0') || (type != nullptr && std::string_view(type) == "wayland");
  TypingSession session;
  if (!isWayland && display != nullptr && *display != '\0') {
    session.route = TypingRoute::xtest;
    session.display = display;
  }
  return session;
}

bool isTrusted(const TypingSession& session, const std::function<bool(const std::string&)>& xtest) {
  if (session.route == TypingRoute::xtest) return xtest(session.display);
  return deviceOpensForWriting(session.uinputDevice);
}

bool isTrusted() { return isTrusted(sessionFor()); }

bool requestAccess() { return isTrusted(); }

AccessExplanation explain(const TypingSession& session, bool allowed) {
  if (allowed) return {true, "Typing access is allowed", {}};
  if (session.route == TypingRoute::xtest) {
    return {false, "Typing access is not available",
            "The X server has no XTest extension, so no key press can be typed. Enable XTest in the X server's "
            "configuration, then log out and back in."};
  }
  return {false, "Typing access is not allowed",
          fmt::format("Your account cannot write to {}. Ask your administrator for a udev rule that lets you "
                      "write to it (or to add you to the group that may), then log out and back in.",
                      session.uinputDevice.string())};
}

AccessExplanation openSystemSettings() {
  const TypingSession session = sessionFor();
  return explain(session, isTrusted(session));
}

}  // namespace quorvale::AccessibilityAccess
