#include <gtest/gtest.h>

#include "QuorvaleKit/shared/DockWidgetRecord.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

const Uuid kFirst = *Uuid::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF");
const Uuid kSecond = *Uuid::parse("11111111-2222-4333-8444-555555555555");

TEST(DockWidgetRecord, KeepsUsableElementsInOrder) {
  const auto records = DockWidgetRecord::records(std::string_view(R"([
    {"id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0ff","kind":"countdown","options":{"title":"Trip","date":"2025-06-01"}},
    {"id":"not-a-uuid","kind":"todo"},
    {"id":"11111111-2222-4333-8444-555555555555","kind":"stopwatch","extra":1}
  ])"));
  EXPECT_EQ(records, (std::vector<DockWidgetRecord>{
                         {kFirst, "countdown", {{"title", "Trip"}, {"date", "2025-06-01"}}},
                         {kSecond, "stopwatch", {}},
                     }));
}

TEST(DockWidgetRecord, UnusableOptionsGiveAnEmptyMapAndBadElementsAreSkipped) {
  const auto records = DockWidgetRecord::records(std::string_view(R"([
    {"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF","kind":"a","options":{"n":1,"s":"x"}},
    {"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF","kind":"b","options":null},
    {"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF","kind":"c","options":["x"]},
    {"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF"},
    {"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF","kind":5},
    {"id":12,"kind":"d"},
    "widget",
    null
  ])"));
  ASSERT_EQ(records.size(), 3u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].kind, std::string(1, static_cast<char>('a' + i)));
    EXPECT_TRUE(records[i].options.empty());
  }
}

TEST(DockWidgetRecord, WholeListFailuresGiveNothing) {
  for (const char* bytes : {"", "not json", R"({"id":"x"})", "\"[]\"", "[1,2", "\xFF\xFE"}) {
    EXPECT_TRUE(DockWidgetRecord::records(std::string_view(bytes)).empty()) << bytes;
  }
}

TEST(DockWidgetRecord, ReadsOnlyADataValueOfTheDockDefaults) {
  test::TempDir folder;
  auto dock = FileDefaultsStore::open(DockWidgetRecord::legacyDomain, folder.path());
  ASSERT_TRUE(dock);
  EXPECT_TRUE(DockWidgetRecord::readLegacy(**dock).empty()) << "nothing stored";
  const std::string list = R"([{"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0FF","kind":"todo","options":{}}])";
  ASSERT_TRUE(
      (*dock)->set(DockWidgetRecord::legacyKey, DefaultsValue::data(DefaultsValue::Data(list.begin(), list.end()))));
  // Read back through a fresh store, as another process would find the file.
  auto reopened = FileDefaultsStore::open(DockWidgetRecord::legacyDomain, folder.path());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(DockWidgetRecord::readLegacy(**reopened), (std::vector<DockWidgetRecord>{{kFirst, "todo", {}}}));
  for (const auto& notData :
       {DefaultsValue::string(list), DefaultsValue::integer(3), DefaultsValue::data(DefaultsValue::Data{'{', '}'})}) {
    ASSERT_TRUE((*dock)->set(DockWidgetRecord::legacyKey, notData));
    EXPECT_TRUE(DockWidgetRecord::readLegacy(**dock).empty());
  }
}

}  // namespace
}  // namespace quorvale
