#include "QuorvaleUnlock/app/AutostartLoginItem.h"

#include <sstream>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/system/DesktopEntry.h"

namespace quorvale {

namespace fs = std::filesystem;

fs::path AutostartLoginItem::defaultFolder() { return UserFolders::configHome() / "autostart"; }

std::string AutostartLoginItem::entryText(const fs::path& program) {
  // Inside double quotes the desktop entry format escapes ", `, $ and \ with a backslash, and the
  // value format escapes that backslash once more.
  std::string quoted;
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
    } else if (c == '\\') {
      quoted += "\\\\\\";
    }
    quoted += c;
  }
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=Quorvale Unlock\n"
       << "Exec=\"" << quoted << "\" --login-item\n"
       << "Icon=app.kelpmarrows.unlock\n"
       << "X-GNOME-Autostart-enabled=true\n"
       << "NoDisplay=true\n";
  return text.str();
}

bool AutostartLoginItem::isRegistered() const {
  const auto keys = DesktopEntry::readKeys(entryPath());
  if (!keys) return false;
  const auto hidden = keys->find("Hidden");
  return hidden == keys->end() || hidden->second != "true";
}

std::expected<void, std::string> AutostartLoginItem::setRegistered(bool registered) {
  std::error_code ec;
  if (!registered) {
    fs::remove(entryPath(), ec);
    if (ec) return std::unexpected("Couldn\u2019t remove the login item: " + ec.message() + ".");
    return {};
  }
  fs::create_directories(folder_, ec);
  if (ec) return std::unexpected("Couldn\u2019t make the autostart folder: " + ec.message() + ".");
  const std::string text = entryText(program_);
  auto written = writeFileAtomically(entryPath(), std::string_view(text));
  if (!written) return std::unexpected("Couldn\u2019t write the login item.");
  return {};
}

}  // namespace quorvale
