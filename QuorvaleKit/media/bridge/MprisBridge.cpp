#include "QuorvaleKit/media/bridge/MprisBridge.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cmath>
#include <sstream>
#include <vector>

#include "QuorvaleKit/foundation/FileIO.h"

namespace quorvale {

namespace {
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

QVariant plain(const QVariant& value) {
  if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    return value.value<QDBusVariant>().variant();
  return value;
}

// Metadata arrives as a{sv}, which Qt hands over as a QDBusArgument when it is nested.
QVariantMap asMap(const QVariant& value) {
  const QVariant v = plain(value);
  if (v.userType() == qMetaTypeId<QDBusArgument>()) {
    QVariantMap map;
    v.value<QDBusArgument>() >> map;
    return map;
  }
  return v.toMap();
}

// A player's text is cut to a length no title needs, so one player cannot make the whole list too
// long a line for the monitor to take.
QString capped(QString s) {
  if (s.size() <= MprisBridge::kTextCap) return s;
  qsizetype end = MprisBridge::kTextCap;
  if (s.at(end - 1).isHighSurrogate()) --end;
  s.truncate(end);
  return s;
}

std::optional<std::string> text(const QVariant& value) {
  const QVariant v = plain(value);
  if (!v.isValid()) return std::nullopt;
  if (v.userType() == QMetaType::QStringList) {
    const auto list = v.toStringList();
    if (list.isEmpty()) return std::nullopt;
    QString joined;
    for (const auto& item : list) {
      if (!joined.isEmpty()) joined += QStringLiteral(", ");
      joined += item.left(MprisBridge::kTextCap);
      if (joined.size() > MprisBridge::kTextCap) break;
    }
    return capped(joined).toStdString();
  }
  if (v.userType() != QMetaType::QString) return std::nullopt;
  const QString s = v.toString();
  if (s.isEmpty()) return std::nullopt;
  return capped(s).toStdString();
}

// Seconds from a player's microseconds; none for what is no number or lies beyond any track.
std::optional<double> microseconds(const QVariant& value) {
  const QVariant v = plain(value);
  if (!v.isValid()) return std::nullopt;
  double seconds = 0;
  if (v.userType() == QMetaType::Double || v.userType() == QMetaType::Float) {
    seconds = v.toDouble() / 1e6;
  } else {
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok) return std::nullopt;
    seconds = static_cast<double>(n) / 1e6;
  }
  if (!(std::fabs(seconds) <= MprisBridge::kLongestSeconds)) return std::nullopt;
  return seconds;
}

// The playback rate; 1 for one that is no usable number.
double rateOf(const QVariant& value) {
  const QVariant v = plain(value);
  bool ok = false;
  const double rate = v.toDouble(&ok);
  if (!v.isValid() || !ok || !(std::fabs(rate) <= 100)) return 1.0;
  return rate;
}

bool flag(const QVariantMap& properties, const char* name) {
  const QVariant v = plain(properties.value(QString::fromLatin1(name)));
  return v.isValid() && v.toBool();
}

// Strict decimal number in the C locale.
std::optional<double> readNumber(const std::string& word) {
  if (word.empty()) return std::nullopt;
  std::istringstream in(word);
  in.imbue(std::locale::classic());
  double value = 0;
  in >> value;
  if (in.fail() || !in.eof() || !std::isfinite(value)) return std::nullopt;
  return value;
}
}  // namespace

MprisBridge::MprisBridge(QDBusConnection bus, std::function<void(const std::string&)> print)
    : bus_(std::move(bus)), print_(std::move(print)) {}

