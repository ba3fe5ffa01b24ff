#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "QuorvaleKit/clocks/WordOfTheDay.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

const CivilCalendar& utc() {
  static const CivilCalendar c = *CivilCalendar::gregorian("UTC");
  return c;
}

TimePoint day(int y, int m, int d, int h = 12) { return *utc().date(y, m, d) + h * 3600.0; }

TEST(WordOfTheDay, ListAndStride) {
  ASSERT_EQ(WordOfTheDay::words().size(), 401u);
  EXPECT_EQ(WordOfTheDay::stride(), 152);
  EXPECT_EQ(WordOfTheDay::words()[155], "hammock");
  EXPECT_EQ(WordOfTheDay::words()[156], "hamlet");
  EXPECT_EQ(WordOfTheDay::words()[270], "lighthouse");
  EXPECT_EQ(WordOfTheDay::words()[400], "zigzag");
}

TEST(WordOfTheDay, DayIndexes) {
  struct Case {
    TimePoint date;
    std::int64_t index;
    const char* word;
  } cases[] = {
      {day(2001, 1, 1), 0, "acorn"},       {day(2001, 1, 2), 152, "gusto"},   {day(2001, 1, 3), 304, "scintillate"},
      {day(2000, 12, 31), 249, "opulent"}, {day(2026, 12, 10), 57, "clover"}, {day(2002, 2, 5), 249, "opulent"},
      {day(2002, 2, 6), 0, "acorn"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WordOfTheDay::index(c.date, utc()), c.index) << c.word;
    EXPECT_EQ(WordOfTheDay::word(c.date, utc()), c.word);
  }
}

TEST(WordOfTheDay, TheWordChangesAtTheCalendarsMidnight) {
  const auto tokyo = *CivilCalendar::gregorian("Asia/Tokyo");
  const auto la = *CivilCalendar::gregorian("America/Los_Angeles");
  EXPECT_EQ(WordOfTheDay::word(day(2024, 5, 1, 0), utc()), WordOfTheDay::word(day(2024, 5, 1, 23), utc()));
  // 2024-05-01 20:00 UTC is 2 May in Tokyo and 1 May in Los Angeles.
  EXPECT_NE(WordOfTheDay::word(day(2024, 5, 1, 20), tokyo), WordOfTheDay::word(day(2024, 5, 1, 20), la));
  // Los Angeles days across the spring change still step one word at a time.
  const TimePoint before = *la.date(2024, 3, 9) + 12 * 3600;
  const TimePoint after = *la.addingDays(2, before);
  EXPECT_EQ((WordOfTheDay::index(after, la) - WordOfTheDay::index(before, la) + 401) % 401, 2 * 152 % 401);
}

TEST(WordOfTheDay, EveryWordOnceIn401Days) {
  std::set<std::int64_t> seen;
  TimePoint t = day(2023, 6, 1);
  for (int i = 0; i < 401; ++i) {
    seen.insert(WordOfTheDay::index(t, utc()));
    t = *utc().addingDays(1, t);
  }
  EXPECT_EQ(seen.size(), 401u);
}

TEST(WordOfTheDay, RunsOfWords) {
  // The day with index 399 is the day number d with d × 152 ≡ 399 (mod 401).
  std::int64_t d = 0;
  while ((d * 152) % 401 != 399) ++d;
  const TimePoint t = *utc().addingDays(d, day(2001, 1, 1));
  EXPECT_EQ(WordOfTheDay::words(t, 3, utc()), (std::vector<std::string_view>{"zest", "zigzag", "acorn"}));
  EXPECT_EQ(WordOfTheDay::words(t, 500, utc()).size(), 401u);
  EXPECT_TRUE(WordOfTheDay::words(t, 0, utc()).empty());
  EXPECT_TRUE(WordOfTheDay::words(t, -4, utc()).empty());
}

