#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>

#include "QuorvaleKit/content/SharedToDos.h"
#include "tests/kit/content/ContentTestSupport.h"

namespace quorvale {
namespace {

using nlohmann::json;

// A fixed id per name: "A" gives 00000000-0000-0000-0000-0000000000 41.
Uuid idOf(char name) {
  std::array<std::uint8_t, 16> b{};
  b[15] = static_cast<std::uint8_t>(name);
  return Uuid(b);
}

// Items from a pattern like "A B. C D." (a trailing dot marks an item done); titles are the names.
std::vector<SharedToDoItem> items(std::string_view pattern) {
  std::vector<SharedToDoItem> out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == ' ') continue;
    const bool done = i + 1 < pattern.size() && pattern[i + 1] == '.';
    out.push_back({idOf(pattern[i]), std::string(1, pattern[i]), done});
    if (done) ++i;
  }
  return out;
}

std::string pattern(const std::vector<SharedToDoItem>& list) {
  std::string out;
  for (const auto& i : list) {
    if (!out.empty()) out += ' ';
    out += i.title.size() == 1 ? i.title : "?";
    if (i.done) out += '.';
  }
  return out;
}

const char* kList = "11111111-2222-3333-4444-555555555555";

TEST(SharedToDos, LenientReading) {
  struct Case {
    const char* name;
    json stored;
    std::int64_t version;
    std::vector<std::string> lists;  // each list as "id-prefix:pattern"
    std::vector<std::string> imported;
  };
  const json itemA{{"id", idOf('A').string()}, {"title", "A"}, {"done", false}};
  const json itemB{{"id", idOf('B').string()}, {"title", "B"}, {"done", true}};
  const std::vector<Case> cases{
      {"empty object", json::object(), 1, {}, {}},
      {"lists is text", json{{"lists", "x"}, {"version", 3}}, 3, {}, {}},
      {"imported holds a number", json{{"imported", {"a", 1}}}, 1, {}, {}},
      {"imported kept", json{{"imported", {"a", "b"}}, {"version", "1"}}, 1, {}, {"a", "b"}},
      {"list without id dropped",
       json{{"lists", {{{"items", {itemA}}}, {{"id", kList}, {"items", {itemA, itemB}}}, 5}}},
       1,
       {"11111111:A B."},
       {}},
      {"repeated list id keeps the first",
       json{{"lists", {{{"id", kList}, {"items", {itemB}}}, {{"id", kList}, {"items", {itemA}}}}}},
       1,
       {"11111111:B."},
       {}},
      {"bad items",
       json{{"lists",
             {{{"id", kList},
               {"items",
                {{{"id", idOf('C').string()}},                                         // no title
                 {{"id", idOf('D').string()}, {"title", "D"}},                         // no done: open
                 {{"id", idOf('D').string()}, {"title", "X"}, {"done", true}},         // repeated id
                 {{"id", "nope"}, {"title", "Y"}},                                     // bad id
                 {{"id", idOf('E').string()}, {"title", "E"}, {"done", "yes"}}}}}}}},  // done not boolean
       1,
       {"11111111:D E"},
       {}},
      {"items not an array", json{{"lists", {{{"id", kList}, {"items", {{"a", 1}}}}}}}, 1, {"11111111:"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto todos = c.stored.get<SharedToDos>();
    EXPECT_EQ(todos.version, c.version);
    EXPECT_EQ(todos.imported, c.imported);
    std::vector<std::string> lists;
    for (const auto& l : todos.lists) lists.push_back(l.id.string().substr(0, 8) + ":" + pattern(l.items));
    EXPECT_EQ(lists, c.lists);
    // Written back and read again, the value is the same.
    EXPECT_EQ(json(todos).get<SharedToDos>(), todos);
  }
  EXPECT_ANY_THROW((void)json::array().get<SharedToDos>());
}

TEST(SharedToDos, StoredTitlesStayAsTheyAreAndOwnerIsOptional) {
  const std::string longTitle(300, 'x');
  const json stored{
      {"lists",
       {{{"id", kList},
         {"unknown", 1},
         {"ownerWidget", 7},
         {"items",
          {{{"id", idOf('A').string()}, {"title", longTitle}}, {{"id", idOf('B').string()}, {"title", ""}}}}}}}};
  const auto todos = stored.get<SharedToDos>();
  ASSERT_EQ(todos.lists.size(), 1u);
  EXPECT_FALSE(todos.lists[0].ownerWidget);
  EXPECT_EQ(todos.lists[0].items[0].title, longTitle);
  EXPECT_EQ(todos.lists[0].items[1].title, "");
  const json written = todos;
  EXPECT_EQ(written["lists"][0], (json{{"id", kList},
                                       {"items",
                                        {{{"id", idOf('A').string()}, {"title", longTitle}, {"done", false}},
                                         {{"id", idOf('B').string()}, {"title", ""}, {"done", false}}}}}));
  const json empty = SharedToDoList{idOf('Z'), {}, std::nullopt};
  EXPECT_EQ(empty, (json{{"id", idOf('Z').string()}, {"items", json::array()}}));
  EXPECT_EQ(json(SharedToDos{}), (json{{"version", 1}, {"lists", json::array()}, {"imported", json::array()}}));
  const json owned = SharedToDoList{idOf('Z'), {}, idOf('Y')};
  EXPECT_EQ(owned["ownerWidget"], idOf('Y').string());
}

TEST(SharedToDos, AddingJoinsTheOpenItems) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"A B. C D.", "A B. C N D."},
      {"B. D.", "N B. D."},
      {"", "N"},
      {"A B C.", "A B N C."},
  };
  for (const auto& [before, after] : cases) {
    SharedToDoList list{idOf('L'), items(before), std::nullopt};
    const auto added = list.add("  N \n", idOf('N'));
    ASSERT_TRUE(added) << before;
    EXPECT_EQ(added->title, "N");
    EXPECT_FALSE(added->done);
    EXPECT_EQ(pattern(list.items), after) << before;
  }
}

