// The bridge helper against a fake MPRIS player on a private session bus, driven through the
// now-playing monitor as the application drives it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QImage>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <thread>

#include "QuorvaleKit/media/NowPlayingMonitor.h"
#include "QuorvaleKit/media/linux/BridgeLauncher.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// A media player as the desktop's players present themselves: properties, their change signals,
// and the methods of the player interface (each call is written down).
class FakePlayer final : public QDBusVirtualObject {
 public:
  explicit FakePlayer(QDBusConnection bus) : bus_(std::move(bus)) {
    root_ = {{"Identity", QStringLiteral("Fake Player")}, {"DesktopEntry", QStringLiteral("org.example.fake")}};
    player_ = {
        {"PlaybackStatus", QStringLiteral("Playing")},
        {"Rate", 1.0},
        {"Position", QVariant::fromValue<qlonglong>(12'500'000)},
        {"CanPlay", true},
        {"CanPause", true},
        {"CanGoNext", true},
        {"CanGoPrevious", false},
        {"CanSeek", true},
        {"CanControl", true},
        {"Metadata", metadata("First Song", {"Band", "Guest"}, 200)},
    };
  }

  static QVariantMap metadata(const QString& title, const QStringList& artists, qlonglong seconds) {
    return {{"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/org/example/track/1"))},
            {"xesam:title", title},
            {"xesam:artist", artists},
            {"mpris:length", QVariant::fromValue<qlonglong>(seconds * 1'000'000)}};
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const auto args = message.arguments();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
      const QVariantMap& map = args.value(0).toString() == kPlayerInterface ? player_ : root_;
      if (message.member() == QLatin1String("GetAll")) {
        connection.send(message.createReply(QVariant::fromValue(map)));
        return true;
      }
      if (message.member() == QLatin1String("Get")) {
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(map.value(args.value(1).toString())))));
        return true;
      }
      return false;
    }
    if (message.interface() == kPlayerInterface) {
      QStringList call{message.member()};
      for (const auto& a : args) {
        if (a.userType() == qMetaTypeId<QDBusObjectPath>())
          call << a.value<QDBusObjectPath>().path();
        else
          call << a.toString();
      }
      calls.push_back(call.join(' ').toStdString());
      connection.send(message.createReply());
      return true;
    }
    return false;
  }

  void change(const QVariantMap& changed) {
    for (auto it = changed.begin(); it != changed.end(); ++it) player_.insert(it.key(), it.value());
    auto signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList{};
    bus_.send(signal);
  }

  void seeked(qlonglong microseconds) {
    player_.insert("Position", QVariant::fromValue(microseconds));
    auto signal = QDBusMessage::createSignal(kPath, kPlayerInterface, QStringLiteral("Seeked"));
    signal << microseconds;
    bus_.send(signal);
  }

  void setPosition(qlonglong microseconds) { player_.insert("Position", QVariant::fromValue(microseconds)); }
  // Properties as they are read from now on, without announcing them.
  void set(const QVariantMap& values) {
    for (auto it = values.begin(); it != values.end(); ++it) player_.insert(it.key(), it.value());
  }

  std::vector<std::string> calls;

 private:
  QDBusConnection bus_;
  QVariantMap root_;
  QVariantMap player_;
};

class MediaBridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    QUORVALE_REQUIRE(bus.ok(), "dbus-daemon");
    test::qtApplication();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    playerBus = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("fake-player")));
    ASSERT_TRUE(playerBus->isConnected());
    player = std::make_unique<FakePlayer>(*playerBus);
    ASSERT_TRUE(playerBus->registerVirtualObject(kPath, player.get()));
    ASSERT_TRUE(playerBus->registerService(QStringLiteral("org.mpris.MediaPlayer2.fake")));

    NowPlayingMonitor::Platform platform;
    platform.launcher = std::make_shared<BridgeLauncher>(loop, std::filesystem::path(QUORVALE_MEDIA_BRIDGE_PATH));
    platform.appName = [](const std::string&) { return std::nullopt; };
    monitor = std::make_unique<NowPlayingMonitor>(loop, activity, platform);
  }

  void TearDown() override {
    monitor.reset();
    if (playerBus) {
      playerBus->unregisterObject(kPath);
      QDBusConnection::disconnectFromBus(QStringLiteral("fake-player"));
    }
  }

  std::optional<NowPlayingSource> shown() {
    for (const auto& s : monitor->sources())
      if (s.id() == "fake") return s;
    return std::nullopt;
  }

  bool waitFor(const std::function<bool(const NowPlayingSource&)>& condition) {
    return test::spinUntil(
        [&] {
          const auto s = shown();
          return s && condition(*s);
        },
        60);
  }

  test::PrivateDBus bus;
  QtMainLoop loop;
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  std::unique_ptr<QDBusConnection> playerBus;
  std::unique_ptr<FakePlayer> player;
  std::unique_ptr<NowPlayingMonitor> monitor;
};