TEST(WordOfTheDay, ParsesDefinitionTexts) {
  struct Case {
    const char* word;
    const char* text;
    std::optional<std::string> pronunciation, partOfSpeech;
    std::optional<std::string> definition;  // none: no result
  } cases[] = {
      {"water", "wa·ter | ˈwôdər | noun 1 a clear liquid that fills rivers and seas. 2 a stretch of such liquid.",
       "ˈwôdər", "noun", "A clear liquid that fills rivers and seas"},
      {"serendipity", "ser·en·dip·i·tynoun | ˌserənˈdipədē | a lucky find made by chance.", "ˌserənˈdipədē", "noun",
       "A lucky find made by chance"},
      {"serendipity", "serendipity noun a lucky find made by chance. ORIGIN 1754", std::nullopt, "noun",
       "A lucky find made by chance"},
      {"Serendipity", "serendipity\nnoun a lucky find.", std::nullopt, "noun", "A lucky find"},
      {"lark", "lark | lärk | informal noun (a lark) a bit of harmless fun: they went along for a lark.", "lärk",
       "noun", "A bit of harmless fun"},
      {"water", "water | w | chiefly British wet, damp", "w", std::nullopt, "Chiefly British wet, damp"},
      {"zest", "zest | zest | noun [mass noun] 1 keen delight in doing things", "zest", "noun",
       "Keen delight in doing things"},
      {"water", "water | w | noun (unclosed a liquid. ORIGIN old", "w", "noun", "(unclosed a liquid"},
      {"water", "wa·ter | w | wa·ter verb pour water on: water the plants", "w", "verb", "Pour water on"},
      {"water", "water | w | plural noun élan • more", "w", "plural noun", "Élan"},
      // An empty pronunciation leaves the second bar in the body, where the spaced part of speech cuts it short.
      {"water", "water | | plural noun élan • more", std::nullopt, std::nullopt, std::nullopt},
      {"ember", "ember | ˈembər | noun a small piece of burning wood noun more", "ˈembər", "noun",
       "A small piece of burning wood"},
      {"adverb", "ad·verb | ˈadˌvərb | noun a word that modifies a verb.", std::nullopt, std::nullopt, std::nullopt},
      {"water", "house | haʊs | noun a building.", std::nullopt, std::nullopt, std::nullopt},
      {"water", "one two three four five six seven | x | noun a liquid.", std::nullopt, std::nullopt, std::nullopt},
      {"one", "one two three four five six seven | x | noun a liquid.", std::nullopt, std::nullopt,
       "Two three four five six seven | x |"},
      {"ok", "ok | x | noun ab.", std::nullopt, std::nullopt, std::nullopt},
      // A part of speech is only one when a space follows it.
      {"water", "water | w | noun", "w", std::nullopt, "Noun"},
      {"water", "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = WordOfTheDay::parse(c.text, c.word);
    ASSERT_EQ(m.has_value(), c.definition.has_value());
    if (!m) continue;
    EXPECT_EQ(m->word, c.word);
    EXPECT_EQ(m->definition, *c.definition);
    EXPECT_EQ(m->pronunciation, c.pronunciation);
    EXPECT_EQ(m->partOfSpeech, c.partOfSpeech);
  }
}

TEST(WordOfTheDay, StripsLeadingGroups) {
  EXPECT_EQ(WordOfTheDay::stripLeadingGroups("  (a (b) c), [d]: e"), "e");
  EXPECT_EQ(WordOfTheDay::stripLeadingGroups("(a [b) c] d"), "c] d");
  EXPECT_EQ(WordOfTheDay::stripLeadingGroups(" (a (b c "), "(a (b c");
  EXPECT_EQ(WordOfTheDay::stripLeadingGroups("plain (x)"), "plain (x)");
}

TEST(DictionaryMeaning, JsonForm) {
  const DictionaryMeaning full{"water", "ˈwôdər", "noun", "A clear liquid"};
  const nlohmann::json j = full;
  EXPECT_EQ(j, nlohmann::json::parse(
                   R"({"word":"water","pronunciation":"ˈwôdər","partOfSpeech":"noun","definition":"A clear liquid"})"));
  EXPECT_EQ(j.get<DictionaryMeaning>(), full);
  const DictionaryMeaning bare{"zest", std::nullopt, std::nullopt, "Keen delight"};
  const nlohmann::json b = bare;
  EXPECT_FALSE(b.contains("pronunciation"));
  EXPECT_FALSE(b.contains("partOfSpeech"));
  EXPECT_EQ(nlohmann::json::parse(R"({"word":"zest","definition":"Keen delight","extra":1})").get<DictionaryMeaning>(),
            bare);
  EXPECT_THROW(nlohmann::json::parse(R"({"word":"zest"})").get<DictionaryMeaning>(), nlohmann::json::exception);
  EXPECT_THROW(nlohmann::json::parse(R"({"word":3,"definition":"x"})").get<DictionaryMeaning>(),
               nlohmann::json::exception);
}

// A WordNet-style database written by the test: index lines point at byte offsets of the data lines.
void writeWordNet(const std::filesystem::path& folder) {
  const std::string header = "  1 This software and database is being provided\n";
  const std::string nounData = "00001 03 n 01 water 0 000 | a clear liquid that fills rivers; \"drink water\"\n";
  const std::string verbData = "00002 30 v 01 amble 0 000 | walk leisurely\n";
  std::ofstream(folder / "data.noun") << header << nounData;
  std::ofstream(folder / "data.verb") << header << verbData;
  std::ofstream(folder / "index.noun") << header << "lighthouse n 1 0 1 0 99999\n"
                                       << "water n 1 2 @ ~ 1 1 " << header.size() << "\n";
  std::ofstream(folder / "index.verb") << header << "amble v 1 0 1 0 " << header.size() << "\n";
}

TEST(WordNetDictionary, ReadsMeaningsFromDatabaseFiles) {
  test::TempDir dir;
  writeWordNet(dir.path());
  const WordNetDictionary dictionary(dir.path());
  EXPECT_EQ(WordOfTheDay::meaning("water", dictionary),
            (DictionaryMeaning{"water", std::nullopt, "noun", "A clear liquid that fills rivers"}));
  EXPECT_EQ(WordOfTheDay::meaning("Amble", dictionary),
            (DictionaryMeaning{"Amble", std::nullopt, "verb", "Walk leisurely"}));
  EXPECT_FALSE(WordOfTheDay::meaning("zephyr", dictionary));
  // An offset past the end of the data file gives nothing rather than a wrong entry.
  EXPECT_FALSE(WordOfTheDay::meaning("lighthouse", dictionary));
  EXPECT_TRUE(WordOfTheDay::isDictionaryAvailable(dictionary));
}

TEST(WordNetDictionary, DatabaseFilesAreNeverWaitedOnNorReadBeyondTheirCaps) {
  test::TempDir dir;
  writeWordNet(dir.path());
  const WordNetDictionary dictionary(dir.path());
  const std::string header = "  1 This software and database is being provided\n";
  test::expectOutsideFilesRefused({
      {"an index", dir / "index.noun", [&] { return dictionary.definitionText("water").has_value(); },
       header + "water n 1 0 1 0 " + std::to_string(header.size()) + "\n", WordNetDictionary::kLargestIndex},
      // The data file is read at the entry's offset: an entry that runs on past its cap is refused.
      {"a data file", dir / "data.noun", [&] { return dictionary.definitionText("water").has_value(); },
       header + "00001 03 n 01 water 0 000 | a clear liquid", header.size() + WordNetDictionary::kLongestEntry, 'x'},
  });
}

TEST(WordNetDictionary, MissingFilesMeanNoDictionary) {
  test::TempDir dir;
  EXPECT_FALSE(WordOfTheDay::isDictionaryAvailable(WordNetDictionary(dir.path() / "absent")));
  EXPECT_FALSE(WordOfTheDay::isDictionaryAvailable(NoDictionary()));
}

}  // namespace
}  // namespace quorvale