double MprisBridge::nowSeconds() {
  using namespace std::chrono;
  return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

bool MprisBridge::start() {
  if (!bus_.isConnected()) return false;
  bus_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
               SLOT(nameOwnerChanged(QString, QString, QString)));
  // Any sender: a signal counts only when its sender owns a player's name (checked on arrival).
  bus_.connect(QString(), kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
               SLOT(propertiesChanged(QDBusMessage)));
  bus_.connect(QString(), kPath, kPlayer, QStringLiteral("Seeked"), this, SLOT(seeked(QDBusMessage)));
  const auto names = bus_.interface()->registeredServiceNames();
  if (!names.isValid()) return false;
  for (const QString& name : names.value()) {
    if (!name.startsWith(QLatin1String(kPrefix))) continue;
    const auto owner = bus_.interface()->serviceOwner(name);
    if (owner.isValid()) addPlayer(name, owner.value());
  }
  publish();
  return true;
}

void MprisBridge::nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner) {
  if (!name.startsWith(QLatin1String(kPrefix))) return;
  if (!oldOwner.isEmpty()) players_.erase(oldOwner);
  if (!newOwner.isEmpty()) addPlayer(name, newOwner);
  publish();
}

void MprisBridge::addPlayer(const QString& busName, const QString& owner) {
  Player player;
  player.busName = busName;
  player.key = busName.mid(static_cast<qsizetype>(std::char_traits<char>::length(kPrefix)));
  players_[owner] = player;
  readAll(owner);
}

void MprisBridge::readAll(const QString& owner) {
  for (const QString& interface : {kRoot, kPlayer}) readInterface(owner, interface, 0);
}

void MprisBridge::readInterface(const QString& owner, const QString& interface, int attempt) {
  constexpr int kAttempts = 4;
  auto message = QDBusMessage::createMethodCall(owner, kPath, kProperties, QStringLiteral("GetAll"));
  message << interface;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, 5000), this);
  connect(
      watcher, &QDBusPendingCallWatcher::finished, this, [this, owner, interface, attempt](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QVariantMap> reply = *w;
        const auto it = players_.find(owner);
        if (it == players_.end()) return;
        if (reply.isError()) {
          const auto type = reply.error().type();
          const bool late = type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut;
          if (late && attempt + 1 < kAttempts) {
            QTimer::singleShot(1000 * (attempt + 1), this, [this, owner, interface, attempt] {
              if (players_.contains(owner)) readInterface(owner, interface, attempt + 1);
            });
          }
          return;
        }
        const QVariantMap values = reply.value();
        Player& player = it->second;
        if (interface == kRoot) {
          player.identity = capped(plain(values.value(QStringLiteral("Identity"))).toString());
          player.desktopEntry = capped(plain(values.value(QStringLiteral("DesktopEntry"))).toString());
        } else {
          for (auto v = values.begin(); v != values.end(); ++v) player.properties.insert(v.key(), v.value());
          player.position = microseconds(values.value(QStringLiteral("Position")));
          player.stamp = nowSeconds();
          if (plain(values.value(QStringLiteral("PlaybackStatus"))).toString() == QLatin1String("Playing"))
            player.startedPlaying = ++playCounter_;
        }
        publish();
      });
}

void MprisBridge::readPosition(const QString& owner) {
  auto message = QDBusMessage::createMethodCall(owner, kPath, kProperties, QStringLiteral("Get"));
  message << kPlayer << QStringLiteral("Position");
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, owner](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *w;
    const auto it = players_.find(owner);
    if (reply.isError() || it == players_.end()) return;
    it->second.position = microseconds(reply.value().variant());
    it->second.stamp = nowSeconds();
    publish();
  });
}

