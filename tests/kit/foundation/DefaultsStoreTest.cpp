#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Kind = DefaultsValue::Kind;

std::unique_ptr<FileDefaultsStore> openStore(const std::filesystem::path& folder,
                                             std::string domain = "app.kelpmarrows.test") {
  auto store = FileDefaultsStore::open(std::move(domain), folder);
  EXPECT_TRUE(store.has_value());
  return std::move(*store);
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

struct KindCase {
  const char* name;
  DefaultsValue value;
  Kind kind;
};

std::vector<KindCase> kindCases() {
  DefaultsValue::Dictionary nested{{"a", DefaultsValue::integer(1)}, {"b", DefaultsValue::stringArray({"x", "y"})}};
  return {
      {"true", DefaultsValue::boolean(true), Kind::boolean},
      {"false", DefaultsValue::boolean(false), Kind::boolean},
      {"integer", DefaultsValue::integer(5), Kind::integer},
      {"negative integer", DefaultsValue::integer(-9'007'199'254'740'993), Kind::integer},
      {"whole double", DefaultsValue::real(5.0), Kind::real},
      {"fraction", DefaultsValue::real(0.1), Kind::real},
      {"infinity", DefaultsValue::real(std::numeric_limits<double>::infinity()), Kind::real},
      {"string", DefaultsValue::string("onReturn ✓ “quoted”"), Kind::string},
      {"number-like string", DefaultsValue::string("5"), Kind::string},
      {"data", DefaultsValue::data({0, 1, 2, 0xff, 0x7f}), Kind::data},
      {"empty data", DefaultsValue::data({}), Kind::data},
      {"date", DefaultsValue::date(781'234'567.25), Kind::date},
      {"array",
       DefaultsValue::array({DefaultsValue::boolean(true), DefaultsValue::real(2.0), DefaultsValue::string("s")}),
       Kind::array},
      {"empty array", DefaultsValue::array({}), Kind::array},
      {"dictionary", DefaultsValue::dictionary(nested), Kind::dictionary},
      {"dictionary that looks tagged", DefaultsValue::dictionary({{"$data", DefaultsValue::string("not base64")}}),
       Kind::dictionary},
      {"dictionary that looks wrapped", DefaultsValue::dictionary({{"$dictionary", DefaultsValue::integer(3)}}),
       Kind::dictionary},
  };
}

TEST(DefaultsStore, EveryKindSurvivesAReopenWithItsKind) {
  test::TempDir dir;
  {
    auto store = openStore(dir.path());
    for (const auto& c : kindCases()) ASSERT_TRUE(store->set(c.name, c.value).has_value()) << c.name;
  }
  auto reopened = openStore(dir.path());
  for (const auto& c : kindCases()) {
    auto read = reopened->object(c.name);
    ASSERT_TRUE(read.has_value()) << c.name;
    EXPECT_EQ(read->kind(), c.kind) << c.name;
    EXPECT_EQ(*read, c.value) << c.name;
  }
}

TEST(DefaultsStore, NaNSurvivesAReopenAsADouble) {
  test::TempDir dir;
  openStore(dir.path())->setReal("nan", std::numeric_limits<double>::quiet_NaN());
  auto read = openStore(dir.path())->real("nan");
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(std::isnan(*read));
}

TEST(DefaultsStore, TypedReadersAnswerOnlyForTheirKind) {
  InMemoryDefaultsStore store;
  store.setInteger("int", 5);
  store.setReal("real", 5.0);
  store.setString("text", "true");
  store.setDate("date", 10.0);
  store.set("mixed", DefaultsValue::array({DefaultsValue::string("a"), DefaultsValue::integer(1)}));

  EXPECT_EQ(store.integer("int"), 5);
  EXPECT_EQ(store.real("int"), std::nullopt);
  EXPECT_EQ(store.boolean("int"), std::nullopt);
  EXPECT_EQ(store.real("real"), 5.0);
  EXPECT_EQ(store.integer("real"), std::nullopt);
  EXPECT_EQ(store.boolean("text"), std::nullopt);
  EXPECT_EQ(store.string("text"), "true");
  EXPECT_EQ(store.date("date"), 10.0);
  EXPECT_EQ(store.real("date"), std::nullopt);
  EXPECT_EQ(store.stringArray("mixed"), std::nullopt);
  EXPECT_TRUE(store.array("mixed").has_value());
  EXPECT_EQ(store.string("missing"), std::nullopt);
  EXPECT_FALSE(store.contains("missing"));
}

TEST(DefaultsStore, RemoveTakesTheKeyOutOfTheFile) {
  test::TempDir dir;
  auto store = openStore(dir.path());
  store->setBoolean("keep", true);
  store->setString("drop", "x");
  ASSERT_TRUE(store->remove("drop").has_value());
  ASSERT_TRUE(store->remove("never there").has_value());
  auto reopened = openStore(dir.path());
  EXPECT_EQ(reopened->keys(), std::vector<std::string>{"keep"});
}

TEST(DefaultsStore, WritesOneFilePerDomainWithPrivateModesAndNoLeftovers) {
  test::TempDir dir;
  const auto folder = dir / "config" / "kelpmarrows";
  openStore(folder, "app.kelpmarrows.unlock")->setBoolean("unlock.enabled", true);
  openStore(folder, "app.kelpmarrows.dock")->setString("other", "x");

  EXPECT_EQ(test::folderEntries(folder),
            (std::vector<std::string>{"app.kelpmarrows.dock.json", "app.kelpmarrows.unlock.json"}));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  ASSERT_EQ(::stat((folder / "app.kelpmarrows.unlock.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
}

TEST(DefaultsStore, ReadsAnotherApplicationsDomainWrittenByHand) {
  test::TempDir dir;
  writeFile(dir / "app.kelpmarrows.dock.json",
            R"({"widgets": [{"id": "A", "kind": "notes", "options": {"size": 2}}, null], "broken": null})");
  auto dock = openStore(dir.path(), "app.kelpmarrows.dock");
  auto widgets = dock->array("widgets");
  ASSERT_TRUE(widgets.has_value());
  ASSERT_EQ(widgets->size(), 1U);  // the null element does not read and is left out
  const auto* record = (*widgets)[0].asDictionary();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->at("kind"), DefaultsValue::string("notes"));
  EXPECT_EQ(record->at("options").asDictionary()->at("size"), DefaultsValue::integer(2));
  EXPECT_FALSE(dock->contains("broken"));
}

TEST(DefaultsStore, AnUnreadableFileIsKeptAsideNotOverwritten) {
  test::TempDir dir;
  writeFile(dir / "app.kelpmarrows.test.json", "{ this is not json");
  auto store = openStore(dir.path());
  EXPECT_TRUE(store->keys().empty());
  ASSERT_TRUE(store->setBoolean("unlock.enabled", true).has_value());

  auto entries = test::folderEntries(dir.path());
  ASSERT_EQ(entries.size(), 2U);
  EXPECT_EQ(entries[0].rfind("app.kelpmarrows.test (unreadable ", 0), 0U) << entries[0];
  std::ifstream aside(dir.path() / entries[0]);
  std::string kept((std::istreambuf_iterator<char>(aside)), {});
  EXPECT_EQ(kept, "{ this is not json");
  EXPECT_EQ(openStore(dir.path())->boolean("unlock.enabled"), true);
}

TEST(DefaultsStore, AnUnreadableFileThatCannotBeSetAsideIsNeverOverwritten) {
  test::TempDir dir;
  writeFile(dir / "app.kelpmarrows.test.json", "{ this is not json");
  // Earlier set-aside files hold every name this write could use, so the file can't be moved.
  const auto now = static_cast<long long>(::time(nullptr));
  for (long long s = now - 1; s <= now + 5; ++s) {
    const std::string stem = "app.kelpmarrows.test (unreadable " + std::to_string(s);
    writeFile(dir / (stem + ").json"), "earlier");
    for (int n = 2; n <= 100; ++n) writeFile(dir / (stem + "-" + std::to_string(n) + ").json"), "earlier");
  }
  auto store = openStore(dir.path());
  auto result = store->setBoolean("unlock.enabled", true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), DefaultsError::cannotWrite);
  EXPECT_FALSE(store->contains("unlock.enabled"));
  std::ifstream kept(dir / "app.kelpmarrows.test.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "{ this is not json");
  std::ifstream earlier(dir / ("app.kelpmarrows.test (unreadable " + std::to_string(now) + ").json"));
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(earlier)), {}), "earlier");
}

TEST(DefaultsStore, FilesNestedTooDeeplyOrTooLargeAreKeptAsideNotRead) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"nested a hundred thousand levels", "{\"deep\":" + std::string(100000, '[') + std::string(100000, ']') + "}"},
      {"larger than any settings file", "{\"big\":\"" + std::string(5 * 1024 * 1024, 'x') + "\"}"},
  };
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    writeFile(dir / "app.kelpmarrows.test.json", content);
    auto store = openStore(dir.path());
    EXPECT_TRUE(store->keys().empty());
    ASSERT_TRUE(store->setBoolean("unlock.enabled", true).has_value());
    const auto entries = test::folderEntries(dir.path());
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(std::filesystem::file_size(dir.path() / entries[0]), content.size());
    EXPECT_EQ(openStore(dir.path())->boolean("unlock.enabled"), true);
  }
}

