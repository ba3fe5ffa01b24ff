#include <gtest/gtest.h>

#include <thread>

#include "QuorvaleKit/media/NowPlayingRecords.h"

namespace quorvale {
namespace {

std::optional<std::string> noApps(const std::string&) { return std::nullopt; }

RecordBatch decode(std::vector<std::string> lines, AppNameLookup names = noApps) { return decodeRecords(lines, names); }

// The source one player element makes: `element` is an object's fields after its "key".
std::optional<NowPlayingSource> playerFrom(const std::string& element, AppNameLookup names = noApps) {
  const auto batch = decode({R"({"players":[{"key":"k")" + (element == "{}" ? "}" : "," + element.substr(1)) + "]}"},
                            std::move(names));
  if (!batch.latest) ADD_FAILURE() << "no player list in " << element;
  if (!batch.latest || batch.latest->players.empty()) return std::nullopt;
  return batch.latest->players.front();
}

TEST(NowPlayingRecordsTest, OnlyTheLastRecordOfABatchCounts) {
  const auto batch = decode({R"({"artworkKey":"k1","artwork":"AAAA"})", R"({"players":[{"key":"a","title":"A"}]})",
                             "not json", R"({"players":[{"key":"b","title":"B","playing":true}]})", "[1,2]"});
  ASSERT_EQ(batch.artworks.size(), 1u);
  EXPECT_EQ(batch.artworks[0], (RecordBatch::Artwork{"AAAA", "k1"}));
  ASSERT_TRUE(batch.latest);
  ASSERT_EQ(batch.latest->players.size(), 1u);
  EXPECT_EQ(batch.latest->players[0].title, "B");
  EXPECT_TRUE(batch.latest->players[0].isPlaying);
  EXPECT_EQ(batch.latest->players[0].origin, NowPlayingSource::Origin{NowPlayingSource::Player{"b"}});
  // A later record that lists no players hides the list before it.
  EXPECT_FALSE(decode({R"({"players":[{"key":"a","title":"A"}]})", R"({"title":"B"})"}).latest);

  const auto artOnly = decode({R"({"artworkKey":"a","artwork":"x"})", R"({"artworkKey":"b","artwork":"y"})"});
  EXPECT_EQ(artOnly.artworks.size(), 2u);
  EXPECT_EQ(artOnly.artworks[1].key, "b");
  EXPECT_FALSE(artOnly.latest);
  EXPECT_FALSE(decode({"garbage", "{"}).latest);
}

TEST(NowPlayingRecordsTest, RecordShapes) {
  EXPECT_FALSE(playerFrom("{}"));
  EXPECT_FALSE(playerFrom(R"({"title":null,"artist":"x","playing":true})"));
  EXPECT_FALSE(decode({R"({"players":3})"}).latest);
  EXPECT_FALSE(decode({"{}"}).latest);
  // A text under "artworkKey" without "artwork" is a source record that keeps its key.
  const auto keyed = playerFrom(R"({"title":"T","artworkKey":"k"})");
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->artworkKey, "k");
  // "players": [] is a player list, not a snapshot.
  const auto list = decode({R"({"players":[],"current":"K"})"});
  ASSERT_TRUE(list.latest);
  const auto& players = *list.latest;
  EXPECT_TRUE(players.players.empty());
  EXPECT_EQ(players.current, "K");
}

TEST(NowPlayingRecordsTest, SourceFields) {
  const auto full = playerFrom(R"({"parent":"P","bundle":"B","title":"T","artist":"A","playing":null,
      "duration":200,"elapsed":12.5,"stamp":60,"rate":0.5,"commands":[0,1,2],"skip":10})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->appID, "P");
  EXPECT_EQ(full->artist, "A");
  EXPECT_FALSE(full->isPlaying);
  EXPECT_EQ(full->duration, 200);
  EXPECT_EQ(full->elapsed, 12.5);
  EXPECT_EQ(full->stamp, fromUnixSeconds(60));
  EXPECT_EQ(full->rate, 0.5);
  EXPECT_EQ(full->commands, (std::set<std::int64_t>{0, 1, 2}));
  EXPECT_EQ(full->skipInterval, 10);
  EXPECT_FALSE(full->appName);

  const auto defaults = playerFrom(R"({"parent":null,"bundle":"B","title":"T","commands":[0,"x"],"stamp":null})");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->appID, "B");
  EXPECT_EQ(defaults->rate, 1.0);
  EXPECT_EQ(defaults->skipInterval, 15.0);
  EXPECT_TRUE(defaults->commands.empty());
  EXPECT_FALSE(defaults->stamp);

  // The display name is looked up only when the record names no application.
  int lookups = 0;
  AppNameLookup names = [&](const std::string& id) -> std::optional<std::string> {
    ++lookups;
    return id == "B" ? std::optional<std::string>("Bee Player") : std::nullopt;
  };
  EXPECT_EQ(playerFrom(R"({"bundle":"B","title":"T"})", names)->appName, "Bee Player");
  EXPECT_EQ(playerFrom(R"({"bundle":"B","title":"T","app":"Given"})", names)->appName, "Given");
  EXPECT_EQ(lookups, 1);
}

