#include "QuorvaleUnlock/app/LockShortcut.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <algorithm>
#include <cctype>

#include "QuorvaleKit/design/linux/GSettingsReader.h"

namespace quorvale {

namespace LockShortcuts {

std::optional<std::vector<std::string>> keysOf(std::string_view accelerator) {
  std::vector<std::string> keys;
  while (!accelerator.empty() && accelerator.front() == '<') {
    const auto end = accelerator.find('>');
    if (end == std::string_view::npos) return std::nullopt;
    std::string modifier(accelerator.substr(1, end - 1));
    for (auto& c : modifier) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    accelerator.remove_prefix(end + 1);
    std::string word;
    if (modifier == "primary" || modifier == "control" || modifier == "ctrl" || modifier == "ctl") {
      word = "Ctrl";
    } else if (modifier == "alt" || modifier == "mod1") {
      word = "Alt";
    } else if (modifier == "super" || modifier == "mod4") {
      word = "Super";
    } else if (modifier == "shift") {
      word = "Shift";
    } else {
      return std::nullopt;
    }
    if (std::find(keys.begin(), keys.end(), word) == keys.end()) keys.push_back(word);
  }
  // One key name, printable ASCII only: anything else is not a binding we can show.
  if (accelerator.empty() || accelerator.size() > 32 || accelerator == "disabled") return std::nullopt;
  for (const char c : accelerator)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return std::nullopt;
  std::string key(accelerator);
  if (key.size() == 1) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  keys.push_back(key);
  return keys;
}

std::optional<std::vector<std::string>> keysFromXfceCommands(const std::map<std::string, std::string>& commands) {
  constexpr std::string_view prefix = "/commands/custom/";
  const auto locks = [](const std::string& command) {
    for (const std::string_view locker :
         {"xflock4", "xdg-screensaver lock", "light-locker-command -l", "loginctl lock-session", "dm-tool lock"}) {
      if (command.rfind(locker, 0) == 0) return true;
    }
    return false;
  };
  for (const auto& [property, command] : commands) {
    if (property.rfind(prefix, 0) != 0 || !locks(command)) continue;
    if (auto keys = keysOf(std::string_view(property).substr(prefix.size()))) return keys;
  }
  return std::nullopt;
}

}  // namespace LockShortcuts

namespace {
// What xfconfd answers for a channel's properties under a base, as plain texts.
LockKeys xfceKeysFrom(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
  const QVariant first = reply.arguments().front();
  if (!first.canConvert<QDBusArgument>()) return std::nullopt;
  const QDBusArgument argument = first.value<QDBusArgument>();
  if (argument.currentType() != QDBusArgument::MapType) return std::nullopt;
  std::map<std::string, std::string> commands;
  argument.beginMap();
  // A peer could send any number of entries; a desktop's shortcuts are a few dozen.
  for (int i = 0; !argument.atEnd() && i < 1000; ++i) {
    QString key;
    QDBusVariant value;
    argument.beginMapEntry();
    argument >> key >> value;
    argument.endMapEntry();
    if (value.variant().typeId() == QMetaType::QString)
      commands.emplace(key.toStdString(), value.variant().toString().toStdString());
  }
  argument.endMap();
  return LockShortcuts::keysFromXfceCommands(commands);
}
}  // namespace

void DesktopLockShortcut::readLockKeys(std::function<void(LockKeys)> done) {
  constexpr const char* schema = "org.gnome.settings-daemon.plugins.media-keys";
  // A list since GNOME 41, one string before.
  LockKeys keys;
  if (auto bindings = GSettingsReader::readStrings(schema, "screensaver")) {
    for (const auto& binding : *bindings) {
      keys = LockShortcuts::keysOf(binding);
      if (keys) break;
    }
  } else if (auto binding = GSettingsReader::readString(schema, "screensaver")) {
    keys = LockShortcuts::keysOf(*binding);
  }
  if (keys) {
    done(std::move(keys));
    return;
  }
  readXfceLockKeys(std::move(done));
}

void DesktopLockShortcut::readXfceLockKeys(std::function<void(LockKeys)> done) {
  if (!bus_.isConnected()) {
    done(std::nullopt);
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QStringLiteral("org.xfce.Xfconf"), QStringLiteral("/org/xfce/Xfconf"),
                                     QStringLiteral("org.xfce.Xfconf"), QStringLiteral("GetAllProperties"));
  call << QStringLiteral("xfce4-keyboard-shortcuts") << QStringLiteral("/commands/custom");
  // Not started for us: a desktop without xfconfd answers at once that it has none.
  call.setAutoStartService(false);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     done(xfceKeysFrom(finished->reply()));
                   });
}

}  // namespace quorvale