TEST_F(MediaBridgeTest, FollowsThePlayerAndCarriesCommands) {
  DemandToken view = monitor->demand();
  ASSERT_TRUE(monitor->feed().bridgeRunning);
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "First Song"; }));
  auto source = *shown();
  EXPECT_EQ(source.origin, NowPlayingSource::Origin{NowPlayingSource::Player{"fake"}});
  EXPECT_EQ(source.artist, "Band, Guest");
  EXPECT_EQ(source.appName, "Fake Player");
  EXPECT_EQ(source.appID, "org.example.fake");
  EXPECT_TRUE(source.isPlaying);
  EXPECT_EQ(source.duration, 200);
  EXPECT_EQ(source.elapsed, 12.5);
  ASSERT_TRUE(source.stamp);
  EXPECT_NEAR(*source.stamp, systemNow(), 10);
  EXPECT_EQ(source.commands, (std::set<std::int64_t>{0, 1, 2, 4, 24}));
  EXPECT_EQ(monitor->selectedID(), "fake");

  // A pause is announced; the position is read again at that moment.
  player->setPosition(30'000'000);
  player->change({{"PlaybackStatus", QStringLiteral("Paused")}});
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return !s.isPlaying && s.elapsed == 30; }));

  // A jump is announced by Seeked, which corrects the position.
  player->seeked(42'000'000);
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.elapsed == 42; }));

  player->change({{"Metadata", FakePlayer::metadata("Second Song", {"Other"}, 100)}});
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "Second Song" && s.duration == 100; }));

  monitor->togglePlayPause();
  monitor->forward();
  monitor->seek(61.5);
  ASSERT_TRUE(test::spinUntil([&] { return player->calls.size() >= 3; }, 10));
  EXPECT_EQ(player->calls, (std::vector<std::string>{"Play", "Next", "SetPosition /org/example/track/1 61500000"}));
}

TEST_F(MediaBridgeTest, MalformedCommandLinesAreIgnored) {
  DemandToken view = monitor->demand();
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "First Song"; }));
  for (const char* line : {"cmd fake 1e300", "cmd fake -1", "cmd fake nan", "seek fake -5", "bogus fake 1", "cmd",
                           "cmd nobody 1", "cmd fake 1 extra", "cmd fake 99", "seek fake 12abc"})
    EXPECT_TRUE(monitor->sendToBridge(line)) << line;
  EXPECT_TRUE(monitor->sendToBridge(std::string(100000, 'x')));
  EXPECT_TRUE(monitor->sendToBridge("cmd fake 1"));
  ASSERT_TRUE(test::spinUntil([&] { return !player->calls.empty(); }, 10));
  test::spinFor(0.2);
  EXPECT_EQ(player->calls, std::vector<std::string>{"Pause"});
}

TEST_F(MediaBridgeTest, ArtworkOnDiskIsSentOnce) {
  test::TempDir dir;
  QImage cover(16, 16, QImage::Format_RGB32);
  cover.fill(QColor(10, 200, 30));
  const auto file = dir / "cover.png";
  ASSERT_TRUE(cover.save(QString::fromStdString(file.string())));
  std::ofstream(dir / "cover.txt") << "no picture";
  const QString url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();

  DemandToken view = monitor->demand();
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "First Song"; }));
  auto metadata = FakePlayer::metadata("Covered", {"Band"}, 100);
  metadata.insert("mpris:artUrl", url);
  player->change({{"Metadata", metadata}});
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "Covered" && s.artworkKey; }));
  EXPECT_EQ(shown()->artworkKey, url.toStdString());
  ASSERT_TRUE(test::spinUntil([&] { return monitor->artwork(*shown()).has_value(); }, 10));
  EXPECT_EQ(monitor->artwork(*shown())->pixelColor(3, 3), QColor(10, 200, 30));

  // Artwork that is no picture reaches the monitor but shows nothing.
  metadata.insert("mpris:artUrl", QUrl::fromLocalFile(QString::fromStdString((dir / "cover.txt").string())).toString());
  metadata.insert("xesam:title", QStringLiteral("Broken cover"));
  player->change({{"Metadata", metadata}});
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "Broken cover"; }));
  test::spinFor(0.3);
  EXPECT_FALSE(monitor->artworks().contains(*shown()->artworkKey));

  // A pipe named as artwork is not read: the bridge goes on following the player.
  const auto pipe = dir / "cover.fifo";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  metadata.insert("mpris:artUrl", QUrl::fromLocalFile(QString::fromStdString(pipe.string())).toString());
  metadata.insert("xesam:title", QStringLiteral("Piped cover"));
  player->change({{"Metadata", metadata}});
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "Piped cover" && !s.artworkKey; }));
  player->change({{"Rate", 2.0}});
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.rate == 2.0; }));
}

