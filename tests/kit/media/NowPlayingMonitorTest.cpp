#include <gtest/gtest.h>

#include <QBuffer>
#include <optional>
#include <thread>

#include "QuorvaleKit/media/NowPlayingMonitor.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

struct FakeStream : NowPlayingStream {
  std::vector<std::string> written;
  bool inputClosed = false;
  bool terminated = false;
  bool failWrites = false;
  bool write(const std::string& bytes) override {
    if (inputClosed || failWrites) return false;
    written.push_back(bytes);
    return true;
  }
  void closeInput() override { inputClosed = true; }
  void terminate() override { terminated = true; }
};

struct FakeLauncher : NowPlayingLauncher {
  bool bridge = true;
  bool failBridge = false;
  struct Launch {
    Handlers handlers;
    std::shared_ptr<FakeStream> stream;
  };
  std::vector<Launch> launches;
  bool hasBridge() const override { return bridge; }
  std::shared_ptr<NowPlayingStream> launch(Handlers handlers) override {
    auto stream = failBridge ? nullptr : std::make_shared<FakeStream>();
    launches.push_back({std::move(handlers), stream});
    return stream;
  }
  Launch& last() { return launches.back(); }
};

std::string playerLine(const std::vector<std::pair<std::string, bool>>& players, const std::string& current = "") {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [key, playing] : players)
    list.push_back({{"key", key}, {"title", "Song of " + key}, {"playing", playing}, {"app", key}});
  nlohmann::json record{{"players", list}};
  if (!current.empty()) record["current"] = current;
  return record.dump();
}

class NowPlayingMonitorTest : public testing::Test {
 protected:
  NowPlayingMonitorTest()
      : source(std::make_shared<ReportedActivitySource>()),
        activity(source, loop),
        launcher(std::make_shared<FakeLauncher>()) {}

  std::unique_ptr<NowPlayingMonitor> make() {
    NowPlayingMonitor::Platform platform;
    platform.launcher = launcher;
    platform.appName = [](const std::string&) { return std::nullopt; };
    platform.keys = keys;
    platform.activate = [this](const std::string& appID) {
      activated.push_back(appID);
      return true;
    };
    auto monitor = std::make_unique<NowPlayingMonitor>(loop, activity, platform);
    subscription = monitor->observe([this] { ++notifications; });
    return monitor;
  }

  void deliver(const std::string& line) { launcher->last().handlers.lines({line}); }
  void deliver(std::vector<std::string> lines) { launcher->last().handlers.lines(std::move(lines)); }

  std::vector<std::string> ids(const NowPlayingMonitor& monitor) {
    std::vector<std::string> result;
    for (const auto& s : monitor.sources()) result.push_back(s.id());
    return result;
  }

  test::ManualMainLoop loop;
  std::shared_ptr<ReportedActivitySource> source;
  QuorvaleActivity activity;
  std::shared_ptr<FakeLauncher> launcher;
  std::shared_ptr<RecordingMediaKeyPoster> keys = std::make_shared<RecordingMediaKeyPoster>();
  Subscription subscription;
  int notifications = 0;
  std::vector<std::string> activated;
};

TEST_F(NowPlayingMonitorTest, IdleUntilWantedAndAwake) {
  auto monitor = make();
  EXPECT_TRUE(launcher->launches.empty());
  EXPECT_TRUE(monitor->sources().empty());
  EXPECT_FALSE(monitor->selectedID());

  activity.pause(ActivityPause::locked);
  DemandToken view = monitor->demand();
  EXPECT_TRUE(launcher->launches.empty());
  activity.resume(ActivityPause::locked);
  ASSERT_EQ(launcher->launches.size(), 1u);
  EXPECT_TRUE(monitor->feed().bridgeRunning);

  // A second demand while feeding changes nothing.
  DemandToken second = monitor->demand();
  EXPECT_EQ(launcher->launches.size(), 1u);

  deliver(playerLine({{"a", true}}));
  EXPECT_EQ(ids(*monitor), std::vector<std::string>{"a"});
  auto stream = launcher->last().stream;
  activity.pause(ActivityPause::asleep);
  EXPECT_TRUE(stream->terminated);
  EXPECT_TRUE(stream->inputClosed);
  EXPECT_TRUE(monitor->sources().empty());
  EXPECT_FALSE(monitor->selectedID());
  // Its end after a stop is no failure.
  launcher->launches[0].handlers.ended(0, true);
  EXPECT_EQ(monitor->feed().bridgeStops, 0);
  EXPECT_FALSE(monitor->feed().restartPending);
}