void MprisBridge::propertiesChanged(const QDBusMessage& message) {
  const auto it = players_.find(message.service());
  const auto arguments = message.arguments();
  if (it == players_.end() || arguments.size() < 2) return;
  if (arguments.at(0).toString() != kPlayer) return;
  Player& player = it->second;
  const QVariantMap changed = asMap(arguments.at(1));
  const bool wasPlaying = plain(player.properties.value(QStringLiteral("PlaybackStatus"))).toString() == "Playing";
  for (auto v = changed.begin(); v != changed.end(); ++v) player.properties.insert(v.key(), v.value());
  if (arguments.size() > 2) {
    for (const QString& name : arguments.at(2).toStringList()) player.properties.remove(name);
  }
  const bool playing = plain(player.properties.value(QStringLiteral("PlaybackStatus"))).toString() == "Playing";
  if (playing && !wasPlaying) player.startedPlaying = ++playCounter_;
  // Position is never announced; the moments it jumps or its pace changes are, so it is read then.
  if (changed.contains(QStringLiteral("PlaybackStatus")) || changed.contains(QStringLiteral("Metadata")) ||
      changed.contains(QStringLiteral("Rate")))
    readPosition(message.service());
  publish();
}

void MprisBridge::seeked(const QDBusMessage& message) {
  const auto it = players_.find(message.service());
  if (it == players_.end() || message.arguments().isEmpty()) return;
  it->second.position = microseconds(message.arguments().at(0));
  it->second.stamp = nowSeconds();
  publish();
}

