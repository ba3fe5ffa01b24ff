#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

#include "QuorvaleKit/content/SharedShelf.h"
#include "QuorvaleKit/foundation/CanonicalJson.h"
#include "tests/kit/content/ContentTestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Item = SharedShelf::Item;

Uuid idOf(int n) {
  std::array<std::uint8_t, 16> b{};
  b[15] = static_cast<std::uint8_t>(n);
  return Uuid(b);
}

Bytes bookmarkFor(const std::string& path) { return ShelfBookmark{path, 1, 2, "v"}.bytes(); }

Item item(int id, std::optional<std::string> path, Bytes bookmark = {}, bool made = false) {
  return Item{idOf(id), std::move(bookmark), path ? fs::path(*path).filename().string() : "", 0, made, path};
}

TEST(SharedShelf, Bookmarks) {
  test::TempDir dir;
  std::ofstream(dir / "file.txt") << "x";
  fs::create_symlink(dir / "file.txt", dir / "link");
  const auto b = ShelfBookmark::of(dir / "link");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->path, fs::canonical(dir / "file.txt").string());
  EXPECT_NE(b->inode, 0u);
  EXPECT_FALSE(b->volume.empty());
  EXPECT_EQ(ShelfBookmark::read(b->bytes()), b);
  EXPECT_EQ(SharedShelf::bookmarkPath(b->bytes()), b->path);
  EXPECT_FALSE(ShelfBookmark::of(dir / "missing"));
  auto otherVersion = b->bytes();
  otherVersion[4] = 2;
  const std::string garbage = "QSBK\x01not json";
  for (const Bytes& bad : {Bytes{}, Bytes{'Q', 'S'}, otherVersion, Bytes(garbage.begin(), garbage.end())})
    EXPECT_FALSE(SharedShelf::bookmarkPath(bad));
  EXPECT_EQ(SharedShelf::bookmarkPath(bookmarkFor("/a/./b/../c")), "/a/c");
}

TEST(SharedShelf, MakingItems) {
  test::TempDir dir;
  fs::create_directories(dir / "real");
  std::ofstream(dir / "real" / "report.pdf") << "x";
  fs::create_symlink(dir / "real", dir / "alias");
  const auto made = Item::make(dir / "alias" / "." / "report.pdf", true, 42);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name, "report.pdf");
  EXPECT_EQ(made->path, fs::canonical(dir / "real" / "report.pdf").string());
  EXPECT_EQ(SharedShelf::bookmarkPath(made->bookmark), made->path);
  EXPECT_TRUE(made->made);
  EXPECT_EQ(made->added, 42);
  EXPECT_FALSE(Item::make(dir / "nothing", false, 0));
  EXPECT_FALSE(Item::make("relative/file", false, 0));
}

