#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "QuorvaleKit/content/SharedNotes.h"
#include "tests/kit/content/ContentTestSupport.h"

namespace quorvale {
namespace {

using nlohmann::json;

Uuid idOf(int n) {
  std::array<std::uint8_t, 16> b{};
  b[15] = static_cast<std::uint8_t>(n);
  return Uuid(b);
}

std::vector<std::string> texts(const std::vector<QuickNote>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.text);
  return out;
}

TEST(SharedNotes, LenientReading) {
  struct Case {
    const char* name;
    json stored;
    std::int64_t version;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases{
      {"empty object", json::object(), 1, {}},
      {"version as text", json{{"version", "2"}, {"notes", json::array()}}, 1, {}},
      {"notes not an array", json{{"version", 4}, {"notes", {{"id", idOf(1).string()}}}}, 4, {}},
      {"bad notes dropped",
       json{{"notes",
             {{{"id", idOf(1).string()}, {"text", "a"}},
              {{"text", "no id"}},
              {{"id", 5}, {"text", "id a number"}},
              {{"id", "nope"}, {"text", "bad id"}},
              {{"id", idOf(2).string()}, {"text", 7}},
              "x"}}},
       1,
       {"a", ""}},
      {"repeated id keeps the first",
       json{{"notes", {{{"id", idOf(1).string()}, {"text", "first"}}, {{"id", idOf(1).string()}, {"text", "second"}}}}},
       1,
       {"first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = c.stored.get<SharedNotes>();
    EXPECT_EQ(read.version, c.version);
    EXPECT_EQ(texts(read.notes), c.texts);
    EXPECT_EQ(json(read).get<SharedNotes>(), read);
  }
  EXPECT_ANY_THROW((void)json("x").get<SharedNotes>());
}

TEST(SharedNotes, DatesFallBackOnEachOther) {
  struct Case {
    json note;
    TimePoint created, modified;
    bool pinned;
  };
  const std::string id = idOf(1).string();
  const std::vector<Case> cases{
      {json{{"id", id}, {"modified", 50.5}}, 50.5, 50.5, false},
      {json{{"id", id}, {"created", 10}}, 10, 10, false},
      {json{{"id", id}, {"created", "x"}, {"modified", nullptr}, {"pinned", "yes"}}, kDistantPast, kDistantPast, false},
      {json{{"id", id}, {"created", 1}, {"modified", 2}, {"pinned", true}, {"extra", 1}}, 1, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note.dump());
    const auto read = json{{"notes", {c.note}}}.get<SharedNotes>();
    ASSERT_EQ(read.notes.size(), 1u);
    EXPECT_EQ(read.notes[0].created, c.created);
    EXPECT_EQ(read.notes[0].modified, c.modified);
    EXPECT_EQ(read.notes[0].pinned, c.pinned);
    // Every note is written with exactly its five keys.
    EXPECT_EQ(json(read.notes[0]),
              (json{{"id", id}, {"text", ""}, {"created", c.created}, {"modified", c.modified}, {"pinned", c.pinned}}));
  }
}

TEST(SharedNotes, DisplayOrder) {
  SharedNotes doc;
  doc.notes = {
      QuickNote::make(idOf(1), "old pinned", 0, 10, true),
      QuickNote::make(idOf(2), "newest unpinned", 0, 99),
      QuickNote::make(idOf(3), "new pinned", 0, 20, true),
      QuickNote::make(idOf(5), "tie b", 0, 5),
      QuickNote::make(idOf(4), "tie a", 0, 5),
      QuickNote::make(idOf(6), " \n\t", 0, 200, true),
  };
  EXPECT_EQ(texts(doc.ordered()),
            (std::vector<std::string>{"new pinned", "old pinned", "newest unpinned", "tie a", "tie b"}));
  EXPECT_TRUE(SharedNotes{}.ordered().empty());
  SharedNotes blanks;
  blanks.notes = {QuickNote::make(idOf(1), "", 0), QuickNote::make(idOf(2), "\xE2\x80\xA8 ", 0)};
  EXPECT_TRUE(blanks.ordered().empty());
}

TEST(SharedNotes, SettingText) {
  const auto base = [] {
    SharedNotes d;
    d.notes = {QuickNote::make(idOf(1), "one", 5, 100, true), QuickNote::make(idOf(2), "two", 5, 100)};
    return d;
  };
  struct Case {
    const char* name;
    std::string text;
    int id;
    TimePoint at, now;
    std::vector<std::string> texts;
    TimePoint modifiedOfOne;
  };
  const std::vector<Case> cases{
      {"same text, later", "one", 1, 150, 200, {"one", "two"}, 100},
      {"new text", "one!", 1, 150, 200, {"one!", "two"}, 150},
      {"overtaken edit ignored", "late", 1, 50, 200, {"one", "two"}, 100},
      {"overtaken blank does not delete", "  ", 1, 50, 200, {"one", "two"}, 100},
      {"stored time in the future never overtakes", "fixed", 1, 50, 80, {"fixed", "two"}, 50},
      {"equal times do not overtake", "equal", 1, 100, 200, {"equal", "two"}, 100},
      {"blank deletes", " \n \r\n", 1, 150, 200, {"two"}, 0},
      {"blank creates nothing", "\t", 9, 150, 200, {"one", "two"}, 100},
      {"new note appended untrimmed", "  fresh \n", 9, 150, 200, {"one", "two", "  fresh \n"}, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = base();
    doc.setText(c.text, idOf(c.id), c.at, c.now);
    EXPECT_EQ(texts(doc.notes), c.texts);
    if (auto one = doc.note(idOf(1))) {
      EXPECT_EQ(one->modified, c.modifiedOfOne);
      EXPECT_EQ(one->created, 5);
      EXPECT_TRUE(one->pinned);
    }
  }
  SharedNotes doc;
  doc.setText("new", idOf(3), 42, 50);
  EXPECT_EQ(doc.notes, std::vector<QuickNote>{QuickNote::make(idOf(3), "new", 42, 42, false)});
}

TEST(SharedNotes, Merging) {
  const QuickNote stored = QuickNote::make(idOf(1), "stored", 5, 100, false);
  struct Case {
    const char* name;
    QuickNote incoming;
    TimePoint now;
    std::optional<QuickNote> result;
  };
  const std::vector<Case> cases{
      {"overtaken copy only pins", QuickNote::make(idOf(1), "old", 1, 50, true), 200,
       QuickNote::make(idOf(1), "stored", 5, 100, true)},
      {"overtaken blank keeps the note", QuickNote::make(idOf(1), " ", 1, 50, false), 200, stored},
      {"pin change with equal times", QuickNote::make(idOf(1), "stored", 5, 100, true), 200,
       QuickNote::make(idOf(1), "stored", 5, 100, true)},
      {"newer copy replaces, created stays", QuickNote::make(idOf(1), "newer", 90, 150, true), 200,
       QuickNote::make(idOf(1), "newer", 5, 150, true)},
      {"future stored time does not overtake", QuickNote::make(idOf(1), "now", 1, 50, false), 80,
       QuickNote::make(idOf(1), "now", 5, 50, false)},
      {"blank newer copy deletes", QuickNote::make(idOf(1), "\n", 1, 150, true), 200, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SharedNotes doc;
    doc.notes = {stored};
    doc.merge(c.incoming, c.now);
    EXPECT_EQ(doc.note(idOf(1)), c.result);
  }
  SharedNotes empty;
  empty.merge(QuickNote::make(idOf(2), " ", 1), 10);
  EXPECT_TRUE(empty.notes.empty());
  const auto added = QuickNote::make(idOf(2), "added", 1, 3, true);
  empty.merge(added, 10);
  EXPECT_EQ(empty.notes, std::vector<QuickNote>{added});
  empty.remove(idOf(9));
  empty.remove(idOf(2));
  EXPECT_TRUE(empty.notes.empty());
}

TEST(SharedNotes, TitleAndBody) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases{
      {"\n  Shopping \n\n milk\n  eggs  \n", "Shopping", "milk\n  eggs"},
      {" \t\n  \n", "", ""},
      {"One line", "One line", ""},
      {"Title\r\nbody", "Title", "body"},
      {"Title\n\n\nfirst\n\nsecond\n", "Title", "first\n\nsecond"},
      {"\xE2\x80\x83Wide\xE2\x80\x83\xE2\x80\xA9next", "Wide", "next"},
  };
  for (const auto& [text, title, body] : cases) {
    const auto [t, b] = QuickNote::make(idOf(1), text, 0).titleAndBody();
    EXPECT_EQ(t, title) << text;
    EXPECT_EQ(b, body) << text;
  }
}

// Two processes edit different notes at the same time and a third id from both: no edit is lost, and for the
// note both touch the later change wins whichever process stored it last.
TEST(SharedNotes, TwoWritersThroughTheStore) {
  test::DocumentsFolder folder;
  ASSERT_TRUE(test::updateFromProcesses<SharedNotes>(
      SharedNotes::documentName, SharedNotes{}, 2, 20, [](SharedNotes& d, int p, int i) {
        d.setText(fmt::format("p{} i{}", p, i), idOf(10 + p * 30 + i), 1000 + i, 1e9);
        // Process 0 writes the shared note with the later times.
        d.setText(fmt::format("shared p{} i{}", p, i), idOf(1), p == 0 ? 2000 + i : 1500 + i, 1e9);
      }));
  SharedDocument<SharedNotes> doc(SharedNotes::documentName, SharedNotes{}, nullptr);
  EXPECT_EQ(doc.value().notes.size(), 41u);
  EXPECT_EQ(doc.value().note(idOf(1))->text, "shared p0 i19");
  EXPECT_EQ(doc.value().note(idOf(1))->modified, 2019);
}

}  // namespace
}  // namespace quorvale
