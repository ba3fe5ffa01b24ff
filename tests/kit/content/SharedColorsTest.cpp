#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "QuorvaleKit/content/SharedColors.h"
#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "tests/kit/content/ContentTestSupport.h"

namespace quorvale {
namespace {

using nlohmann::json;
using List = std::vector<std::string>;

TEST(SharedColors, CanonicalHex) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"ff8800", "#FF8800"},
      {" #Ff8800", "#FF8800"},
      {"#FF8800", "#FF8800"},
      {"\t#a1b2c3 ", "#A1B2C3"},
      {"#FFF", std::nullopt},
      {"#FFFFFF80", std::nullopt},
      {"##FF8800", std::nullopt},
      {"#FF 8800", std::nullopt},
      {"#FF8800\n", std::nullopt},
      {"#GG8800", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
      {"   ", std::nullopt},
      // Full-width digits and letters count; their lower-case letters become upper case.
      {"\xEF\xBC\x90\xEF\xBD\x81\xEF\xBC\xA6"
       "123",
       "#\xEF\xBC\x90\xEF\xBC\xA1\xEF\xBC\xA6"
       "123"},
      {"\xEF\xBD\x87"
       "12345",
       std::nullopt},
      {"\xFF"
       "12345",
       std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(SharedColors::normalizedHex(text), expected) << text;
}

TEST(SharedColors, NormalisedListKeepsFirstOccurrenceAndTwelveAtMost) {
  EXPECT_EQ(SharedColors::normalized({"#aaaaaa", "AAAAAA", "bad", "#bbbbbb"}), (List{"#AAAAAA", "#BBBBBB"}));
  List many;
  for (int i = 0; i < 20; ++i) many.push_back(fmt::format("#0000{:02X}", i));
  const auto cut = SharedColors::normalized(many);
  ASSERT_EQ(cut.size(), SharedColors::maximumCount);
  EXPECT_EQ(cut.front(), "#000000");
  EXPECT_EQ(cut.back(), "#00000B");
}

TEST(SharedColors, Adding) {
  SharedColors c;
  c.add(" #a1b2c3 ");
  EXPECT_EQ(c.recent, (List{"#A1B2C3"}));
  for (const char* bad : {"#FFF", "#FFFFFF80", "nope"}) {
    c.add(bad);
    EXPECT_EQ(c.recent, (List{"#A1B2C3"})) << bad;
  }
  c.setRecent({"#111111", "#222222", "#333333", "#444444"});
  c.add("333333");
  EXPECT_EQ(c.recent, (List{"#333333", "#111111", "#222222", "#444444"}));

  List twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(fmt::format("#1000{:02X}", i));
  c.setRecent(twelve);
  c.add("#FFFFFF");
  ASSERT_EQ(c.recent.size(), 12u);
  EXPECT_EQ(c.recent.front(), "#FFFFFF");
  EXPECT_EQ(c.recent.back(), "#10000A");  // the oldest, #10000B, fell off
  c.clear();
  EXPECT_TRUE(c.recent.empty());
  EXPECT_EQ(c.version, 1);
}

TEST(SharedColors, MergingInterleavesByPosition) {
  EXPECT_EQ(SharedColors::merged({{"#AAAAAA", "#BBBBBB", "#CCCCCC"}, {"#DDDDDD"}, {"#BBBBBB", "#EEEEEE"}}),
            (List{"#AAAAAA", "#DDDDDD", "#BBBBBB", "#EEEEEE", "#CCCCCC"}));
  // Invalid entries do not take a position.
  EXPECT_EQ(SharedColors::merged({{"bad", "#111111"}, {"#222222"}}), (List{"#111111", "#222222"}));
  EXPECT_TRUE(SharedColors::merged({}).empty());
}

TEST(SharedColors, LenientReading) {
  struct Case {
    const char* name;
    json stored;
    std::int64_t version;
    List recent;
  };
  const std::vector<Case> cases{
      {"array", json{{"version", 1}, {"recent", {"#ff0000", "00ff00"}}}, 1, {"#FF0000", "#00FF00"}},
      {"comma text", json{{"version", 1}, {"recent", "ff0000,#00ff00, ,,zz"}}, 1, {"#FF0000", "#00FF00"}},
      {"mixed array, no version", json{{"recent", {1, "#ff0000", nullptr}}}, 1, {"#FF0000"}},
      {"other version kept", json{{"version", 7}, {"recent", json::array()}}, 7, {}},
      {"version of a wrong type", json{{"version", "2"}, {"recent", {"#123456"}}}, 1, {"#123456"}},
      {"null version", json{{"version", nullptr}}, 1, {}},
      {"recent of a wrong type", json{{"version", 1}, {"recent", {{"a", 1}}}}, 1, {}},
      {"unknown keys", json{{"colours", {"#123456"}}, {"extra", true}}, 1, {}},
      {"duplicates and too many",
       json{{"recent",
             {"#000001", "#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007", "#000008",
              "#000009", "#00000A", "#00000B", "#00000C", "#00000D"}}},
       1,
       {"#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007", "#000008", "#000009", "#00000A",
        "#00000B", "#00000C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = c.stored.get<SharedColors>();
    EXPECT_EQ(read.version, c.version);
    EXPECT_EQ(read.recent, c.recent);
    // What is written back holds exactly the two keys, and reads back equal.
    const json written = read;
    EXPECT_EQ(written, (json{{"version", c.version}, {"recent", c.recent}}));
    EXPECT_EQ(written.get<SharedColors>(), read);
  }
  for (const json& notObject : {json::array(), json("x"), json(3), json(nullptr)})
    EXPECT_ANY_THROW((void)notObject.get<SharedColors>()) << notObject.dump();
}

TEST(SharedColors, DockRecords) {
  struct Case {
    const char* name;
    json record;
    std::optional<List> colours;
  };
  const std::vector<Case> cases{
      {"picker", json{{"kind", "colorPicker"}, {"options", {{"colors", "#ff0000,bad,00FF00"}}}},
       List{"#FF0000", "#00FF00"}},
      {"no valid colour", json{{"kind", "colorPicker"}, {"options", {{"colors", "bad,#12"}}}}, std::nullopt},
      {"other kind", json{{"kind", "note"}, {"options", {{"colors", "#ff0000"}}}}, std::nullopt},
      {"kind in other case", json{{"kind", "colorpicker"}, {"options", {{"colors", "#ff0000"}}}}, std::nullopt},
      {"kind not text", json{{"kind", 3}, {"options", {{"colors", "#ff0000"}}}}, std::nullopt},
      {"options not a dictionary", json{{"kind", "colorPicker"}, {"options", "#ff0000"}}, std::nullopt},
      {"colors not text", json{{"kind", "colorPicker"}, {"options", {{"colors", {"#ff0000"}}}}}, std::nullopt},
      {"empty record", json::object(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SharedColors::dockColors(c.record), c.colours) << c.name;
}

TEST(SharedColors, LegacyImport) {
  const std::string dock =
      json::array({{{"id", "A"}, {"kind", "colorPicker"}, {"options", {{"colors", "#111111,#222222"}}}},
                   {{"kind", "note"}, {"options", {{"text", "hi"}}}},
                   {{"kind", "colorPicker"}, {"options", {{"colors", "#333333"}}}}})
          .dump();
  EXPECT_EQ(SharedColors::dockColorLists(dock), (std::vector<List>{{"#111111", "#222222"}, {"#333333"}}));
  for (const std::string& bad : {std::string("not json"), std::string("[{\"kind\":\"colorPicker\"}, 3]"),
                                 std::string("{\"kind\":\"colorPicker\"}")})
    EXPECT_TRUE(SharedColors::dockColorLists(bad).empty()) << bad;
  EXPECT_TRUE(SharedColors::dockColorLists(std::nullopt).empty());

  EXPECT_EQ(SharedColors::islandColors(std::string("#aaaaaa,,zz,bbbbbb,#aaaaaa")),
            (List{"#AAAAAA", "#BBBBBB", "#AAAAAA"}));
  EXPECT_TRUE(SharedColors::islandColors(std::nullopt).empty());

  // The island's list comes last in the interleaving.
  auto both = SharedColors::legacy(std::optional<std::string>(dock), std::optional<std::string>("#444444,#555555"));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->recent, (List{"#111111", "#333333", "#444444", "#222222", "#555555"}));
  auto islandOnly = SharedColors::legacy(std::optional<std::string>("garbage"), std::optional<std::string>("#444444"));
  ASSERT_TRUE(islandOnly);
  EXPECT_EQ(islandOnly->recent, (List{"#444444"}));
  EXPECT_FALSE(SharedColors::legacy(std::optional<std::string>("[]"), std::optional<std::string>("zz,#12")));
  EXPECT_FALSE(SharedColors::legacy(std::nullopt, std::nullopt));
}

TEST(SharedColors, FamilyDomains) {
  struct Case {
    std::optional<std::string> own;
    const char* asked;
    std::optional<std::string> domain;
  };
  const std::vector<Case> cases{
      {"app.kelpmarrows.unlock", "dock", "app.kelpmarrows.dock"},
      {"app.kelpmarrows.unlock.debug", "island", "app.kelpmarrows.island.debug"},
      {"app.kelpmarrows.dock.debug", "dock", "app.kelpmarrows.dock.debug"},
      {"app.kelpmarrows.dock", "dock", "app.kelpmarrows.dock"},
      {"org.example.unlock", "dock", std::nullopt},
      {std::nullopt, "dock", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SharedColors::familyDomain(c.asked, c.own), c.domain) << c.asked;
}

// The import reads real defaults files of the two sibling applications.
TEST(SharedColors, LegacyFromSiblingDefaults) {
  test::TempDir dir;
  const std::string widgets = json::array({{{"kind", "colorPicker"}, {"options", {{"colors", "#0A0B0C"}}}}}).dump();
  auto dock = FileDefaultsStore::open("app.kelpmarrows.dock.beta", dir.path());
  ASSERT_TRUE(dock);
  ASSERT_TRUE((*dock)->set("widgets", DefaultsValue::data({widgets.begin(), widgets.end()})));
  auto island = FileDefaultsStore::open("app.kelpmarrows.island.beta", dir.path());
  ASSERT_TRUE(island);
  ASSERT_TRUE((*island)->setString(SharedColors::islandRecentKey, "#abcdef"));

  auto imported = SharedColors::legacyFromPreferences(std::string("app.kelpmarrows.unlock.beta"), dir.path());
  ASSERT_TRUE(imported);
  EXPECT_EQ(imported->recent, (List{"#0A0B0C", "#ABCDEF"}));
  // Without the tail the release builds are asked, and they hold nothing.
  EXPECT_FALSE(SharedColors::legacyFromPreferences(std::string("app.kelpmarrows.unlock"), dir.path()));
}

// Two processes add colours to one stored document at the same time; no addition is lost.
TEST(SharedColors, TwoWritersThroughTheStore) {
  test::DocumentsFolder folder;
  ASSERT_TRUE(test::updateFromProcesses<SharedColors>(
      SharedColors::documentName, SharedColors{}, 2, 6,
      [](SharedColors& c, int p, int i) { c.add(fmt::format("#{:02X}00{:02X}", p, i)); }));
  SharedDocument<SharedColors> doc(SharedColors::documentName, SharedColors{}, nullptr);
  EXPECT_EQ(doc.revision(), 12);
  EXPECT_EQ(doc.value().recent.size(), 12u);
  List sorted = doc.value().recent;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (List{"#000000", "#000001", "#000002", "#000003", "#000004", "#000005", "#010000", "#010001",
                          "#010002", "#010003", "#010004", "#010005"}));
  // The stored value is written with sorted keys and nothing else.
  const json file = json::parse(test::readFileText(doc.url()));
  EXPECT_EQ(file["value"].size(), 2u);
  EXPECT_EQ(file["value"]["version"], 1);
}

}  // namespace
}  // namespace quorvale