TEST_F(NowPlayingMonitorTest, TheLastTokenGoneStopsTheBridgeWithoutCountingAStop) {
  auto monitor = make();
  DemandToken a = monitor->demand();
  DemandToken b = monitor->demand();
  ASSERT_EQ(launcher->launches.size(), 1u);
  auto stream = launcher->last().stream;
  a.reset();
  loop.runPending();
  EXPECT_TRUE(monitor->feed().bridgeRunning);
  b.reset();
  EXPECT_TRUE(monitor->feed().bridgeRunning);  // withdrawn when the loop turns
  loop.runPending();
  EXPECT_FALSE(monitor->feed().streamRunning);
  EXPECT_TRUE(stream->terminated);
  launcher->last().handlers.ended(0, true);
  EXPECT_EQ(monitor->feed().bridgeStops, 0);
  EXPECT_FALSE(monitor->feed().restartPending);

  // A token again starts a new bridge at once.
  DemandToken c = monitor->demand();
  EXPECT_EQ(launcher->launches.size(), 2u);
  EXPECT_TRUE(monitor->feed().bridgeRunning);
}

TEST_F(NowPlayingMonitorTest, LinesOfAStoppedBridgeAreNotRead) {
  auto monitor = make();
  auto view = std::make_optional(monitor->demand());
  deliver(playerLine({{"a", true}}));
  ASSERT_EQ(ids(*monitor), std::vector<std::string>{"a"});
  FakeLauncher::Launch first = launcher->last();
  view.reset();
  loop.runPending();
  ASSERT_FALSE(monitor->feed().streamRunning);

  // Lines the stopped bridge wrote before it went, run after it: nothing shows from them.
  first.handlers.lines({playerLine({{"old", true}})});
  EXPECT_TRUE(monitor->sources().empty());

  // Nor once a new bridge runs and has spoken.
  view.emplace(monitor->demand());
  ASSERT_EQ(launcher->launches.size(), 2u);
  deliver(playerLine({{"b", true}}));
  first.handlers.lines({playerLine({{"old", true}})});
  EXPECT_EQ(ids(*monitor), std::vector<std::string>{"b"});
}

// Published once the stream has spoken: a record (an empty list too), or at once when no bridge can feed.
TEST_F(NowPlayingMonitorTest, PublishedOnceTheStreamHasSpoken) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  EXPECT_FALSE(monitor->hasPublished());
  EXPECT_EQ(notifications, 0);
  deliver(playerLine({}));
  EXPECT_TRUE(monitor->hasPublished());
  EXPECT_EQ(notifications, 1);

  launcher->bridge = false;
  auto passes = make();
  DemandToken passView = passes->demand();
  EXPECT_TRUE(passes->hasPublished()) << "without a bridge nothing can show a player";

  launcher->bridge = true;
  auto failing = make();
  DemandToken failView = failing->demand();
  EXPECT_FALSE(failing->hasPublished());
  // A crash: until the restart nothing can show a player.
  launcher->last().handlers.ended(11, false);
  EXPECT_TRUE(failing->hasPublished());
}

TEST_F(NowPlayingMonitorTest, ADemoStandsInForTheStreamUntilItEnds) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  deliver(playerLine({{"a", true}, {"b", false}}));
  auto stream = launcher->last().stream;

  NowPlayingSource demo;
  demo.origin = NowPlayingSource::Player{"demo"};
  demo.title = "Demo song";
  monitor->setDemo(NowPlayingMonitor::State{{demo}, "demo"});
  EXPECT_TRUE(monitor->hasPublished());
  EXPECT_EQ(ids(*monitor), std::vector<std::string>{"demo"});
  EXPECT_EQ(monitor->selectedID(), "demo");
  EXPECT_TRUE(stream->terminated) << "no stream runs under a demo";
  EXPECT_FALSE(monitor->feed().streamRunning);
  // The user's choice does nothing to it, nor does a wake.
  monitor->select("a");
  activity.pause(ActivityPause::locked);
  activity.resume(ActivityPause::locked);
  EXPECT_EQ(monitor->selectedID(), "demo");
  EXPECT_EQ(launcher->launches.size(), 1u);

  // Its end clears what is shown and starts the bridge again, whose first record is published.
  monitor->setDemo(std::nullopt);
  EXPECT_TRUE(monitor->sources().empty());
  EXPECT_FALSE(monitor->hasPublished());
  ASSERT_EQ(launcher->launches.size(), 2u);
  deliver(playerLine({{"b", true}}));
  EXPECT_EQ(ids(*monitor), std::vector<std::string>{"b"});
  EXPECT_TRUE(monitor->hasPublished());
}