TEST(NowPlayingRecordsTest, NumbersBeyondAnyTrackAreNoNumbers) {
  // What a player's NaN or overflowing position became on its way: none of it is shown as a time.
  struct Case {
    std::string fields;
    std::optional<double> elapsed, duration;
    double rate, skip;
  };
  const std::vector<Case> cases = {
      {R"("elapsed":-9.2233720368547758e12,"duration":1e300,"rate":1e308,"skip":-5)", std::nullopt, std::nullopt, 1.0,
       15.0},
      {R"("elapsed":null,"duration":-1e8,"rate":-1e9,"skip":1e9)", std::nullopt, std::nullopt, 1.0, 15.0},
      {R"("elapsed":9999999,"duration":86400,"rate":-2,"skip":0)", 9999999.0, 86400.0, -2.0, 15.0},
      {R"("elapsed":-3,"duration":0,"rate":0,"skip":30)", -3.0, 0.0, 0.0, 30.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const auto source = playerFrom(R"({"title":"T","stamp":1e300,)" + c.fields + "}");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->elapsed, c.elapsed);
    EXPECT_EQ(source->duration, c.duration);
    EXPECT_EQ(source->rate, c.rate);
    EXPECT_EQ(source->skipInterval, c.skip);
    EXPECT_FALSE(source->stamp);
  }
}

TEST(NowPlayingRecordsTest, PlayerListKeepsOrderAndDropsIncompleteElements) {
  const auto batch = decode({R"({"players":[{"key":"a","title":"One"},{"title":"no key"},{"key":"c"},
      {"key":"d","title":"Four","bundle":"org.d"}],"current":5})"});
  ASSERT_TRUE(batch.latest);
  const auto& list = *batch.latest;
  ASSERT_EQ(list.players.size(), 2u);
  EXPECT_EQ(list.players[0].id(), "a");
  EXPECT_EQ(list.players[1].id(), "d");
  EXPECT_EQ(list.players[1].appID, "org.d");
  EXPECT_FALSE(list.current);
}

TEST(LineReaderTest, SplitsLinesAsTheyComplete) {
  struct Case {
    std::vector<std::string> reads;
    std::vector<std::vector<std::string>> batches;
  };
  const Case cases[] = {
      {{"{\"a\":1", "}\n"}, {{}, {"{\"a\":1}"}}},         {{"one\ntwo\n"}, {{"one", "two"}}},
      {{"one\n\nthree\r\n"}, {{"one", "", "three\r"}}},   {{"unfinished"}, {{}}},
      {{"bad \xff byte\n"}, {{"bad \xEF\xBF\xBD byte"}}}, {{"a", "b", "c\nd"}, {{}, {}, {"abc"}}},
  };
  for (const auto& c : cases) {
    LineReader reader;
    for (std::size_t i = 0; i < c.reads.size(); ++i) EXPECT_EQ(reader.append(c.reads[i]), c.batches[i]);
  }
}

TEST(LineReaderTest, OversizedLineIsDroppedAndMemoryStaysBounded) {
  LineReader reader(16);
  EXPECT_TRUE(reader.append("0123456789").empty());
  EXPECT_TRUE(reader.append("0123456789").empty());  // past the cap: dropped
  EXPECT_EQ(reader.pendingSize(), 0u);
  for (int i = 0; i < 1000; ++i) reader.append("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
  EXPECT_EQ(reader.pendingSize(), 0u);
  // The rest of the oversized line goes with it; the next line comes through whole.
  EXPECT_EQ(reader.append("tail\nnext\n"), (std::vector<std::string>{"next"}));
  EXPECT_EQ(reader.append("exactly-16-bytes\n"), (std::vector<std::string>{"exactly-16-bytes"}));
}

TEST(LineReaderTest, ConcurrentAppendsLoseNoLine) {
  LineReader reader;
  std::mutex lock;
  std::size_t total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const auto lines = reader.append("line\n");
        std::lock_guard guard(lock);
        total += lines.size();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(total, 2000u);
}

TEST(BridgeLinesTest, CommandAndSeekLines) {
  const NowPlayingSource::Origin player = NowPlayingSource::Player{"vlc"};
  const NowPlayingSource::Origin system = NowPlayingSource::System{};
  EXPECT_EQ(bridgeCommandLine(player, 18), "cmd vlc 18");
  EXPECT_EQ(bridgeCommandLine(system, 4), "cmd 4");
  EXPECT_EQ(bridgeSeekLine(player, 115), "seek vlc 115.00");
  EXPECT_EQ(bridgeSeekLine(system, 0), "seek 0.00");
  EXPECT_EQ(formatSeconds(83.256), "83.26");
  EXPECT_EQ(formatSeconds(1234567.5), "1234567.50");
}

}  // namespace
}  // namespace quorvale
