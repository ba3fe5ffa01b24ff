#pragma once
// The shelf widgets' shared list of files. Each item keeps a bookmark of its file (path, device, inode and the
// volume's identity in a small versioned byte format of our own) and its last known path, so the file can be
// found again after it moved. A shelf that does not keep its items is emptied once after a new boot.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/content/SharedCountdowns.h"
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleKit/shared/SharedDocument.h"

namespace quorvale {

using Bytes = std::vector<std::uint8_t>;

// What a bookmark records of a file.
struct ShelfBookmark {
  static constexpr std::uint8_t formatVersion = 1;

  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string volume;  // the file system's identity as statfs gives it
  // A freed inode number is soon given to a new file in the same folder. These tell that file from the
  // recorded one, each when the file system keeps it: the inode's generation and the birth time (ns).
  std::optional<std::uint32_t> generation;
  std::optional<std::int64_t> born;

  // The bookmark of an existing file (symbolic links resolved); none when it cannot be looked at.
  static std::optional<ShelfBookmark> of(const std::filesystem::path& file);
  Bytes bytes() const;
  // None for bytes that are not a bookmark of a known format version.
  static std::optional<ShelfBookmark> read(std::span<const std::uint8_t> bytes);

  friend bool operator==(const ShelfBookmark&, const ShelfBookmark&) = default;
};

struct SharedShelf {
  static constexpr const char* documentName = "shelf";
  static constexpr std::int64_t currentVersion = 1;

  struct Item {
    Uuid id;
    Bytes bookmark;
    std::string name;
    TimePoint added = kDistantPast;
    bool made = false;
    std::optional<std::string> path;

    // An item for an existing file, with a new random id; none when the file cannot be bookmarked.
    static std::optional<Item> make(const std::filesystem::path& file, bool made, TimePoint added);
    // The path, else the id's text: two items with one key are the same file.
    std::string dedupeKey() const { return path ? *path : id.string(); }

    friend bool operator==(const Item&, const Item&) = default;
  };

  struct Patch {
    struct Found {
      Bytes lookedAt;
      std::optional<Bytes> bookmark;
      std::string name;
      std::string path;
      friend bool operator==(const Found&, const Found&) = default;
    };
    std::map<Uuid, Bytes> gone;
    std::map<Uuid, Found> found;
    bool isEmpty() const { return gone.empty() && found.empty(); }
    friend bool operator==(const Patch&, const Patch&) = default;
  };

  // The running boot: its time and the kernel's boot id.
  struct Boot {
    TimePoint time = 0;
    std::optional<std::string> session;
    // From "btime" of /proc/stat (else now minus the uptime) and /proc/sys/kernel/random/boot_id.
    static Boot current(const std::filesystem::path& proc = "/proc");
    friend bool operator==(const Boot&, const Boot&) = default;
  };

  // Where an item is now: found (with a fresh bookmark when the old one no longer named it), waiting for its
  // volume to be mounted, unseen (access denied) or gone.
  struct Location {
    enum class Kind { found, waiting, unseen, gone };
    Kind kind = Kind::gone;
    std::string path;
    std::optional<Bytes> refreshed;
    friend bool operator==(const Location&, const Location&) = default;
  };
  // Blocking file-system calls; never mounts anything and never changes the item. Volume folders are looked up
  // under root.
  static Location locate(const Item& item, const std::filesystem::path& root = "/");
  // A file renamed within its folder is looked for among this many of the folder's entries at most, so
  // a folder of hundreds of thousands costs a bounded time (each entry is one lstat).
  static constexpr std::size_t renameSearchLimit = 20000;
  struct FolderSearch {
    std::optional<std::filesystem::path> found;
    std::size_t examined = 0;
  };
  // The first entry of `folder` that `matches`, looking at `limit` entries at most.
  static FolderSearch searchFolder(const std::filesystem::path& folder, std::size_t limit,
                                   const std::function<bool(const std::filesystem::path&)>& matches);
  // Inside a trash folder (".Trash", ".Trashes", ".Trash-<uid>" or the user's own Trash).
  static bool isInTrash(const std::filesystem::path& file);
  // Recorded on a removable volume (/media/<user>/<volume>, /run/media/<user>/<volume>, /mnt/<volume>) whose
  // folder, looked up under root, does not exist now or is not a mount point (same device as its parent).
  static bool isOnMissingVolume(const Item& item, const std::filesystem::path& root = "/");
  static bool isPermissionDenied(int error) { return error == EPERM || error == EACCES; }

  // Earlier shelves of the older applications, merged once per source.
  struct Source {
    static constexpr const char* dock = "dock";
    static constexpr const char* island = "island";
  };
  struct Earlier {
    std::vector<Item> items;
    std::optional<bool> keepsAfterRestart;
  };
  struct EarlierEntry {
    std::optional<Uuid> id;
    Bytes bookmark;
    std::optional<std::string> name;
    std::optional<bool> made;
    std::optional<TimePoint> added;
    std::optional<bool> scoped;
  };
  static constexpr Duration restartTolerance = 60;

  // The entries of an earlier shelf's JSON list; one without a bookmark is skipped.
  static std::vector<EarlierEntry> earlierEntries(std::string_view bytes);
  static std::vector<Item> earlierItems(std::string_view bytes, TimePoint now);
  static std::map<Uuid, Bytes> earlierScopedBookmarks(std::string_view bytes);
  // Appends the earlier items not yet on the shelf, once per source; the items merged.
  std::vector<Item> mergeEarlier(const std::vector<Item>& earlier, std::optional<bool> keepsAfterRestart,
                                 const std::string& source);
  // Records a new boot, emptying a shelf that does not keep its items; true when it was emptied.
  bool noteBoot(const Boot& boot, Duration tolerance = restartTolerance);

  std::int64_t version = currentVersion;
  std::vector<Item> items;
  bool keepsAfterRestart = true;
  std::optional<TimePoint> bootTime;
  std::optional<std::string> bootSession;
  std::vector<std::string> merged;

  // Resolved (links followed where the file exists), without "." and "..".
  static std::string path(const std::filesystem::path& file);
  static Uuid stableID(std::span<const std::uint8_t> bytes);
  // The path a bookmark records, without looking at the disk.
  static std::optional<std::string> bookmarkPath(std::span<const std::uint8_t> bytes);

  // Puts the items not yet on the shelf (by dedupe key) in front and returns them.
  std::vector<Item> add(const std::vector<Item>& newItems);
  void remove(const std::set<Uuid>& ids);
  // Removes gone items and refreshes found ones, each only while its bookmark is still the one looked at.
  void apply(const Patch& patch);
  std::set<std::string> knownPaths() const;
  // The earlier shelf's made items that nothing in the later shelf refers to (by id, path or bookmark path).
  static std::vector<Item> droppedMadeItems(const SharedShelf& earlier, const SharedShelf& later);

  friend bool operator==(const SharedShelf&, const SharedShelf&) = default;
};

// Merges the source's earlier shelf (its loader called only while the source is unmerged) and applies the
// restart rule, in one locked update of the document; the items merged.
std::vector<SharedShelf::Item> prepareShelf(SharedDocument<SharedShelf>& document, const std::string& source,
                                            const SharedShelf::Boot& boot,
                                            const std::function<std::optional<SharedShelf::Earlier>()>& earlier);

void to_json(nlohmann::json& j, const SharedShelf::Item& item);
void to_json(nlohmann::json& j, const SharedShelf& shelf);
// Lenient: an item with neither bookmark nor path is skipped; only a value that is not an object fails.
void from_json(const nlohmann::json& j, SharedShelf& shelf);

}  // namespace quorvale