TEST_F(NowPlayingMonitorTest, NewStartsMoveToTheFrontAndTakeTheSelection) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  deliver(playerLine({{"a", false}, {"b", false}, {"c", false}}));
  EXPECT_EQ(ids(*monitor), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(monitor->selectedID(), "a");

  loop.advance(1);
  deliver(playerLine({{"a", false}, {"b", false}, {"c", true}}));
  EXPECT_EQ(ids(*monitor), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(monitor->selectedID(), "c");

  // Two start at once, neither current: same start, merged order, the later one selected.
  loop.advance(1);
  deliver(playerLine({{"a", true}, {"b", true}, {"c", true}}));
  EXPECT_EQ(ids(*monitor), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(monitor->selectedID(), "b");

  // Two start at once and the second is current: it comes first and is selected.
  loop.advance(1);
  deliver(playerLine({{"a", false}, {"b", false}, {"c", true}}));
  loop.advance(1);
  deliver(playerLine({{"a", true}, {"b", true}, {"c", true}}, "b"));
  EXPECT_EQ(ids(*monitor), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(monitor->selectedID(), "b");

  // The user's choice stays until something starts or it vanishes.
  monitor->select("c");
  EXPECT_EQ(monitor->selectedID(), "c");
  monitor->select("nobody");
  EXPECT_EQ(monitor->selectedID(), "c");
  deliver(playerLine({{"a", true}, {"b", true}}, "b"));
  EXPECT_EQ(monitor->selectedID(), "b");
  deliver(playerLine({}));
  EXPECT_FALSE(monitor->selectedID());
}

TEST_F(NowPlayingMonitorTest, ASampleThatPlaysOnIsNotRepublished) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  const auto line = [&](double elapsed, TimePoint stamp) {
    nlohmann::json record{{"players",
                           {{{"key", "a"},
                             {"title", "T"},
                             {"playing", true},
                             {"duration", 300},
                             {"elapsed", elapsed},
                             {"stamp", toUnixSeconds(stamp)}}}}};
    return record.dump();
  };
  deliver(line(10, loop.now()));
  const int before = notifications;
  const auto shown = monitor->sources();
  loop.advance(1.5);
  deliver(line(11.5, loop.now()));
  EXPECT_EQ(notifications, before);
  EXPECT_EQ(monitor->sources(), shown);
  deliver(line(30, loop.now()));
  EXPECT_EQ(notifications, before + 1);
  EXPECT_EQ(monitor->sources()[0].elapsed, 30);
}

TEST_F(NowPlayingMonitorTest, TransportWritesCommandLinesAndChangesTheRecordAtOnce) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  auto stream = launcher->last().stream;
  const auto record = [&](const char* key, const std::string& commands, double elapsed, bool playing,
                          std::optional<double> duration = 200) {
    nlohmann::json s{{"key", key},
                     {"title", "T"},
                     {"playing", playing},
                     {"elapsed", elapsed},
                     {"skip", 15},
                     {"commands", nlohmann::json::parse(commands)},
                     {"stamp", toUnixSeconds(loop.now())}};
    if (duration) s["duration"] = *duration;
    return s;
  };
  deliver(nlohmann::json{{"players",
                          {record("p", "[4,5,17,18,24]", 10, true), record("s", "[24]", 100, false, 300),
                           record("n", "[17,18]", 5, false, std::nullopt)}}}
              .dump());
  const auto get = [&](const std::string& id) {
    for (const auto& s : monitor->sources())
      if (s.id() == id) return s;
    ADD_FAILURE() << "no source " << id;
    return NowPlayingSource{};
  };

  monitor->send(MediaCommand::skipBackward, get("p"));
  EXPECT_EQ(stream->written.back(), "cmd p 18\n");
  EXPECT_EQ(get("p").elapsed, 0);
  EXPECT_EQ(get("p").stamp, loop.now());

  loop.advance(2);
  monitor->send(MediaCommand::pause, get("p"));
  EXPECT_EQ(stream->written.back(), "cmd p 1\n");
  EXPECT_FALSE(get("p").isPlaying);
  EXPECT_EQ(get("p").elapsed, 2);

  // Only the seek command: forward seeks by the skip step.
  monitor->forward(get("s"));
  EXPECT_EQ(stream->written.back(), "seek s 115.00\n");
  EXPECT_EQ(get("s").elapsed, 115);
  monitor->seek(-5, get("s"));
  EXPECT_EQ(stream->written.back(), "seek s 0.00\n");
  monitor->seek(999, get("s"));
  EXPECT_EQ(stream->written.back(), "seek s 300.00\n");

  // No duration: no position, no seeking; the skip command still goes out.
  const auto count = stream->written.size();
  monitor->seek(10, get("n"));
  EXPECT_EQ(stream->written.size(), count);
  monitor->backward(get("n"));
  EXPECT_EQ(stream->written.back(), "cmd n 18\n");
  // The monitor's record loses its unknown position; on screen it looks the same, so it stays.
  EXPECT_FALSE(monitor->players()[2].elapsed);
  EXPECT_EQ(monitor->players()[2].stamp, loop.now());
  EXPECT_EQ(get("n").elapsed, 5);

  // Toggle-only players get toggle; others the explicit command.
  monitor->togglePlayPause(get("p"));
  EXPECT_EQ(stream->written.back(), "cmd p 0\n");
  EXPECT_TRUE(get("p").isPlaying);
  NowPlayingSource toggleOnly = get("p");
  toggleOnly.commands = {2};
  monitor->togglePlayPause(toggleOnly);
  EXPECT_EQ(stream->written.back(), "cmd p 2\n");
  EXPECT_FALSE(get("p").isPlaying);

  // A record that vanished is not brought back by a local change.
  NowPlayingSource ghost = get("p");
  ghost.origin = NowPlayingSource::Player{"gone"};
  monitor->send(MediaCommand::play, ghost);
  EXPECT_EQ(monitor->players().size(), 3u);

  stream->failWrites = true;
  EXPECT_FALSE(monitor->sendToBridge("cmd 0"));
}

// The play key goes to the desktop when no player answers over the bus: none is known, or the
// bridge cannot take the command. A player on the bus is asked through the bridge.
TEST_F(NowPlayingMonitorTest, PlayPauseWithNoPlayerOnTheBusPostsThePlayKey) {
  auto monitor = make();
  monitor->togglePlayPause();  // no bridge and no player: the key
  EXPECT_EQ(keys->posted, std::vector<MediaKey>{MediaKey::playPause});
  DemandToken view = monitor->demand();
  auto stream = launcher->last().stream;
  monitor->togglePlayPause();  // the bridge runs, but no player is on the bus
  EXPECT_TRUE(stream->written.empty());
  EXPECT_EQ(keys->posted.size(), 2u);
  // Selection and transport without any source do nothing.
  monitor->forward();
  monitor->backward();
  monitor->seek(10);
  monitor->cycle(1);
  EXPECT_TRUE(stream->written.empty());
  EXPECT_EQ(keys->posted.size(), 2u);

  deliver(playerLine({{"a", false}}));
  monitor->sendPlayPauseKey();
  EXPECT_EQ(stream->written, std::vector<std::string>{"cmd 0\n"});
  EXPECT_EQ(keys->posted.size(), 2u);
  stream->failWrites = true;
  monitor->sendPlayPauseKey();
  EXPECT_EQ(keys->posted.size(), 3u);

  // Without a poster nothing is posted and nothing breaks.
  keys.reset();
  auto bare = make();
  bare->togglePlayPause();
}

TEST_F(NowPlayingMonitorTest, ActivatingASourceBringsItsApplication) {
  auto monitor = make();
  NowPlayingSource known;
  known.origin = NowPlayingSource::Player{"org.mpris.MediaPlayer2.vlc"};
  known.appID = "vlc";
  monitor->activatePlayer(known);
  EXPECT_EQ(activated, std::vector<std::string>{"vlc"});
  // A source whose application is unknown has nothing to bring forward.
  NowPlayingSource anonymous;
  anonymous.origin = NowPlayingSource::Player{"org.mpris.MediaPlayer2.anon"};
  monitor->activatePlayer(anonymous);
  EXPECT_EQ(activated, std::vector<std::string>{"vlc"});
}

TEST_F(NowPlayingMonitorTest, CycleMovesWithoutWrapping) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  deliver(playerLine({{"a", false}, {"b", false}, {"c", false}}));
  EXPECT_EQ(monitor->selectedID(), "a");
  monitor->cycle(1);
  EXPECT_EQ(monitor->selectedID(), "b");
  monitor->cycle(1);
  monitor->cycle(1);
  EXPECT_EQ(monitor->selectedID(), "c");
  monitor->cycle(-2);
  EXPECT_EQ(monitor->selectedID(), "a");
  monitor->cycle(-1);
  EXPECT_EQ(monitor->selectedID(), "a");
  monitor->cycle(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(monitor->selectedID(), "a");
}

TEST_F(NowPlayingMonitorTest, BridgeThatCannotWorkIsGivenUp) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  deliver(playerLine({{"a", true}}));
  launcher->last().handlers.ended(9, true);
  EXPECT_TRUE(monitor->feed().bridgeFailed);
  EXPECT_FALSE(monitor->feed().bridgeRunning);
  EXPECT_TRUE(monitor->sources().empty());
  EXPECT_FALSE(monitor->feed().restartPending) << "nothing will restart a bridge given up";
  loop.advance(5.1);
  EXPECT_EQ(launcher->launches.size(), 1u);
  EXPECT_FALSE(monitor->feed().restartPending);
  EXPECT_TRUE(monitor->sources().empty());
}

