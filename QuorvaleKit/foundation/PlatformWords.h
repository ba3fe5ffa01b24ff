#pragma once
// The one table of words that name a Mac facility and what the texts a user reads say here
// instead; every user-visible sentence is written with the right-hand words.

#include <array>
#include <optional>
#include <string_view>

namespace quorvale {

struct PlatformWord {
  std::string_view mac;
  std::string_view here;
};

inline constexpr std::array kPlatformWords{
    PlatformWord{"Mac", "computer"},
    PlatformWord{"macOS", "Linux"},
    PlatformWord{"Touch ID", "your password"},
    PlatformWord{"System Settings", "Settings"},
    PlatformWord{"Privacy & Security", "Settings"},
    PlatformWord{"Accessibility", "Typing access"},
    PlatformWord{"Input Monitoring", "Keyboard access"},
    PlatformWord{"FileVault", "disk encryption"},
    PlatformWord{"startup screen", "login screen"},
    PlatformWord{"menu bar", "top panel"},
    PlatformWord{"notch", "top panel"},
    PlatformWord{"\u2318", "Ctrl"},
    PlatformWord{"Applications folder", "applications menu"},
    PlatformWord{"keychain", "keyring"},
    PlatformWord{"trackpad", "touchpad"},
    PlatformWord{"computer password", "login password"},
    // A drawn settings pane: no Linux desktop has one for these; the page shows the real steps.
    PlatformWord{"Settings \u203a", "the steps to take"},
    // Nothing shows above a Linux locker, so nothing there "looks for you".
    PlatformWord{"panel looks for you", "it looks for you"},
};

// The first Mac word of the table that the text holds as a whole word, ignoring case.
std::optional<PlatformWord> macWordIn(std::string_view text);

}  // namespace quorvale
