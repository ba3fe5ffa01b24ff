#pragma once
// The login item as an XDG autostart entry: "<folder>/app.kelpmarrows.unlock.desktop" starting the
// program with --login-item. Registered means the entry exists and is not switched off; an entry
// that is on must be the very text this program writes, since a login starts whatever it says.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleUnlock/app/UnlockPlatform.h"

namespace quorvale {

class AutostartLoginItem final : public LoginItem {
 public:
  static constexpr const char* entryName = "app.kelpmarrows.unlock.desktop";

  // folder: the autostart folder; program: the file the entry starts.
  AutostartLoginItem(std::filesystem::path folder, std::filesystem::path program)
      : folder_(std::move(folder)), program_(std::move(program)) {}

  // "$XDG_CONFIG_HOME/autostart", ~/.config/autostart by default.
  static std::filesystem::path defaultFolder();
  // The entry's text; the program path is quoted and escaped as the desktop entry format asks.
  // None for a path the format cannot carry as one argument: a control character (a newline
  // would start a key of its own), a "%" (GLib refuses the entry) or bytes that are not UTF-8.
  static std::optional<std::string> entryText(const std::filesystem::path& program);
  // The file a login should start: for an AppImage, the image the user started ($APPIMAGE), not
  // the program inside its mount ($APPDIR), which is gone once it quits; otherwise `self`.
  static std::filesystem::path programToStart(const std::filesystem::path& self,
                                              const UserFolders::Environment& getenv = ::getenv);

  std::filesystem::path entryPath() const { return folder_ / entryName; }
  bool isRegistered() const override;

  // The entry as found: none, the text this program writes, switched off (Hidden, or the enabled key
  // GNOME writes set to false: the user's choice, left alone), on and starting another program file
  // that exists (another install's entry, say: only said), or on and different otherwise (an extra
  // argument such as a recorded camera included, or a link or other non-file in its place).
  enum class Entry { absent, ours, off, another, changed };
  Entry entry() const;
  // Writes a changed entry back as this program writes it; what the owner is told, when it did, or
  // when the entry starts another program.
  std::optional<std::string> restoreIfChanged();
  std::expected<void, std::string> setRegistered(bool registered) override;

 private:
  std::filesystem::path folder_;
  std::filesystem::path program_;
};

}  // namespace quorvale
