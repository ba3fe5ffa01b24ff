#include "QuorvaleUnlock/app/AutostartLoginItem.h"

#include <cstdlib>
#include <sstream>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/foundation/Utf8.h"
#include "QuorvaleKit/system/DesktopEntry.h"
#include "QuorvaleKit/system/InstallLocation.h"

namespace quorvale {

namespace fs = std::filesystem;

fs::path AutostartLoginItem::defaultFolder() { return UserFolders::configHome() / "autostart"; }

std::optional<std::string> AutostartLoginItem::entryText(const fs::path& program) {
  const std::string& path = program.native();
  if (!isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()))) return std::nullopt;
  // Inside double quotes the Exec value escapes ", `, $ and \ with a backslash, and the string
  // format escapes that backslash once more. A % would be written %%, but GLib looks for the program
  // before it undoes that and so refuses the entry: such a path is refused here instead.
  std::string quoted;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '%') return std::nullopt;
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

fs::path AutostartLoginItem::programToStart(const fs::path& self, const UserFolders::Environment& getenv) {
  const auto image = InstallLocation::launchedURL(getenv);
  const char* mount = getenv("APPDIR");
  if (!image || mount == nullptr || mount[0] != '/') return self;
  // Only when this program really runs from inside the image's mount.
  const fs::path inside = self.lexically_relative(fs::path(mount).lexically_normal());
  if (inside.empty() || *inside.begin() == "..") return self;
  return *image;
}

bool AutostartLoginItem::isRegistered() const {
  const Entry found = entry();
  return found == Entry::ours || found == Entry::another || found == Entry::changed;
}

AutostartLoginItem::Entry AutostartLoginItem::entry() const {
  std::error_code ec;
  if (fs::symlink_status(entryPath(), ec).type() == fs::file_type::not_found) return Entry::absent;
  // Ours is a few hundred bytes; anything larger is not, and is not read further.
  const auto bytes = readWholeFile(entryPath(), 16 * 1024);
  if (!bytes) return Entry::changed;
  if (const auto ours = entryText(program_);
      ours && std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()) == *ours)
    return Entry::ours;
  if (const auto keys = DesktopEntry::readKeys(entryPath())) {
    const auto value = [&](const char* key) {
      const auto found = keys->find(key);
      return found == keys->end() ? std::string() : found->second;
    };
    if (value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false") return Entry::off;
    // Another copy's entry (the package's beside a home install) is not ours to point at this one.
    const char* path = std::getenv("PATH");
    if (const auto started = DesktopEntry::program(*keys, path ? path : "")) {
      std::error_code same;
      if (!fs::equivalent(*started, program_, same) && !same) return Entry::another;
    }
  }
  return Entry::changed;
}

std::optional<std::string> AutostartLoginItem::restoreIfChanged() {
  const Entry found = entry();
  if (found == Entry::another) {
    return "The login item (" + entryPath().string() + ") starts another program, not " + program_.string() +
           ". If that is not a copy of Quorvale Unlock you installed, remove the file, then turn on "
           "\u201cOpen at login\u201d again.";
  }
  if (found != Entry::changed) return std::nullopt;
  if (!setRegistered(true)) {
    return "The login item (" + entryPath().string() +
           ") was changed by another program and couldn\u2019t be written back; remove it, then turn on "
           "\u201cOpen at login\u201d again.";
  }
  return "The login item (" + entryPath().string() +
         ") had been changed by another program; it was written back as Quorvale Unlock writes it.";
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
  const auto text = entryText(program_);
  if (!text) {
    return std::unexpected(
        "Couldn\u2019t add the login item: the program\u2019s path holds characters a login item can\u2019t carry "
        "(a \u201c%\u201d, a control character or bytes that aren\u2019t UTF-8).");
  }
  auto written = writeFileAtomically(entryPath(), std::string_view(*text));
  if (!written) return std::unexpected("Couldn\u2019t write the login item.");
  return {};
}

}  // namespace quorvale