nlohmann::json MprisBridge::describe(Player& player) {
  const QVariantMap metadata = asMap(player.properties.value(QStringLiteral("Metadata")));
  nlohmann::json record = nlohmann::json::object();
  record["key"] = player.key.toStdString();
  if (const auto title = text(metadata.value(QStringLiteral("xesam:title")))) record["title"] = *title;
  if (!player.desktopEntry.isEmpty()) record["bundle"] = player.desktopEntry.toStdString();
  if (!player.identity.isEmpty()) record["app"] = player.identity.toStdString();
  if (const auto artist = text(metadata.value(QStringLiteral("xesam:artist")))) record["artist"] = *artist;
  record["playing"] = plain(player.properties.value(QStringLiteral("PlaybackStatus"))).toString() == "Playing";
  const auto duration = microseconds(metadata.value(QStringLiteral("mpris:length")));
  if (duration && *duration > 0) record["duration"] = *duration;
  if (player.position) {
    record["elapsed"] = *player.position;
    record["stamp"] = player.stamp;
  }
  record["rate"] = rateOf(player.properties.value(QStringLiteral("Rate")));
  std::vector<int> commands;
  const bool canPlay = flag(player.properties, "CanPlay");
  const bool canPause = flag(player.properties, "CanPause");
  if (canPlay) commands.push_back(0);
  if (canPause) commands.push_back(1);
  if (canPlay || canPause) commands.push_back(2);
  if (flag(player.properties, "CanGoNext")) commands.push_back(4);
  if (flag(player.properties, "CanGoPrevious")) commands.push_back(5);
  if (flag(player.properties, "CanSeek")) commands.push_back(24);
  record["commands"] = commands;
  record["skip"] = kSkip;
  // Artwork on disk goes out once per address; artwork on the network is left alone (no fetching here).
  const QVariant artUrl = plain(metadata.value(QStringLiteral("mpris:artUrl")));
  if (artUrl.userType() == QMetaType::QString && artUrl.toString().size() <= kAddressCap) {
    const QUrl url(artUrl.toString());
    if (url.isLocalFile()) {
      const QString key = url.toString();
      if (!artworkSent_.contains(key)) {
        // Only a plain file, judged on the opened file: a player that swaps the path for a pipe or a
        // device between a look and the open must not hang or flood the bridge.
        const auto bytes =
            readWholeFile(url.toLocalFile().toStdString(), static_cast<std::size_t>(kArtworkCap), LinkPolicy::follow);
        if (bytes) {
          const QByteArray data(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
          nlohmann::json artwork{{"artworkKey", key.toStdString()}, {"artwork", data.toBase64().toStdString()}};
          print_(artwork.dump());
          // A player that names new artwork at every change must not grow the memory of what was sent.
          if (artworkSent_.size() >= kArtworkKeys) artworkSent_.clear();
          artworkSent_.insert(key);
        }
      }
      if (artworkSent_.contains(key)) record["artworkKey"] = key.toStdString();
    }
  }
  return record;
}

MprisBridge::Player* MprisBridge::byKey(const std::string& key) {
  for (auto& [owner, player] : players_) {
    if (player.key.toStdString() == key) return &player;
  }
  return nullptr;
}

MprisBridge::Player* MprisBridge::current() {
  // The player that most recently began to play while it still plays; else the one that played last.
  Player* best = nullptr;
  bool bestPlaying = false;
  for (auto& [owner, player] : players_) {
    const bool playing = plain(player.properties.value(QStringLiteral("PlaybackStatus"))).toString() == "Playing";
    if (!best || (playing && !bestPlaying) ||
        (playing == bestPlaying && player.startedPlaying > best->startedPlaying)) {
      best = &player;
      bestPlaying = playing;
    }
  }
  return best;
}

void MprisBridge::publish() {
  nlohmann::json list = nlohmann::json::array();
  for (auto& [owner, player] : players_) {
    auto record = describe(player);
    // One player whose record is still too large is left out, not the whole list.
    if (record.dump().size() <= kRecordCap) list.push_back(std::move(record));
  }
  nlohmann::json record{{"players", list}};
  if (Player* now = current()) record["current"] = now->key.toStdString();
  std::string line = record.dump();
  if (line == lastRecord_) return;
  lastRecord_ = line;
  print_(line);
}

void MprisBridge::call(const Player& player, const QString& method, const QVariantList& arguments) {
  auto message = QDBusMessage::createMethodCall(player.busName, kPath, kPlayer, method);
  message.setArguments(arguments);
  bus_.asyncCall(message, 2000);
}

void MprisBridge::command(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.size() < 2 || words.size() > 3) return;
  Player* player = words.size() == 3 ? byKey(words[1]) : current();
  if (!player) return;
  const auto value = readNumber(words.back());
  // Command numbers are small and positions within a day's worth of hours; anything else is no command.
  if (!value || *value < 0 || *value > 1e7) return;
  if (words[0] == "cmd") {
    switch (static_cast<int>(*value)) {
      case 0:
        call(*player, QStringLiteral("Play"));
        break;
      case 1:
        call(*player, QStringLiteral("Pause"));
        break;
      case 2:
        call(*player, QStringLiteral("PlayPause"));
        break;
      case 4:
        call(*player, QStringLiteral("Next"));
        break;
      case 5:
        call(*player, QStringLiteral("Previous"));
        break;
      case 17:
        call(*player, QStringLiteral("Seek"), {QVariant::fromValue<qlonglong>(kSkip * 1e6)});
        break;
      case 18:
        call(*player, QStringLiteral("Seek"), {QVariant::fromValue<qlonglong>(-kSkip * 1e6)});
        break;
      default:
        break;
    }
    return;
  }
  if (words[0] != "seek") return;
  const auto target = static_cast<qlonglong>(std::llround(*value * 1e6));
  const QVariantMap metadata = asMap(player->properties.value(QStringLiteral("Metadata")));
  const QVariant track = plain(metadata.value(QStringLiteral("mpris:trackid")));
  if (track.userType() == qMetaTypeId<QDBusObjectPath>()) {
    call(*player, QStringLiteral("SetPosition"), {track, QVariant::fromValue(target)});
  } else if (player->position) {
    // Without a track id only a relative step is possible, from where the player is now.
    double elapsed = *player->position;
    if (plain(player->properties.value(QStringLiteral("PlaybackStatus"))).toString() == QLatin1String("Playing")) {
      elapsed += (nowSeconds() - player->stamp) * rateOf(player->properties.value(QStringLiteral("Rate")));
    }
    call(*player, QStringLiteral("Seek"), {QVariant::fromValue<qlonglong>(target - std::llround(elapsed * 1e6))});
  }
}

}  // namespace quorvale