TEST(DefaultsStore, AFailedWriteIsReportedAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  // A folder where the domain's file should be: the rename cannot replace it.
  std::filesystem::create_directories(dir / "app.kelpmarrows.test.json");
  auto store = openStore(dir.path());
  auto result = store->setBoolean("unlock.enabled", true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), DefaultsError::cannotWrite);
  EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"app.kelpmarrows.test.json"});
}

TEST(DefaultsStore, AFailedWriteLeavesEveryValueAsLastSaved) {
  test::TempDir dir;
  auto store = openStore(dir.path());
  ASSERT_TRUE(store->setInteger("count", 1).has_value());
  ASSERT_TRUE(store->setString("name", "kept").has_value());
  // From here on every write fails: a folder takes the domain file's place.
  std::filesystem::remove(store->filePath());
  std::filesystem::create_directories(store->filePath());
  struct Case {
    const char* name;
    std::function<std::expected<void, DefaultsError>()> change;
  };
  const std::vector<Case> cases = {
      {"set a new value", [&] { return store->setInteger("count", 2); }},
      {"set a new key", [&] { return store->setBoolean("fresh", true); }},
      {"remove", [&] { return store->remove("name"); }},
      {"apply",
       [&] {
         return store->apply({{"count", DefaultsValue::integer(3)}, {"name", std::nullopt}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = c.change();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), DefaultsError::cannotWrite);
    EXPECT_EQ(store->integer("count"), 1);
    EXPECT_EQ(store->string("name"), "kept");
    EXPECT_FALSE(store->contains("fresh"));
    EXPECT_EQ(store->keys(), (std::vector<std::string>{"count", "name"}));
  }
}

TEST(DefaultsStore, AFileWhereTheFolderShouldBeIsReported) {
  test::TempDir dir;
  writeFile(dir / "kelpmarrows", "");
  auto store = openStore(dir / "kelpmarrows");
  auto result = store->setBoolean("k", true);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), DefaultsError::cannotCreateFolder);
}

