#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "QuorvaleKit/content/SharedNotes.h"
#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "tests/kit/content/ContentTestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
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

// "Café" typed on one machine (é composed) and pasted from another (e and a combining acute accent) is the
// same text in every comparison of notes; a text that only looks alike is not.
TEST(SharedNotes, CanonicallyEquivalentTextsAreTheSame) {
  const std::string composed = "Caf\xC3\xA9 at noon";
  const std::string decomposed = "Cafe\xCC\x81 at noon";
  const std::string other = "Cafe at noon";
  ASSERT_NE(composed, decomposed);
  EXPECT_EQ(QuickNote::make(idOf(1), composed, 5, 9), QuickNote::make(idOf(1), decomposed, 5, 9));
  EXPECT_NE(QuickNote::make(idOf(1), composed, 5, 9), QuickNote::make(idOf(1), other, 5, 9));
  EXPECT_EQ((SharedNotes::DockWidget{idOf(1), std::nullopt, composed}),
            (SharedNotes::DockWidget{idOf(1), std::nullopt, decomposed}));

  // Setting the equivalent text changes nothing, not even the time.
  SharedNotes doc;
  doc.notes = {QuickNote::make(idOf(1), composed, 5, 100)};
  doc.setText(decomposed, idOf(1), 150, 200);
  EXPECT_EQ(doc.notes.at(0).modified, 100);
  EXPECT_EQ(doc.notes.at(0).text, composed);
  doc.setText(other, idOf(1), 150, 200);
  EXPECT_EQ(doc.notes.at(0).modified, 150);

  // A dock widget and an island note find the stored note by its equivalent text.
  struct Case {
    std::string text;
    bool matches;
  };
  for (const auto& c : {Case{decomposed, true}, Case{"  " + decomposed + "\n", true}, Case{other, false}}) {
    SharedNotes widgets;
    widgets.notes = {QuickNote::make(idOf(1), composed, 5, 100)};
    const auto table = widgets.mergeDockWidgets({{idOf(7), std::nullopt, c.text}}, {}, 300);
    EXPECT_EQ(table.at(idOf(7)) == idOf(1), c.matches) << c.text;
    EXPECT_EQ(widgets.notes.size(), c.matches ? 1u : 2u) << c.text;

    SharedNotes island;
    island.notes = {QuickNote::make(idOf(1), composed, 5, 100)};
    island.mergeIslandNotes({QuickNote::make(idOf(8), c.text, 1, 2, true)});
    EXPECT_EQ(island.notes.size(), c.matches ? 1u : 2u) << c.text;
    EXPECT_EQ(island.notes.at(0).pinned, c.matches) << c.text;
  }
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

namespace quorvale {
namespace {

using Widget = SharedNotes::DockWidget;

TEST(SharedNotesImport, DockWidgetRecords) {
  const std::string w1 = idOf(1).string(), w2 = idOf(2).string(), w3 = idOf(3).string(), n9 = idOf(9).string();
  const std::string bytes =
      json::array({
                      {{"id", w1}, {"kind", "note"}, {"options", {{"note", n9}, {"text", " hi "}}}},
                      {{"id", w2}, {"kind", "Note"}, {"options", {{"text", "capital"}}}},
                      {{"id", w2}, {"kind", "note"}, {"options", {{"text", "x"}, {"n", 1}}}},
                      {{"id", "nope"}, {"kind", "note"}},
                      {{"id", w3}, {"kind", "note"}, {"options", {{"note", "zz"}, {"text", "t"}}}},
                      "stray",
                      {{"kind", "note"}},
                  })
          .dump();
  EXPECT_EQ(
      SharedNotes::dockWidgets(bytes),
      (std::vector<Widget>{{idOf(1), idOf(9), " hi "}, {idOf(2), std::nullopt, ""}, {idOf(3), std::nullopt, "t"}}));
  for (const char* bad : {"not json", "{\"id\":1}", ""}) EXPECT_TRUE(SharedNotes::dockWidgets(bad).empty()) << bad;

  test::TempDir dir;
  auto store = FileDefaultsStore::open(SharedNotes::legacyDockDomain, dir.path());
  ASSERT_TRUE(store);
  ASSERT_TRUE((*store)->set("widgets", DefaultsValue::data({bytes.begin(), bytes.end()})));
  EXPECT_EQ(SharedNotes::readDockWidgets(SharedNotes::legacyDockDomain, dir.path()).size(), 3u);
  ASSERT_TRUE((*store)->setString("widgets", bytes));
  EXPECT_TRUE(SharedNotes::readDockWidgets(SharedNotes::legacyDockDomain, dir.path()).empty());
}

TEST(SharedNotesImport, IslandNotes) {
  const json good = json::array({{{"id", idOf(1).string()},
                                  {"text", "a"},
                                  {"created", "2001-01-01T00:01:00Z"},
                                  {"modified", "2001-01-01T00:02:00.5Z"},
                                  {"pinned", true}},
                                 {{"id", idOf(2).string()}, {"text", 3}, {"modified", 12}}});
  const auto notes = SharedNotes::islandNotes(good.dump());
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 2u);
  EXPECT_EQ((*notes)[0].created, 60);
  EXPECT_EQ((*notes)[0].modified, 60);  // a fractional date counts as missing
  EXPECT_TRUE((*notes)[0].pinned);
  EXPECT_EQ((*notes)[1].text, "");
  EXPECT_EQ((*notes)[1].created, kDistantPast);
  const json badSecond = json::array({{{"id", idOf(1).string()}, {"text", "a"}}, {{"text", "no id"}}});
  EXPECT_FALSE(SharedNotes::islandNotes(badSecond.dump()));
  EXPECT_FALSE(SharedNotes::islandNotes("{}"));
  ::setenv("XDG_DATA_HOME", "/tmp/somewhere", 1);
  EXPECT_EQ(SharedNotes::legacyIslandNotesURL(), fs::path("/tmp/somewhere/Quorvale Island/Notes.json"));
}

TEST(SharedNotesImport, ImportFromNothing) {
  const TimePoint now = 5000;
  const std::vector<Widget> widgets{
      {idOf(1), std::nullopt, "first"}, {idOf(2), std::nullopt, "  "},     {idOf(3), idOf(9), "same"},
      {idOf(4), idOf(9), "same"},       {idOf(5), std::nullopt, "shared"},
  };
  const std::vector<QuickNote> island{
      QuickNote::make(idOf(1), "island text", 1, 2, true), QuickNote::make(idOf(40), " shared ", 1, 2, true),
      QuickNote::make(idOf(41), "only island", 1, 2, false), QuickNote::make(idOf(42), " ", 1, 2, true)};
  const auto doc = SharedNotes::importLegacy(widgets, island, now);
  ASSERT_EQ(doc.notes.size(), 5u);
  EXPECT_EQ(doc.notes[0], QuickNote::make(idOf(1), "first", now, now, true));  // the island note pins it
  EXPECT_EQ(doc.notes[1], QuickNote::make(idOf(9), "same", now - 2, now - 2, false));
  EXPECT_NE(doc.notes[2].id, idOf(9));  // the second widget naming the same note gets a note of its own
  EXPECT_EQ(doc.notes[2].text, "same");
  EXPECT_EQ(doc.notes[2].created, now - 3);
  EXPECT_EQ(doc.notes[3], QuickNote::make(idOf(5), "shared", now - 4, now - 4, true));
  EXPECT_EQ(doc.notes[4], QuickNote::make(idOf(41), "only island", 1, 2, false));
}

TEST(SharedNotesImport, MergingIntoExistingNotes) {
  const TimePoint now = 5000;
  struct Case {
    const char* name;
    std::vector<QuickNote> before;
    Widget widget;
    std::set<Uuid> claimed;
    std::vector<QuickNote> after;
    Uuid matched;
  };
  const auto fresh = QuickNote::make(idOf(1), "old text", 100, 100, false);
  const auto edited = QuickNote::make(idOf(1), "old text", 100, 200, false);
  const auto other = QuickNote::make(idOf(7), " widget text", 10, 20, false);
  const std::vector<Case> cases{
      {"named note keeps its text", {fresh}, {idOf(3), idOf(1), "widget text"}, {}, {fresh}, idOf(1)},
      {"unchanged note takes the text",
       {fresh},
       {idOf(1), std::nullopt, "widget text"},
       {},
       {QuickNote::make(idOf(1), "widget text", 100, now, false)},
       idOf(1)},
      {"unchanged note keeps a later creation time",
       {QuickNote::make(idOf(1), "old", 9000, 9000, false)},
       {idOf(1), std::nullopt, "new"},
       {},
       {QuickNote::make(idOf(1), "new", 9000, 9000, false)},
       idOf(1)},
      {"edited note is matched by text elsewhere",
       {edited, other},
       {idOf(1), std::nullopt, "widget text"},
       {},
       {edited, other},
       idOf(7)},
      {"trimmed texts equal", {edited}, {idOf(1), std::nullopt, " old text\n"}, {}, {edited}, idOf(1)},
      {"claimed note is not taken", {fresh}, {idOf(1), std::nullopt, "old text"}, {idOf(1)}, {fresh}, Uuid()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SharedNotes doc;
    doc.notes = c.before;
    const auto table = doc.mergeDockWidgets({c.widget}, c.claimed, now);
    if (c.matched == Uuid()) {
      // A new note with a new id, since the widget's id is taken.
      ASSERT_EQ(doc.notes.size(), c.before.size() + 1);
      EXPECT_NE(doc.notes.back().id, idOf(1));
      EXPECT_EQ(table.at(c.widget.widget), doc.notes.back().id);
    } else {
      EXPECT_EQ(doc.notes, c.after);
      EXPECT_EQ(table.at(c.widget.widget), c.matched);
    }
  }
  // An edited note of another text with no match elsewhere: a second note with a new id.
  SharedNotes doc;
  doc.notes = {edited};
  doc.mergeDockWidgets({{idOf(1), std::nullopt, "unrelated"}}, {}, now);
  ASSERT_EQ(doc.notes.size(), 2u);
  EXPECT_EQ(doc.notes[0], edited);
  EXPECT_NE(doc.notes[1].id, idOf(1));
  EXPECT_EQ(doc.notes[1].created, now);
}

}  // namespace
}  // namespace quorvale