TEST_F(NowPlayingMonitorTest, CrashingBridgeIsRestartedTwiceThenGivenUp) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  for (int end = 1; end <= 3; ++end) {
    launcher->last().handlers.ended(11, false);
    EXPECT_EQ(monitor->feed().bridgeStops, end);
    loop.advance(5.1);
  }
  EXPECT_TRUE(monitor->feed().bridgeFailed);
  EXPECT_EQ(launcher->launches.size(), 3u);
}

TEST_F(NowPlayingMonitorTest, LongRunResetsTheCount) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  launcher->last().handlers.ended(0, true);
  loop.advance(5.1);
  launcher->last().handlers.ended(0, true);
  EXPECT_EQ(monitor->feed().bridgeStops, 2);
  loop.advance(5.1);
  loop.advance(700);
  launcher->last().handlers.ended(11, false);
  EXPECT_EQ(monitor->feed().bridgeStops, 1);
  EXPECT_FALSE(monitor->feed().bridgeFailed);
}

TEST_F(NowPlayingMonitorTest, RestartWaitsForWakeAndStopCancelsIt) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  launcher->last().handlers.ended(0, true);
  activity.pause(ActivityPause::locked);
  loop.advance(6);
  EXPECT_EQ(launcher->launches.size(), 1u);
  activity.resume(ActivityPause::locked);
  EXPECT_EQ(launcher->launches.size(), 2u);

  launcher->last().handlers.ended(0, true);
  EXPECT_TRUE(monitor->feed().restartPending);
  monitor->stop();
  loop.advance(6);
  EXPECT_EQ(launcher->launches.size(), 2u);

  // Wanted again, the bridge starts at once; while a restart waits, that restart starts nothing more.
  activity.pause(ActivityPause::locked);
  activity.resume(ActivityPause::locked);
  EXPECT_EQ(launcher->launches.size(), 3u);
  // A long run first, so that this end is not the third in a row that gives the bridge up.
  loop.advance(NowPlayingMonitor::kLongRun + 1);
  launcher->last().handlers.ended(0, true);
  EXPECT_TRUE(monitor->feed().restartPending);
  activity.pause(ActivityPause::locked);
  activity.resume(ActivityPause::locked);
  EXPECT_EQ(launcher->launches.size(), 4u);
  EXPECT_TRUE(monitor->feed().bridgeRunning);
  EXPECT_FALSE(monitor->feed().restartPending);
  loop.advance(6);
  EXPECT_EQ(launcher->launches.size(), 4u);
}