TEST_F(MediaBridgeTest, ArtworkSwappedForAPipeNeverHangsTheBridge) {
  // The player swaps its artwork file for a pipe over and over; each new address is read anew, so
  // some reads find the file when they look and the pipe when they open.
  test::TempDir dir;
  QImage cover(8, 8, QImage::Format_RGB32);
  cover.fill(QColor(200, 10, 30));
  const auto file = dir / "cover.png";
  const auto other = dir / "other";
  ASSERT_TRUE(cover.save(QString::fromStdString(file.string())));
  ASSERT_EQ(::mkfifo(other.c_str(), 0600), 0);
  std::atomic<bool> stop = false;
  std::thread swapper([&] {
    while (!stop) ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
  });

  DemandToken view = monitor->demand();
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "First Song"; }));
  const QString url = QUrl::fromLocalFile(QString::fromStdString(file.string())).toString();
  bool followed = true;
  for (int n = 0; n < 300 && followed; ++n) {
    auto metadata = FakePlayer::metadata(QStringLiteral("Track %1").arg(n), {"Band"}, 100);
    metadata.insert("mpris:artUrl", url + QStringLiteral("?n=%1").arg(n));
    player->change({{"Metadata", metadata}});
    const std::string title = "Track " + std::to_string(n);
    followed = waitFor([&](const NowPlayingSource& s) { return s.title == title; });
  }
  stop = true;
  swapper.join();
  EXPECT_TRUE(followed) << "the bridge stopped following the player";
  EXPECT_TRUE(monitor->feed().bridgeRunning);
}

TEST_F(MediaBridgeTest, AHostilePlayerIsCutDownAndTheOthersStay) {
  auto hostileBus =
      QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("hostile-player"));
  ASSERT_TRUE(hostileBus.isConnected());
  FakePlayer hostile(hostileBus);
  // A title larger than any line the monitor takes, a position and a rate that are no numbers.
  auto metadata =
      FakePlayer::metadata(QString(9'000'000, QLatin1Char('t')), {QString(5'000'000, QLatin1Char('a'))}, 100);
  metadata.insert("mpris:length", std::numeric_limits<double>::infinity());
  hostile.set({{"Metadata", metadata},
               {"Position", std::numeric_limits<double>::quiet_NaN()},
               {"Rate", std::numeric_limits<double>::quiet_NaN()}});
  ASSERT_TRUE(hostileBus.registerVirtualObject(kPath, &hostile));
  ASSERT_TRUE(hostileBus.registerService(QStringLiteral("org.mpris.MediaPlayer2.hostile")));

  DemandToken view = monitor->demand();
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "First Song"; }));
  std::optional<NowPlayingSource> cut;
  ASSERT_TRUE(test::spinUntil(
      [&] {
        for (const auto& s : monitor->sources())
          if (s.id() == "hostile") cut = s;
        return cut.has_value();
      },
      60));
  EXPECT_EQ(cut->title, std::string(1000, 't'));
  EXPECT_EQ(cut->artist, std::string(1000, 'a'));
  EXPECT_EQ(cut->elapsed, std::nullopt);
  EXPECT_EQ(cut->duration, std::nullopt);
  EXPECT_EQ(cut->rate, 1.0);
  EXPECT_EQ(shown()->elapsed, 12.5);

  hostileBus.unregisterObject(kPath);
  QDBusConnection::disconnectFromBus(QStringLiteral("hostile-player"));
}

TEST_F(MediaBridgeTest, SignalsFromOtherClientsAreIgnored) {
  DemandToken view = monitor->demand();
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "First Song"; }));

  auto forger = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("forger"));
  ASSERT_TRUE(forger.isConnected());
  auto signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("PropertiesChanged"));
  signal << kPlayerInterface
         << QVariantMap{{"Metadata", FakePlayer::metadata("Forged", {"Nobody"}, 10)},
                        {"PlaybackStatus", QStringLiteral("Stopped")}}
         << QStringList{};
  forger.send(signal);
  // The real player's next change is seen after the forged one would have been.
  player->change({{"Rate", 1.5}});
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.rate == 1.5; }));
  EXPECT_EQ(shown()->title, "First Song");
  EXPECT_TRUE(shown()->isPlaying);
  QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
}

TEST_F(MediaBridgeTest, PlayersThatLeaveAreDroppedAndStopEndsTheBridge) {
  DemandToken view = monitor->demand();
  ASSERT_TRUE(waitFor([](const NowPlayingSource& s) { return s.title == "First Song"; }));
  playerBus->unregisterService(QStringLiteral("org.mpris.MediaPlayer2.fake"));
  ASSERT_TRUE(test::spinUntil([&] { return monitor->sources().empty(); }, 10));
  EXPECT_TRUE(monitor->feed().bridgeRunning);

  view.reset();
  ASSERT_TRUE(test::spinUntil([&] { return !monitor->feed().streamRunning; }, 10));
  test::spinFor(0.3);
  // A stop is no failure: nothing is counted and nothing restarts.
  EXPECT_EQ(monitor->feed().bridgeStops, 0);
  EXPECT_FALSE(monitor->feed().restartPending);
}

TEST_F(MediaBridgeTest, BridgeWithoutASessionBusSaysItCannotWork) {
  // The helper inherits this address; nothing listens there.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  DemandToken view = monitor->demand();
  ASSERT_TRUE(test::spinUntil([&] { return monitor->feed().bridgeFailed; }, 10));
  EXPECT_FALSE(monitor->feed().bridgeRunning);
  EXPECT_EQ(monitor->feed().bridgeStops, 1);
}

}  // namespace
}  // namespace quorvale