TEST(SharedToDos, AddingLimits) {
  SharedToDoList list{idOf('L'), items("A"), std::nullopt};
  for (const char* blank : {"", "   ", "\n\t", "\xE3\x80\x80"}) EXPECT_FALSE(list.add(blank, idOf('N'))) << blank;
  EXPECT_EQ(pattern(list.items), "A");

  const auto cut = list.add(std::string(250, 'y'), idOf('Y'));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->title, std::string(200, 'y'));
  // The cut is not trimmed again.
  const auto blankAtCut = list.add(std::string(199, 'z') + " tail", idOf('Z'));
  ASSERT_TRUE(blankAtCut);
  EXPECT_EQ(blankAtCut->title, std::string(199, 'z') + " ");
  // Characters, not bytes: 250 two-byte letters keep 200 letters.
  std::string accented;
  for (int i = 0; i < 250; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(list.add(accented, idOf('E'))->title.size(), 400u);

  SharedToDoList full{idOf('L'), {}, std::nullopt};
  for (int i = 0; i < 499; ++i) full.items.push_back({Uuid::random(), "x", i % 2 == 0});
  EXPECT_TRUE(full.add("499th", Uuid::random()));
  EXPECT_EQ(full.items.size(), 500u);
  EXPECT_FALSE(full.add("one more", Uuid::random()));
  EXPECT_EQ(full.items.size(), 500u);
}

TEST(SharedToDos, MarkingRenamingRemovingClearing) {
  SharedToDoList list{idOf('L'), items("A C B"), std::nullopt};
  list.setDone(true, idOf('C'));
  EXPECT_EQ(pattern(list.items), "A C. B");
  EXPECT_EQ(pattern(list.orderedItems()), "A B C.");
  EXPECT_EQ(pattern(list.openItems()), "A B");
  EXPECT_EQ(pattern(list.doneItems()), "C.");
  list.setDone(true, idOf('Q'));
  EXPECT_EQ(pattern(list.items), "A C. B");

  list.rename(idOf('A'), "  ");
  EXPECT_EQ(list.items[0].title, "A");
  list.rename(idOf('C'), " Call home ");
  EXPECT_EQ(list.items[1].title, "Call home");
  EXPECT_TRUE(list.items[1].done);

  list.items.push_back({idOf('A'), "A again", false});
  list.remove(idOf('A'));
  EXPECT_EQ(list.items.size(), 2u);

  SharedToDoList open{idOf('L'), items("A B"), std::nullopt};
  EXPECT_EQ(open.clearDone(), 0);
  EXPECT_EQ(pattern(open.items), "A B");
  SharedToDoList mixed{idOf('L'), items("A. B C. D E."), std::nullopt};
  EXPECT_EQ(mixed.clearDone(), 3);
  EXPECT_EQ(pattern(mixed.items), "B D");
}

TEST(SharedToDos, MovingOpenItems) {
  const std::vector<std::tuple<char, std::int64_t, const char*>> cases{
      {'C', 0, "C A D B."}, {'C', -3, "C A D B."}, {'C', 99, "A D C B."},
      {'C', 1, "A C D B."}, {'B', 0, "A B. C D"},  {'Q', 0, "A B. C D"},
  };
  for (const auto& [name, to, after] : cases) {
    SharedToDoList list{idOf('L'), items("A B. C D"), std::nullopt};
    list.move(idOf(name), to);
    EXPECT_EQ(pattern(list.items), after) << name << " to " << to;
  }
}