TEST_F(NowPlayingMonitorTest, FailedBridgeLaunchIsGivenUpAtOnce) {
  launcher->failBridge = true;
  auto monitor = make();
  DemandToken view = monitor->demand();
  EXPECT_EQ(launcher->launches.size(), 1u);
  EXPECT_TRUE(monitor->feed().bridgeFailed);
  EXPECT_FALSE(monitor->feed().streamRunning);
  EXPECT_TRUE(monitor->hasPublished());
}

TEST_F(NowPlayingMonitorTest, ResultsForAGoneMonitorAreDropped) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  auto handlers = launcher->last().handlers;
  auto stream = launcher->last().stream;
  monitor.reset();
  EXPECT_TRUE(stream->terminated);
  handlers.lines({playerLine({{"a", true}})});
  handlers.ended(9, true);
  loop.advance(10);
  EXPECT_EQ(launcher->launches.size(), 1u);
}

std::string pngBase64(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toBase64().toStdString();
}

std::string pngBase64(QColor color, int size = 8) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(color);
  return pngBase64(image);
}

std::string artworkLine(const std::string& key, const std::string& base64) {
  return nlohmann::json{{"artworkKey", key}, {"artwork", base64}}.dump();
}

class NowPlayingArtworkTest : public NowPlayingMonitorTest {
 protected:
  // Decoding runs on the monitor's worker; its results come back through the loop.
  bool settle(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
      loop.runPending();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  NowPlayingSource keyed(const std::string& key) {
    NowPlayingSource s;
    s.origin = NowPlayingSource::Player{"p"};
    s.title = "T";
    s.artworkKey = key;
    return s;
  }
};

TEST_F(NowPlayingArtworkTest, KeepsTwelveImagesAndSixtyFourFiles) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  for (int i = 0; i < 13; ++i) deliver({artworkLine("k" + std::to_string(i), pngBase64(QColor(i, 0, 0)))});
  ASSERT_TRUE(settle([&] { return monitor->artworks().contains("k12"); }));
  EXPECT_EQ(monitor->artworks().size(), 12u);
  EXPECT_FALSE(monitor->artworks().contains("k0"));
  EXPECT_TRUE(monitor->hasArtworkData("k0"));
  // Asking for it brings it back from its bytes, and pushes the oldest image out.
  EXPECT_FALSE(monitor->artwork(keyed("k0")));
  ASSERT_TRUE(settle([&] { return monitor->artworks().contains("k0"); }));
  EXPECT_FALSE(monitor->artworks().contains("k1"));
  EXPECT_EQ(monitor->artwork(keyed("k0"))->pixelColor(0, 0).red(), 0);