TEST(DefaultsStore, DomainsThatAreNotPlainFileNamesAreRefused) {
  test::TempDir dir;
  for (const std::string& domain :
       std::vector<std::string>{"", ".", "..", "../escape", "a/b", std::string("nul\0x", 5), "line\nbreak"}) {
    auto store = FileDefaultsStore::open(domain, dir.path());
    ASSERT_FALSE(store.has_value()) << domain;
    EXPECT_EQ(store.error(), DefaultsError::invalidDomain);
  }
  EXPECT_TRUE(FileDefaultsStore::open("app.kelpmarrows.dock", dir.path()).has_value());
}

TEST(DefaultsStore, FolderFollowsXdgConfigHome) {
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = oldXdg ? oldXdg : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";

  ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(defaultsFolder(), std::filesystem::path("/somewhere/config/kelpmarrows"));
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  EXPECT_EQ(defaultsFolder(), std::filesystem::path("/home/someone/.config/kelpmarrows"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(defaultsFolder(), std::filesystem::path("/home/someone/.config/kelpmarrows"));

  if (oldXdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  if (oldHome)
    ::setenv("HOME", savedHome.c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST(DefaultsStore, ReloadSeesAnotherWritersChanges) {
  test::TempDir dir;
  auto reader = openStore(dir.path());
  auto writer = openStore(dir.path());
  writer->setInteger("count", 3);
  EXPECT_EQ(reader->integer("count"), std::nullopt);
  reader->reload();
  EXPECT_EQ(reader->integer("count"), 3);
}

TEST(DefaultsStore, EncodingKeepsIntegersAndDoublesApartInTheText) {
  std::map<std::string, DefaultsValue, std::less<>> values{{"i", DefaultsValue::integer(5)},
                                                           {"r", DefaultsValue::real(5.0)}};
  auto decoded = decodeDefaults(encodeDefaults(values));
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, values);
  EXPECT_EQ(decodeDefaults("[1, 2]"), std::nullopt);
  EXPECT_EQ(decodeDefaults(""), std::nullopt);
}

TEST(DefaultsStore, ApplySetsAndRemovesTogether) {
  test::TempDir dir;
  auto store = openStore(dir.path());
  store->setString("gone", "x");
  store->setInteger("kept", 1);
  InMemoryDefaultsStore memory;
  memory.setString("gone", "x");
  memory.setInteger("kept", 1);
  const DefaultsStore::Changes changes{{"gone", std::nullopt},
                                       {"new", DefaultsValue::boolean(true)},
                                       {"kept", DefaultsValue::integer(2)},
                                       {"never there", std::nullopt}};
  for (DefaultsStore* s : std::vector<DefaultsStore*>{store.get(), &memory}) {
    ASSERT_TRUE(s->apply(changes).has_value());
    EXPECT_EQ(s->keys(), (std::vector<std::string>{"kept", "new"}));
    EXPECT_EQ(s->integer("kept"), 2);
  }
  auto reopened = openStore(dir.path());
  EXPECT_EQ(reopened->keys(), (std::vector<std::string>{"kept", "new"}));
  EXPECT_EQ(reopened->boolean("new"), true);
}

}  // namespace
}  // namespace quorvale
