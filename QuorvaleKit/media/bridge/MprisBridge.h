#pragma once
// The media bridge: follows the desktop's media players over MPRIS on the session bus and prints
// their state as player-list and artwork records, one JSON object per line; carries out the
// transport's command lines ("cmd [KEY] NUMBER", "seek [KEY] SECONDS") that arrive on its input.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

namespace quorvale {

class MprisBridge : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
  static constexpr double kSkip = 15.0;
  // Artwork files larger than this are not sent.
  static constexpr qint64 kArtworkCap = 4 << 20;
  // Longest text taken from a player (UTF-16 units), and the largest record of one player.
  static constexpr qsizetype kTextCap = 1000;
  static constexpr qsizetype kAddressCap = 8192;
  // Artwork addresses remembered as sent; past this many they are forgotten and sent again when named.
  static constexpr std::size_t kArtworkKeys = 256;
  static constexpr std::size_t kRecordCap = 64 << 10;
  // Positions and lengths beyond this many seconds are no position.
  static constexpr double kLongestSeconds = 1e7;

  // Records go to `print`, one line each, without the line feed.
  MprisBridge(QDBusConnection bus, std::function<void(const std::string&)> print);

  // Finds the players already on the bus and follows names that come and go.
  bool start();
  // One command line, without its line feed. Unknown or malformed lines are ignored.
  void command(const std::string& line);

 private slots:
  void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
  void propertiesChanged(const QDBusMessage& message);
  void seeked(const QDBusMessage& message);

 private:
  struct Player {
    QString busName;
    QString key;
    QString identity;
    QString desktopEntry;
    QVariantMap properties;
    std::optional<double> position;  // seconds, at `stamp`
    double stamp = 0;                // seconds since 1970
    std::uint64_t startedPlaying = 0;
  };

  void addPlayer(const QString& busName, const QString& owner);
  // Reads one interface's properties; a reply that did not come in time is asked for again, a few
  // times with growing pauses, since a player with a large library or a loaded machine can be slow.
  void readAll(const QString& owner);
  void readInterface(const QString& owner, const QString& interface, int attempt);
  void readPosition(const QString& owner);
  Player* byKey(const std::string& key);
  Player* current();
  void call(const Player& player, const QString& method, const QVariantList& arguments = {});
  void publish();
  nlohmann::json describe(Player& player);
  static double nowSeconds();

  QDBusConnection bus_;
  std::function<void(const std::string&)> print_;
  std::map<QString, Player> players_;  // by unique owner name
  std::set<QString> artworkSent_;
  std::uint64_t playCounter_ = 0;
  std::string lastRecord_;
};

}  // namespace quorvale