  for (int i = 13; i < 65; ++i)
    deliver(std::vector<std::string>{artworkLine("k" + std::to_string(i), pngBase64(Qt::blue))});
  ASSERT_TRUE(settle([&] { return monitor->artworks().contains("k64"); }));
  EXPECT_FALSE(monitor->hasArtworkData("k0"));
  EXPECT_TRUE(monitor->hasArtworkData("k1"));

  // The same key again replaces image and bytes.
  deliver(std::vector<std::string>{artworkLine("k64", pngBase64(Qt::green))});
  ASSERT_TRUE(settle([&] { return monitor->artworks().at("k64").pixelColor(0, 0) == QColor(Qt::green); }));
  EXPECT_EQ(monitor->artworks().size(), 12u);

  // Broken records store nothing.
  deliver(std::vector<std::string>{artworkLine("bad", "not base64!"), artworkLine("bad2", "bm90IGFuIGltYWdl")});
  deliver(std::vector<std::string>{artworkLine("good", pngBase64(Qt::white))});
  ASSERT_TRUE(settle([&] { return monitor->artworks().contains("good"); }));
  EXPECT_FALSE(monitor->hasArtworkData("bad"));
  EXPECT_FALSE(monitor->hasArtworkData("bad2"));
}

TEST_F(NowPlayingArtworkTest, PicturesAreSizeCheckedBeforeDecodingAndDecodedAtDisplaySize) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  // A few kilobytes that claim 5600 x 5600 pixels, and a large picture of a sane size.
  QImage huge(5600, 5600, QImage::Format_Mono);
  huge.fill(0);
  const auto bomb = pngBase64(huge);
  ASSERT_LT(bomb.size(), 200'000u);
  QImage wide(2000, 1000, QImage::Format_RGB32);
  wide.fill(Qt::red);
  deliver(std::vector<std::string>{artworkLine("huge", bomb), artworkLine("wide", pngBase64(wide)),
                                   artworkLine("after", pngBase64(Qt::white))});
  ASSERT_TRUE(settle([&] { return monitor->artworks().contains("after"); }));
  EXPECT_FALSE(monitor->artworks().contains("huge"));
  EXPECT_FALSE(monitor->hasArtworkData("huge"));
  ASSERT_TRUE(monitor->artworks().contains("wide"));
  const QImage& shown = monitor->artworks().at("wide");
  EXPECT_EQ(shown.size(), QSize(NowPlayingMonitor::kArtworkEdge, NowPlayingMonitor::kArtworkEdge / 2));
  EXPECT_EQ(shown.pixelColor(10, 10), QColor(Qt::red));
}