TEST(SharedToDos, UpdatingAListCreatesItOnce) {
  SharedToDos todos;
  todos.updateList(idOf('L'), [](SharedToDoList& l) { l.add("first", idOf('A')); });
  todos.updateList(idOf('M'), [](SharedToDoList&) {});
  todos.updateList(idOf('L'), [](SharedToDoList& l) { l.add("second", idOf('B')); });
  ASSERT_EQ(todos.lists.size(), 2u);
  EXPECT_EQ(todos.lists[0].items.size(), 2u);
  EXPECT_TRUE(todos.lists[1].items.empty());
  EXPECT_FALSE(todos.lists[1].ownerWidget);
  EXPECT_EQ(todos.list(idOf('M'))->id, idOf('M'));
  EXPECT_FALSE(todos.list(idOf('Q')));
}

DockWidgetRecord dockRecord(const std::string& id, const std::string& kind, std::optional<std::string> itemsText) {
  DockWidgetRecord r{*Uuid::parse(id), kind, {}};
  if (itemsText) r.options["items"] = *itemsText;
  return r;
}

TEST(SharedToDos, DockImport) {
  const std::string recordId = "AAAAAAAA-0000-0000-0000-0000000000FF";
  const std::string givenItem = "BBBBBBBB-0000-0000-0000-000000000001";
  const std::string items = json::array({{{"title", "first"}},
                                         {{"title", "  "}, {"done", true}},
                                         {{"title", "third"}, {"done", true}},
                                         {{"title", "given"}, {"id", givenItem}},
                                         {{"title", "bad id"}, {"id", "zz"}},
                                         {{"title", "bad done"}, {"done", 1}},
                                         {{"title", "again"}, {"id", givenItem}},
                                         7})
                                .dump();
  SharedToDos todos;
  todos.lists.push_back({idOf('S'), {}, *Uuid::parse("CCCCCCCC-0000-0000-0000-000000000000")});
  todos.importDockWidgets(
      {
          dockRecord(recordId, "todo", items),
          dockRecord(recordId, "todo", items),                                     // repeated: taken once
          dockRecord("DDDDDDDD-0000-0000-0000-000000000000", "Todo", items),       // kind in other case
          dockRecord("CCCCCCCC-0000-0000-0000-000000000000", "todo", items),       // already an owner
          dockRecord("EEEEEEEE-0000-0000-0000-000000000000", "todo", "not json"),  // no list
          dockRecord("FFFFFFFF-0000-0000-0000-000000000000", "todo", std::nullopt),
      },
      "dock");
  ASSERT_EQ(todos.lists.size(), 2u);
  const auto& list = todos.lists[1];
  EXPECT_EQ(list.id.string(), recordId);
  EXPECT_EQ(list.ownerWidget, list.id);
  ASSERT_EQ(list.items.size(), 3u);
  // Position 1 gives ...00FE, position 3 gives ...00FC; the blank second element still counts.
  EXPECT_EQ(list.items[0].id.string(), "AAAAAAAA-0000-0000-0000-0000000000FE");
  EXPECT_EQ(list.items[0].title, "first");
  EXPECT_FALSE(list.items[0].done);
  EXPECT_EQ(list.items[1].id.string(), "AAAAAAAA-0000-0000-0000-0000000000FC");
  EXPECT_TRUE(list.items[1].done);
  EXPECT_EQ(list.items[2].id.string(), givenItem);
  EXPECT_EQ(todos.imported, std::vector<std::string>{"dock"});

  todos.importDockWidgets({}, "dock");
  todos.importDockWidgets({}, "other");
  EXPECT_EQ(todos.imported, (std::vector<std::string>{"dock", "other"}));
  EXPECT_EQ(todos.lists.size(), 2u);
}

// Two processes add items to one list at the same time; every item arrives, each once.
TEST(SharedToDos, TwoWritersThroughTheStore) {
  test::DocumentsFolder folder;
  const Uuid listId = idOf('L');
  ASSERT_TRUE(test::updateFromProcesses<SharedToDos>(
      SharedToDos::documentName, SharedToDos{}, 2, 15, [&](SharedToDos& t, int p, int i) {
        t.updateList(listId, [&](SharedToDoList& l) { l.add(fmt::format("p{} i{}", p, i), Uuid::random()); });
      }));
  SharedDocument<SharedToDos> doc(SharedToDos::documentName, SharedToDos{}, nullptr);
  EXPECT_EQ(doc.revision(), 30);
  ASSERT_EQ(doc.value().lists.size(), 1u);
  std::set<std::string> titles;
  for (const auto& item : doc.value().lists[0].items) titles.insert(item.title);
  EXPECT_EQ(titles.size(), 30u);
  EXPECT_TRUE(titles.contains("p0 i14") && titles.contains("p1 i0"));
}

}  // namespace
}  // namespace quorvale