TEST(SharedShelf, LenientReading) {
  const Bytes bm = bookmarkFor("/home/u/a.txt");
  const std::string b64 = CanonicalJson::base64(bm);
  struct Case {
    const char* name;
    json item;
    std::optional<Item> read;
  };
  const std::vector<Case> cases{
      {"full",
       json{{"id", idOf(1).string()},
            {"bookmark", b64},
            {"name", "A"},
            {"added", 5},
            {"made", true},
            {"path", "/x/a.txt"},
            {"extra", 1}},
       Item{idOf(1), bm, "A", 5, true, "/x/a.txt"}},
      {"path only, name from it", json{{"path", "/x/dir/"}, {"made", "yes"}},
       Item{SharedShelf::stableID(std::span(reinterpret_cast<const std::uint8_t*>("/x/dir/"), 7)),
            {},
            "dir",
            kDistantPast,
            false,
            "/x/dir/"}},
      {"bookmark only", json{{"bookmark", b64}, {"name", ""}},
       Item{SharedShelf::stableID(bm), bm, "", kDistantPast, false, std::nullopt}},
      {"neither", json{{"id", idOf(2).string()}, {"name", "x"}}, std::nullopt},
      {"empty path counts as none", json{{"path", ""}, {"bookmark", ""}}, std::nullopt},
      {"bookmark not base64", json{{"bookmark", "***"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shelf = json{{"items", {c.item, "stray"}}}.get<SharedShelf>();
    if (!c.read) {
      EXPECT_TRUE(shelf.items.empty());
      continue;
    }
    ASSERT_EQ(shelf.items.size(), 1u);
    EXPECT_EQ(shelf.items[0], *c.read);
    EXPECT_EQ(json(shelf).get<SharedShelf>(), shelf);
  }
  const auto defaults = json::object().get<SharedShelf>();
  EXPECT_TRUE(defaults.keepsAfterRestart);
  EXPECT_EQ(json(defaults),
            (json{{"version", 1}, {"items", json::array()}, {"keepsAfterRestart", true}, {"merged", json::array()}}));
  const auto odd =
      json{{"version", "2"}, {"keepsAfterRestart", false}, {"bootTime", 9}, {"bootSession", 3}, {"merged", {"a", 1}}}
          .get<SharedShelf>();
  EXPECT_FALSE(odd.keepsAfterRestart);
  EXPECT_EQ(odd.bootTime, 9);
  EXPECT_FALSE(odd.bootSession);
  EXPECT_TRUE(odd.merged.empty());
  EXPECT_ANY_THROW((void)json::array().get<SharedShelf>());
}

TEST(SharedShelf, AddingAndRemoving) {
  SharedShelf shelf;
  shelf.items = {item(1, "/a"), item(2, std::nullopt, bookmarkFor("/b"))};
  const auto added = shelf.add({item(3, "/c"), item(4, "/a"), item(5, "/c"), item(6, "/d")});
  ASSERT_EQ(added.size(), 2u);
  std::vector<int> order;
  for (const auto& i : shelf.items) order.push_back(i.id.bytes()[15]);
  EXPECT_EQ(order, (std::vector<int>{3, 6, 1, 2}));
  EXPECT_TRUE(shelf.add({item(7, "/a")}).empty());
  shelf.remove({idOf(6), idOf(99)});
  EXPECT_EQ(shelf.items.size(), 3u);
  EXPECT_EQ(shelf.knownPaths(), (std::set<std::string>{"/a", "/b", "/c"}));
}

TEST(SharedShelf, ApplyingPatches) {
  const Bytes old = bookmarkFor("/old"), changed = bookmarkFor("/changed"), fresh = bookmarkFor("/new");
  SharedShelf shelf;
  shelf.items = {item(1, "/one", old), item(2, "/two", old), item(3, "/three", changed), item(4, "/four", old, true)};
  SharedShelf::Patch patch;
  EXPECT_TRUE(patch.isEmpty());
  patch.gone[idOf(1)] = old;
  patch.gone[idOf(3)] = old;  // its bookmark changed since: it stays
  patch.found[idOf(2)] = {old, fresh, "moved", "/moved"};
  patch.found[idOf(4)] = {changed, std::nullopt, "ignored", "/ignored"};
  patch.found[idOf(9)] = {old, std::nullopt, "absent", "/absent"};
  shelf.apply(patch);
  ASSERT_EQ(shelf.items.size(), 3u);
  EXPECT_EQ(shelf.items[0], (Item{idOf(2), fresh, "moved", 0, false, "/moved"}));
  EXPECT_EQ(shelf.items[1].id, idOf(3));
  EXPECT_EQ(shelf.items[2].name, "four");
}

TEST(SharedShelf, DroppedMadeItems) {
  SharedShelf earlier, later;
  earlier.items = {item(1, "/kept-by-id", {}, true),
                   item(2, "/kept-by-path", {}, true),
                   item(3, std::nullopt, bookmarkFor("/kept-by-bookmark"), true),
                   item(4, "/dropped", {}, true),
                   item(5, "/not-made", {}, false),
                   item(6, std::nullopt, bookmarkFor("/gone"), true)};
  later.items = {item(1, "/elsewhere"), item(10, "/kept-by-path"),
                 item(11, std::nullopt, bookmarkFor("/kept-by-bookmark"))};
  std::vector<int> dropped;
  for (const auto& i : SharedShelf::droppedMadeItems(earlier, later)) dropped.push_back(i.id.bytes()[15]);
  EXPECT_EQ(dropped, (std::vector<int>{4, 6}));
}

// Two processes put files on the shelf at the same time; each item arrives once.
TEST(SharedShelf, TwoWritersThroughTheStore) {
  test::DocumentsFolder folder;
  ASSERT_TRUE(test::updateFromProcesses<SharedShelf>(
      SharedShelf::documentName, SharedShelf{}, 2, 15, [](SharedShelf& s, int p, int i) {
        s.add({Item{Uuid::random(), {}, "f", 0, false, fmt::format("/files/p{}-{}", p, i)},
               Item{Uuid::random(), {}, "shared", 0, false, fmt::format("/files/shared-{}", i)}});
      }));
  SharedDocument<SharedShelf> doc(SharedShelf::documentName, SharedShelf{}, nullptr);
  EXPECT_EQ(doc.value().items.size(), 45u);
  EXPECT_EQ(doc.value().knownPaths().size(), 45u);
}

}  // namespace
}  // namespace quorvale
