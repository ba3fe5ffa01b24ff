#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

#include "QuorvaleKit/content/SharedShelf.h"
#include "QuorvaleKit/foundation/CanonicalJson.h"
#include "QuorvaleKit/foundation/Utf8.h"
#include "QuorvaleKit/system/linux/SysfsText.h"
#include "tests/kit/content/ContentTestSupport.h"
#include "tests/support/FileTestSupport.h"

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

Bytes bookmarkFor(const std::string& path) {
  return ShelfBookmark{path, 1, 2, "v", std::nullopt, std::nullopt}.bytes();
}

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
  const ShelfBookmark full{"/a", 1, 2, "v", 4'000'000'000U, 1'797'290'433'454'956'631};
  EXPECT_EQ(ShelfBookmark::read(full.bytes()), full);
  const auto older = ShelfBookmark::read(ShelfBookmark{"/a", 1, 2, "v", std::nullopt, std::nullopt}.bytes());
  ASSERT_TRUE(older);
  EXPECT_FALSE(older->generation || older->born);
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

// File names on Linux are bytes, not text. A shelf item for such a file is stored with its exact name and
// path, and so is everything put on the shelf with it.
TEST(SharedShelf, FileNamesThatAreNotUtf8AreKeptExactly) {
  test::DocumentsFolder folder;
  test::TempDir dir;
  const std::vector<std::string> names{"caf\xE9.txt", "\xFF\xFE", "half\xE2\x82.md", "ok-\xE2\x82\xAC.txt"};
  std::vector<Item> items;
  for (const auto& name : names) {
    std::ofstream(dir / name) << "x";
    auto made = Item::make(dir / name, true, 7);
    ASSERT_TRUE(made) << name;
    EXPECT_EQ(made->path, fs::canonical(dir / name).string());
    EXPECT_EQ(SharedShelf::bookmarkPath(made->bookmark), made->path) << name;
    items.push_back(*made);
  }
  SharedDocument<SharedShelf> doc(SharedShelf::documentName, SharedShelf{}, nullptr);
  const auto result = doc.update([&](SharedShelf& s) { s.add(items); });
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(doc.value().items.size(), names.size());

  // Another application reads the file: every item, byte for byte, and each is found where it is.
  SharedDocument<SharedShelf> other(SharedShelf::documentName, SharedShelf{}, nullptr);
  ASSERT_EQ(other.value().items.size(), names.size());
  for (const auto& item : items) {
    const auto it = std::find_if(other.value().items.begin(), other.value().items.end(),
                                 [&](const Item& i) { return i.id == item.id; });
    ASSERT_NE(it, other.value().items.end()) << *item.path;
    EXPECT_EQ(*it, item);
    const auto where = SharedShelf::locate(*it);
    EXPECT_EQ(where.kind, SharedShelf::Location::Kind::found);
    EXPECT_EQ(where.path, *item.path);
  }
  // The stored text itself stays valid UTF-8 for applications that read only the text.
  const std::string stored = test::readFileText(doc.url());
  EXPECT_TRUE(isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size())));
}