TEST_F(NowPlayingArtworkTest, PreviousImageBridgesATrackChangeForThreeSeconds) {
  auto monitor = make();
  DemandToken view = monitor->demand();
  const auto record = [&](const std::string& key) {
    return nlohmann::json{{"players", {{{"key", "p"}, {"title", key}, {"artworkKey", key}}}}}.dump();
  };
  deliver(artworkLine("one", pngBase64(Qt::red)));
  deliver(record("one"));
  ASSERT_TRUE(settle([&] { return monitor->artworks().contains("one"); }));
  ASSERT_TRUE(monitor->artwork(monitor->sources()[0]));

  deliver(record("two"));
  EXPECT_TRUE(monitor->awaitingArtwork("two"));
  const int before = notifications;
  loop.advance(1);
  auto held = monitor->artwork(monitor->sources()[0]);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->pixelColor(0, 0), QColor(Qt::red));
  loop.advance(2.01);
  EXPECT_FALSE(monitor->artwork(monitor->sources()[0]));
  EXPECT_EQ(notifications, before);
  loop.advance(0.05);
  EXPECT_EQ(notifications, before + 1);

  // Late artwork is still kept under its key; a key nobody names is no longer awaited.
  deliver(artworkLine("two", pngBase64(Qt::blue)));
  ASSERT_TRUE(settle([&] { return monitor->artworks().contains("two"); }));
  EXPECT_EQ(monitor->artwork(monitor->sources()[0])->pixelColor(0, 0), QColor(Qt::blue));
  deliver(record("three"));
  EXPECT_FALSE(monitor->awaitingArtwork("two"));
}

TEST(ArtworkTintTest, ColourAndAdjustment) {
  QImage clear(30, 30, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  EXPECT_FALSE(ArtworkTint::color(clear));
  QImage solid(30, 20, QImage::Format_ARGB32);
  solid.fill(QColor(200, 40, 90));
  const auto tint = ArtworkTint::color(solid);
  ASSERT_TRUE(tint);
  EXPECT_NEAR(tint->redF(), 200 / 255.0, 0.01);
  EXPECT_NEAR(tint->greenF(), 40 / 255.0, 0.01);
  EXPECT_NEAR(tint->blueF(), 90 / 255.0, 0.01);

  EXPECT_FALSE(ArtworkTint::adjusted(QColor(128, 128, 128), false));
  EXPECT_FALSE(ArtworkTint::adjusted(QColor::fromHsvF(0.5f, 0.9f, 0.05f), false));
  const auto dark = ArtworkTint::adjusted(QColor::fromHsvF(0.0f, 1.0f, 0.3f), false);
  ASSERT_TRUE(dark);
  EXPECT_NEAR(dark->hsvSaturationF(), 0.8, 0.01);
  EXPECT_NEAR(dark->valueF(), 0.5, 0.01);
  EXPECT_NEAR(ArtworkTint::adjusted(QColor::fromHsvF(0.0f, 1.0f, 0.3f), true)->valueF(), 0.82, 0.01);
  EXPECT_NEAR(ArtworkTint::adjusted(QColor::fromHsvF(0.3f, 0.2f, 0.99f), true)->hsvSaturationF(), 0.45, 0.01);
}

}  // namespace
}  // namespace quorvale