TEST(SharedShelf, ExactBytesStandOnlyWhileTheyAgreeWithTheText) {
  const std::string exact = "/files/caf\xE9";
  const auto bytesOf = [](const std::string& s) {
    return CanonicalJson::data(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
  };
  struct Case {
    std::string name;
    json stored;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases{
      {"bytes that agree", {{"path", "/files/caf\xEF\xBF\xBD"}, {"pathBytes", bytesOf(exact)}}, exact},
      // A writer that knows only the text renamed the item: its text wins over the stale bytes.
      {"text changed by another writer", {{"path", "/files/other"}, {"pathBytes", bytesOf(exact)}}, "/files/other"},
      {"bytes that are not Base64", {{"path", "/files/a"}, {"pathBytes", "%%%"}}, "/files/a"},
      {"bytes of the wrong type", {{"path", "/files/a"}, {"pathBytes", 5}}, "/files/a"},
      {"bytes without text", {{"pathBytes", bytesOf(exact)}, {"bookmark", ""}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SharedShelf shelf;
    from_json(json{{"items", json::array({c.stored})}}, shelf);
    if (!c.path) {
      EXPECT_TRUE(shelf.items.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(shelf.items.size(), 1u) << c.name;
    EXPECT_EQ(shelf.items[0].path, c.path) << c.name;
  }
}

// An update that cannot reach the file says so, and the document keeps what it had.
TEST(SharedShelf, AFailedUpdateIsReported) {
  using ErrorKind = SharedDocumentError::Kind;
  {
    test::DocumentsFolder folder;
    SharedDocument<SharedShelf> doc(SharedShelf::documentName, SharedShelf{}, nullptr);
    ASSERT_TRUE(doc.update([](SharedShelf& s) { s.add({item(1, "/a")}); }).has_value());
    auto odd = item(2, "/b");
    odd.added = std::numeric_limits<double>::quiet_NaN();  // no JSON number for it
    const auto result = doc.update([&](SharedShelf& s) { s.add({odd}); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::notEncodable);
    EXPECT_FALSE(result.error().message().empty());
    EXPECT_EQ(doc.value().items, std::vector<Item>{item(1, "/a")});
  }
  {
    test::DocumentsFolder folder;
    SharedDocument<SharedShelf> doc(SharedShelf::documentName, SharedShelf{}, nullptr);
    // Something that is not a lock file and cannot be replaced by one.
    fs::create_directories(doc.lockURL() / "inside");
    const auto result = doc.update([](SharedShelf& s) { s.add({item(1, "/a")}); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ErrorKind::notLocked);
    EXPECT_TRUE(doc.value().items.empty());
  }
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

using Kind = SharedShelf::Location::Kind;

TEST(SharedShelfLocation, BootIdentity) {
  test::TempDir proc;
  fs::create_directories(proc / "sys/kernel/random");
  std::ofstream(proc / "stat") << "cpu 1 2\nbtime 1700000000\n";
  std::ofstream(proc / "sys/kernel/random/boot_id") << "6f1f3a8e-0000-4000-8000-000000000001\n";
  const auto boot = SharedShelf::Boot::current(proc.path());
  EXPECT_EQ(boot.time, fromUnixSeconds(1700000000));
  EXPECT_EQ(boot.session, "6f1f3a8e-0000-4000-8000-000000000001");
  // Without btime the time comes from the uptime; without a boot id there is no session.
  fs::remove(proc / "sys/kernel/random/boot_id");
  std::ofstream(proc / "stat") << "cpu 1 2\n";
  std::ofstream(proc / "uptime") << "100.5 20.0\n";
  const auto fallback = SharedShelf::Boot::current(proc.path());
  EXPECT_NEAR(fallback.time, systemNow() - 100.5, 5);
  EXPECT_FALSE(fallback.session);
  EXPECT_TRUE(SharedShelf::Boot::current().session);
  EXPECT_EQ((SharedShelf::Boot{5, std::nullopt}), (SharedShelf::Boot{5, std::nullopt}));
  EXPECT_NE((SharedShelf::Boot{5, std::nullopt}), (SharedShelf::Boot{5, "x"}));
}

TEST(SharedShelfLocation, BootFilesAreNeverWaitedOnNorReadBeyondTheirCap) {
  test::TempDir withBtime, withUptime;
  std::ofstream(withBtime / "stat") << "cpu 1 2\nbtime 1700000000\n";
  std::ofstream(withUptime / "stat") << "cpu 1 2\n";
  fs::create_directories(withBtime / "sys/kernel/random");
  test::expectOutsideFilesRefused({
      {"the kernel's counters", withBtime / "stat",
       [&] { return SharedShelf::Boot::current(withBtime.path()).time == fromUnixSeconds(1700000000); },
       "cpu 1 2\nbtime 1700000000\n", sysfs::kLargestText},
      {"the boot id", withBtime / "sys/kernel/random/boot_id",
       [&] { return SharedShelf::Boot::current(withBtime.path()).session.has_value(); },
       "6f1f3a8e-0000-4000-8000-000000000001\n", sysfs::kLargestText},
      {"the uptime, when the counters have no boot time", withUptime / "uptime",
       [&] { return std::fabs(SharedShelf::Boot::current(withUptime.path()).time - (systemNow() - 100.5)) < 50; },
       "100.5 20.0\n", sysfs::kLargestText},
  });
}

TEST(SharedShelfLocation, Locating) {
  test::TempDir dir;
  const auto file = [&](const std::string& name) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << name;
    return fs::canonical(dir / name).string();
  };
  const std::string stays = file("stays.txt");
  const Bytes staysMark = ShelfBookmark::of(stays)->bytes();
  const std::string renamed = file("old-name.txt");
  const Bytes renamedMark = ShelfBookmark::of(renamed)->bytes();
  // Written before bookmarks kept the inode's generation and birth time.
  const Bytes olderRenamedMark = [&] {
    auto b = *ShelfBookmark::of(renamed);
    b.generation.reset();
    b.born.reset();
    return b.bytes();
  }();
  fs::rename(renamed, dir / "new-name.txt");
  const std::string deleted = file("deleted.txt");
  const Bytes deletedMark = ShelfBookmark::of(deleted)->bytes();
  const std::string trashed = file(".Trash/thrown.txt");
  const std::string pathOnly = file("path-only.txt");
  // Last, so that no file made here afterwards can be given its inode number (that case has its own test).
  fs::remove(deleted);

  struct Case {
    const char* name;
    Item item;
    Kind kind;
    std::string path;
    bool refreshed;
  };
  const std::vector<Case> cases{
      {"nothing to go by", Item{idOf(1), {}, "x", 0, false, std::nullopt}, Kind::gone, "", false},
      {"path only", Item{idOf(1), {}, "x", 0, false, pathOnly}, Kind::found, pathOnly, true},
      {"bookmark still right", Item{idOf(1), staysMark, "x", 0, false, stays}, Kind::found, stays, false},
      {"renamed in its folder", Item{idOf(1), renamedMark, "x", 0, false, renamed}, Kind::found,
       fs::canonical(dir / "new-name.txt").string(), true},
      {"renamed, an older bookmark", Item{idOf(1), olderRenamedMark, "x", 0, false, renamed}, Kind::found,
       fs::canonical(dir / "new-name.txt").string(), true},
      {"bookmark unreadable, path there", Item{idOf(1), Bytes{1, 2, 3}, "x", 0, false, stays}, Kind::found, stays,
       true},
      {"deleted", Item{idOf(1), deletedMark, "x", 0, false, deleted}, Kind::gone, "", false},
      {"in the trash", Item{idOf(1), {}, "x", 0, false, trashed}, Kind::gone, "", false},
      {"volume not mounted", Item{idOf(1), {}, "x", 0, false, "/media/nobody-here/Backup/a.jpg"}, Kind::waiting, "",
       false},
      {"the volume folder itself", Item{idOf(1), {}, "x", 0, false, "/mnt/no-such-volume"}, Kind::waiting, "", false},
      {"volume named by the bookmark", Item{idOf(1), bookmarkFor("/run/media/nobody/Disk/f"), "x", 0, false, {}},
       Kind::waiting, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto where = SharedShelf::locate(c.item);
    EXPECT_EQ(where.kind, c.kind);
    EXPECT_EQ(where.path, c.path);
    EXPECT_EQ(where.refreshed.has_value(), c.refreshed);
    if (where.refreshed) {
      EXPECT_EQ(SharedShelf::bookmarkPath(*where.refreshed), c.path);
    }
  }
}

TEST(SharedShelfLocation, UnmountedVolumeFolderWaits) {
  // Under a made-up root: a plain folder stands for a mount point left behind after unmounting, a link to
  // /proc for a mounted volume (another file system than its parent's).
  test::TempDir root;
  for (const char* folder : {"mnt/Plain", "media/me/Plain", "run/media/me/Plain"})
    fs::create_directories(root / folder);
  for (const char* link : {"mnt/Mounted", "media/me/Mounted", "run/media/me/Mounted"})
    fs::create_directory_symlink("/proc", root / link);
  struct Case {
    const char* recorded;
    Kind kind;
  };
  const Case cases[] = {
      {"/mnt/Plain/a.jpg", Kind::waiting},
      {"/media/me/Plain/a.jpg", Kind::waiting},
      {"/run/media/me/Plain/a.jpg", Kind::waiting},
      {"/mnt/Plain", Kind::waiting},
      {"/mnt/Absent/a.jpg", Kind::waiting},
      {"/mnt/Mounted/no-such-file.jpg", Kind::gone},
      {"/media/me/Mounted/no-such-file.jpg", Kind::gone},
      {"/run/media/me/Mounted/no-such-file.jpg", Kind::gone},
      {"/srv/Plain/a.jpg", Kind::gone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    const Item item{idOf(1), {}, "a.jpg", 0, false, std::string(c.recorded)};
    EXPECT_EQ(SharedShelf::locate(item, root.path()).kind, c.kind);
    EXPECT_EQ(SharedShelf::isOnMissingVolume(item, root.path()), c.kind == Kind::waiting);
  }
}

TEST(SharedShelfLocation, AFileGivenADeletedOnesInodeNumberIsNotIt) {
  test::TempDir dir;
  const fs::path gone = fs::canonical(dir.path()) / "gone.txt";
  std::ofstream(gone) << "old";
  const auto mark = ShelfBookmark::of(gone);
  ASSERT_TRUE(mark);
  if (!mark->generation && !mark->born) GTEST_SKIP() << "this file system keeps neither generations nor birth times";
  fs::remove(gone);
  // The freed number goes to one of the next files made in the folder.
  std::optional<fs::path> heir;
  for (int k = 0; k < 500 && !heir; ++k) {
    const fs::path next = gone.parent_path() / fmt::format("new-{}.txt", k);
    std::ofstream(next) << "new";
    struct stat st {};
    ASSERT_EQ(::stat(next.c_str(), &st), 0);
    if (static_cast<std::uint64_t>(st.st_ino) == mark->inode) heir = next;
  }
  if (!heir) GTEST_SKIP() << "no new file was given the freed inode number";

  EXPECT_EQ(SharedShelf::locate(Item{idOf(1), mark->bytes(), "gone.txt", 0, false, gone.string()}).kind, Kind::gone);
  EXPECT_EQ(SharedShelf::locate(Item{idOf(1), mark->bytes(), "gone.txt", 0, false, std::nullopt}).kind, Kind::gone);

  // Made again under the recorded name, the file there is found, and its bookmark written afresh.
  fs::rename(*heir, gone);
  const auto again = SharedShelf::locate(Item{idOf(1), mark->bytes(), "gone.txt", 0, false, std::nullopt});
  EXPECT_EQ(again.kind, Kind::found);
  EXPECT_EQ(again.path, gone.string());
  ASSERT_TRUE(again.refreshed);
  EXPECT_EQ(ShelfBookmark::read(*again.refreshed), ShelfBookmark::of(gone));
}

// A live session or a container may keep the home on an overlay: renaming a file of its lower layer
// copies the file up, keeping its inode number but not its birth time. The bookmark still follows it.
TEST(SharedShelfLocation, AFileRenamedOnAnOverlayIsFollowed) {
  test::TempDir dir;
  for (const char* folder : {"lower", "upper", "work", "merged"}) fs::create_directories(dir / folder);
  std::ofstream(dir / "lower" / "report.txt") << "x";
  const std::string options = fmt::format("lowerdir={},upperdir={},workdir={}", (dir / "lower").string(),
                                          (dir / "upper").string(), (dir / "work").string());
  if (::mount("overlay", (dir / "merged").c_str(), "overlay", 0, options.c_str()) != 0)
    GTEST_SKIP() << "no overlay can be mounted here: " << std::strerror(errno);
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{dir / "merged"};
  const fs::path merged = fs::canonical(dir / "merged");
  const auto mark = ShelfBookmark::of(merged / "report.txt");
  ASSERT_TRUE(mark);
  fs::rename(merged / "report.txt", merged / "renamed.txt");
  const auto where =
      SharedShelf::locate(Item{idOf(1), mark->bytes(), "report.txt", 0, false, (merged / "report.txt").string()});
  EXPECT_EQ(where.kind, Kind::found);
  EXPECT_EQ(where.path, (merged / "renamed.txt").string());
}

TEST(SharedShelfLocation, DeniedAccessIsUnseen) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold back root";
  test::TempDir dir;
  fs::create_directories(dir / "locked");
  std::ofstream(dir / "locked" / "secret.txt") << "x";
  const Bytes mark = ShelfBookmark::of(dir / "locked" / "secret.txt")->bytes();
  fs::permissions(dir / "locked", fs::perms::none);
  const auto where = SharedShelf::locate(Item{idOf(1), mark, "secret.txt", 0, false, std::nullopt});
  fs::permissions(dir / "locked", fs::perms::owner_all);
  EXPECT_EQ(where.kind, Kind::unseen);
}

TEST(SharedShelfLocation, TrashFolders) {
  ::setenv("XDG_DATA_HOME", "/home/u/.local/share", 1);
  const std::vector<std::pair<std::string, bool>> cases{{"/home/u/.Trash/a", true},
                                                        {"/media/u/Disk/.Trashes/501/a", true},
                                                        {"/media/u/Disk/.Trash-1000/files/a", true},
                                                        {"/home/u/.local/share/Trash/files/a", true},
                                                        {"/home/u/Trash/a", false},
                                                        {"/home/u/.Trashy/a", false},
                                                        {"/home/u/.local/share/Trashcan/a", false}};
  for (const auto& [path, trashed] : cases) EXPECT_EQ(SharedShelf::isInTrash(path), trashed) << path;
}

}  // namespace
}  // namespace quorvale

namespace quorvale {
namespace {

using Boot = SharedShelf::Boot;

TEST(SharedShelfReconciliation, EarlierShelves) {
  const Bytes withPath = bookmarkFor("/home/u/report.pdf");
  const Bytes opaque{9, 9, 9};
  const json entries = json::array({
      {{"bookmark", CanonicalJson::base64(withPath)}, {"name", "stored name"}, {"made", true}, {"scoped", true}},
      {{"bookmark", CanonicalJson::base64(opaque)},
       {"id", idOf(7).string()},
       {"name", "Opaque"},
       {"added", 50},
       {"made", "yes"},
       {"scoped", true}},
      {{"bookmark", ""}, {"name", "empty bookmark"}},
      {{"name", "no bookmark"}},
      {{"bookmark", CanonicalJson::base64(opaque)}, {"id", idOf(7).string()}, {"scoped", true}},
      5,
  });
  const auto items = SharedShelf::earlierItems(entries.dump(), 1000);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0],
            (Item{SharedShelf::stableID(withPath), withPath, "report.pdf", 1000, true, "/home/u/report.pdf"}));
  EXPECT_EQ(items[1], (Item{idOf(7), opaque, "Opaque", 50, false, std::nullopt}));
  EXPECT_EQ(items[2].added, 998);
  EXPECT_EQ(items[2].name, "");
  const auto scoped = SharedShelf::earlierScopedBookmarks(entries.dump());
  EXPECT_EQ(scoped.size(), 2u);
  EXPECT_EQ(scoped.at(idOf(7)), opaque);
  EXPECT_TRUE(SharedShelf::earlierItems("not json", 1).empty());
  EXPECT_TRUE(SharedShelf::earlierItems("{}", 1).empty());
}

TEST(SharedShelfReconciliation, MergingOncePerSource) {
  SharedShelf shelf;
  shelf.items = {item(1, "/a")};
  const auto kept = shelf.mergeEarlier({item(2, "/b"), item(3, "/a"), item(4, "/b")}, false, SharedShelf::Source::dock);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(shelf.items.back().id, idOf(2));
  EXPECT_FALSE(shelf.keepsAfterRestart);
  EXPECT_TRUE(shelf.mergeEarlier({item(5, "/c")}, true, SharedShelf::Source::dock).empty());
  EXPECT_FALSE(shelf.keepsAfterRestart);
  EXPECT_TRUE(shelf.mergeEarlier({}, std::nullopt, SharedShelf::Source::island).empty());
  EXPECT_EQ(shelf.merged, (std::vector<std::string>{"dock", "island"}));
}

TEST(SharedShelfReconciliation, RestartRule) {
  struct Case {
    const char* name;
    std::optional<TimePoint> recordedTime;
    std::optional<std::string> recordedSession;
    Boot boot;
    bool emptied;
  };
  const std::vector<Case> cases{
      {"never recorded", std::nullopt, std::nullopt, {1000, "s1"}, false},
      {"sessions differ, times equal", 1000, "s1", {1000, "s2"}, true},
      {"sessions equal, hours apart", 1000, "s1", {20000, "s1"}, false},
      {"no sessions, 60 s apart", 1000, std::nullopt, {1060, std::nullopt}, false},
      {"no sessions, 61 s apart", 1000, std::nullopt, {1061, std::nullopt}, true},
      {"one session missing, times close", 1000, std::nullopt, {1010, "s1"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SharedShelf shelf;
    shelf.items = {item(1, "/a")};
    shelf.keepsAfterRestart = false;
    shelf.bootTime = c.recordedTime;
    shelf.bootSession = c.recordedSession;
    EXPECT_EQ(shelf.noteBoot(c.boot), c.emptied);
    EXPECT_EQ(shelf.items.empty(), c.emptied);
    auto kept = shelf;
    kept.items = {item(1, "/a")};
    kept.keepsAfterRestart = true;
    kept.bootTime = c.recordedTime;
    kept.bootSession = c.recordedSession;
    EXPECT_FALSE(kept.noteBoot(c.boot));
    EXPECT_EQ(kept.items.size(), 1u);
  }
}

TEST(SharedShelfReconciliation, PreparingTheDocument) {
  test::DocumentsFolder folder;
  SharedDocument<SharedShelf> doc(SharedShelf::documentName, SharedShelf{}, nullptr);
  int loads = 0;
  const auto loader = [&]() -> std::optional<SharedShelf::Earlier> {
    ++loads;
    return SharedShelf::Earlier{{item(1, "/a"), item(2, "/b")}, false};
  };
  const Boot first{1000, "boot-1"};
  EXPECT_EQ(prepareShelf(doc, SharedShelf::Source::dock, first, loader).size(), 2u);
  EXPECT_EQ(doc.value().items.size(), 2u);
  EXPECT_EQ(doc.value().bootSession, "boot-1");
  const auto revision = doc.revision();
  EXPECT_TRUE(prepareShelf(doc, SharedShelf::Source::dock, first, loader).empty());
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(doc.revision(), revision);  // nothing changed, nothing written
  // After a reboot the shelf that does not keep its items is emptied once.
  const Boot second{5000, "boot-2"};
  prepareShelf(doc, SharedShelf::Source::dock, second, loader);
  EXPECT_TRUE(doc.value().items.empty());
  EXPECT_EQ(doc.value().bootSession, "boot-2");
  doc.update([](SharedShelf& s) { s.add({item(3, "/c")}); });
  prepareShelf(doc, SharedShelf::Source::dock, second, loader);
  EXPECT_EQ(doc.value().items.size(), 1u);
  // A loader that finds nothing leaves its source unmerged.
  prepareShelf(doc, SharedShelf::Source::island, second, [] { return std::optional<SharedShelf::Earlier>(); });
  EXPECT_EQ(doc.value().merged, std::vector<std::string>{"dock"});
}

// The search for a file renamed within its folder looks at a bounded number of entries, found or not,
// so a folder of hundreds of thousands of files costs no more than the limit's lstat calls.
TEST(SharedShelf, TheSearchForARenamedFileLooksAtABoundedNumberOfEntries) {
  test::TempDir folder;
  for (int i = 0; i < 30; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
  int asked = 0;
  const auto never = [&](const fs::path&) {
    ++asked;
    return false;
  };
  struct Case {
    std::size_t limit;
    std::size_t examined;
  };
  for (const auto& c : {Case{10, 10}, Case{30, 30}, Case{1000, 30}, Case{0, 0}}) {
    asked = 0;
    const auto search = SharedShelf::searchFolder(folder.path(), c.limit, never);
    EXPECT_FALSE(search.found) << c.limit;
    EXPECT_EQ(search.examined, c.examined) << c.limit;
    EXPECT_EQ(asked, static_cast<int>(c.examined)) << c.limit;
  }
  const auto found =
      SharedShelf::searchFolder(folder.path(), 1000, [](const fs::path& entry) { return entry.filename() == "f7"; });
  ASSERT_TRUE(found.found);
  EXPECT_EQ(*found.found, folder / "f7");
  EXPECT_LE(found.examined, 30U);
  EXPECT_FALSE(SharedShelf::searchFolder(folder / "missing", 1000, never).found);
  EXPECT_GT(SharedShelf::renameSearchLimit, 1000U);
  EXPECT_LT(SharedShelf::renameSearchLimit, 200000U) << "the limit must bound a huge folder";
}

}  // namespace
}  // namespace quorvale
