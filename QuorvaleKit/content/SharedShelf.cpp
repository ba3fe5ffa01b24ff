#include "QuorvaleKit/content/SharedShelf.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <openssl/sha.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "QuorvaleKit/content/ContentText.h"
#include "QuorvaleKit/foundation/CanonicalJson.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/foundation/Utf8.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[] = {'Q', 'S', 'B', 'K'};

std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A file name may be any bytes, but JSON text is UTF-8: a text that is not valid UTF-8 is written repaired (for
// readers that know only the text) with its exact bytes beside it, as Base64 under "<key>Bytes".
void putText(nlohmann::json& j, const std::string& key, const std::string& text) {
  if (isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))) {
    j[key] = text;
    return;
  }
  j[key] = repairedUtf8(text);
  j[key + "Bytes"] = CanonicalJson::data(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The exact bytes while they still agree with the text (a writer that knows only the text may have replaced
// it), else the text; none when there is no text.
const nlohmann::json* textMember(const nlohmann::json& j, const std::string& key, std::string& text) {
  const auto* t = content::member(j, key.c_str());
  if (!t || !t->is_string()) return nullptr;
  text = t->get<std::string>();
  if (const auto* b = content::member(j, (key + "Bytes").c_str())) {
    if (auto bytes = CanonicalJson::readData(*b)) {
      std::string exact(bytes->begin(), bytes->end());
      if (repairedUtf8(exact) == text) text = std::move(exact);
    }
  }
  return t;
}

std::optional<SharedShelf::Item> readItem(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  SharedShelf::Item item;
  if (const auto* b = content::member(j, "bookmark"))
    if (auto bytes = CanonicalJson::readData(*b)) item.bookmark = std::move(*bytes);
  if (std::string path; textMember(j, "path", path) && !path.empty()) item.path = std::move(path);
  if (item.bookmark.empty() && !item.path) return std::nullopt;
  const auto* id = content::member(j, "id");
  if (auto uuid = id ? content::readUuid(*id) : std::nullopt) {
    item.id = *uuid;
  } else if (!item.bookmark.empty()) {
    item.id = SharedShelf::stableID(item.bookmark);
  } else {
    item.id =
        SharedShelf::stableID(std::span(reinterpret_cast<const std::uint8_t*>(item.path->data()), item.path->size()));
  }
  if (std::string name; textMember(j, "name", name))
    item.name = std::move(name);
  else
    item.name = item.path ? lastComponent(*item.path) : "";
  if (const auto* a = content::member(j, "added")) item.added = CanonicalJson::readDate(*a).value_or(kDistantPast);
  if (const auto* m = content::member(j, "made"); m && m->is_boolean()) item.made = m->get<bool>();
  return item;
}

// The inode's generation and birth time, where the file system keeps them.
struct Lineage {
  std::optional<std::uint32_t> generation;
  std::optional<std::int64_t> born;
};

Lineage lineageOf(const fs::path& file, bool followLink) {
  Lineage lineage;
  struct statx sx {};
  const int noFollow = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::statx(AT_FDCWD, file.c_str(), noFollow | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_BTIME, &sx) != 0) return lineage;
  if (sx.stx_mask & STATX_BTIME)
    lineage.born = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
  // The generation is only asked of files and folders: opening a device has effects of its own.
  const auto generationOf = [](int fd) -> std::optional<std::uint32_t> {
    unsigned int generation = 0;
    if (::ioctl(fd, FS_IOC_GETVERSION, &generation) != 0) return std::nullopt;
    return generation;
  };
  if (S_ISREG(sx.stx_mode)) {
    if (const auto opened = openRegularFile(file, followLink ? LinkPolicy::follow : LinkPolicy::refuse))
      lineage.generation = generationOf(opened->fd());
  } else if (S_ISDIR(sx.stx_mode)) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd >= 0) {
      lineage.generation = generationOf(fd);
      ::close(fd);
    }
  }
  return lineage;
}

// Whether a file with the bookmark's device and inode is the recorded file, not a later one that was
// given its freed inode number. Only what both sides know is compared.
bool sameLineage(const ShelfBookmark& b, const fs::path& file, bool followLink) {
  if (!b.generation && !b.born) return true;
  const Lineage found = lineageOf(file, followLink);
  if (b.generation && found.generation && *b.generation != *found.generation) return false;
  if (b.born && found.born && *b.born != *found.born) return false;
  return true;
}

}  // namespace

std::optional<ShelfBookmark> ShelfBookmark::of(const fs::path& file) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(file, ec);
  if (ec) return std::nullopt;
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return std::nullopt;
  struct statfs sf {};
  std::string volume;
  bool overlay = false;
  if (::statfs(resolved.c_str(), &sf) == 0) {
    int parts[2];
    static_assert(sizeof parts == sizeof sf.f_fsid);
    std::memcpy(parts, &sf.f_fsid, sizeof parts);
    volume = fmt::format("{:08x}{:08x}-{:x}", static_cast<unsigned>(parts[0]), static_cast<unsigned>(parts[1]),
                         static_cast<unsigned long>(sf.f_type));
    overlay = sf.f_type == OVERLAYFS_SUPER_MAGIC;
  }
  // An overlay keeps a renamed file's inode number but copies it up, with a new birth time.
  const Lineage lineage = overlay ? Lineage{} : lineageOf(resolved, true);
  return ShelfBookmark{resolved.string(),
                       static_cast<std::uint64_t>(st.st_dev),
                       static_cast<std::uint64_t>(st.st_ino),
                       volume,
                       lineage.generation,
                       lineage.born};
}

Bytes ShelfBookmark::bytes() const {
  nlohmann::json body{{"device", device}, {"inode", inode}, {"volume", volume}};
  if (generation) body["generation"] = *generation;
  if (born) body["born"] = *born;
  putText(body, "path", path);
  const std::string text = CanonicalJson::write(body).value_or("{}");
  Bytes out(std::begin(kMagic), std::end(kMagic));
  out.push_back(formatVersion);
  out.insert(out.end(), text.begin(), text.end());
  return out;
}

std::optional<ShelfBookmark> ShelfBookmark::read(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 5 || !std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin()) || bytes[4] != formatVersion)
    return std::nullopt;
  auto body = parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data() + 5), bytes.size() - 5));
  if (!body || !body->is_object()) return std::nullopt;
  ShelfBookmark b;
  if (!textMember(*body, "path", b.path) || b.path.empty()) return std::nullopt;
  if (const auto* d = content::member(*body, "device"); d && d->is_number_unsigned())
    b.device = d->get<std::uint64_t>();
  if (const auto* i = content::member(*body, "inode"); i && i->is_number_unsigned()) b.inode = i->get<std::uint64_t>();
  if (const auto* v = content::member(*body, "volume"); v && v->is_string()) b.volume = v->get<std::string>();
  if (const auto* g = content::member(*body, "generation");
      g && g->is_number_unsigned() && g->get<std::uint64_t>() <= UINT32_MAX)
    b.generation = static_cast<std::uint32_t>(g->get<std::uint64_t>());
  if (const auto* t = content::member(*body, "born"); t && t->is_number_integer()) b.born = t->get<std::int64_t>();
  return b;
}

SharedShelf::Boot SharedShelf::Boot::current(const fs::path& proc) {
  Boot boot;
  std::istringstream stat(sysfs::readText(proc / "stat").value_or(std::string()));
  std::string line;
  std::optional<TimePoint> btime;
  while (std::getline(stat, line))
    if (line.starts_with("btime ")) {
      try {
        const long long seconds = std::stoll(line.substr(6));
        if (seconds > 0) btime = fromUnixSeconds(static_cast<double>(seconds));
      } catch (const std::exception&) {
      }
    }
  if (!btime) {
    double uptime = 0;
    std::istringstream(sysfs::readText(proc / "uptime").value_or(std::string())) >> uptime;
    btime = systemNow() - uptime;
  }
  boot.time = *btime;
  const auto id = sysfs::readLine(proc / "sys/kernel/random/boot_id");
  if (id && !id->empty()) boot.session = *id;
  return boot;
}

bool SharedShelf::isInTrash(const fs::path& file) {
  for (const auto& part : file) {
    const std::string name = part.string();
    if (name == ".Trash" || name == ".Trashes" || name.starts_with(".Trash-")) return true;
  }
  const fs::path userTrash = UserFolders::dataHome() / "Trash";
  const auto [end, unused] = std::mismatch(userTrash.begin(), userTrash.end(), file.begin(), file.end());
  (void)unused;
  return end == userTrash.end();
}

bool SharedShelf::isOnMissingVolume(const Item& item, const fs::path& root) {
  std::optional<std::string> recorded = item.path;
  if (!recorded) recorded = bookmarkPath(item.bookmark);
  if (!recorded) return false;
  const fs::path path(*recorded);
  std::vector<std::string> parts;
  for (const auto& p : path) parts.push_back(p.string());
  std::size_t depth = 0;
  if (recorded->starts_with("/media/"))
    depth = 4;
  else if (recorded->starts_with("/run/media/"))
    depth = 5;
  else if (recorded->starts_with("/mnt/"))
    depth = 3;
  if (depth == 0 || parts.size() < depth) return false;
  fs::path volume = root;
  for (std::size_t i = 1; i < depth; ++i) volume /= parts[i];
  struct stat own {};
  if (::stat(volume.c_str(), &own) != 0) return true;
  // Mount-point folders usually outlive the mount: a folder on its parent's file system is no volume now.
  struct stat parent {};
  if (::stat(volume.parent_path().c_str(), &parent) != 0) return false;
  return own.st_dev == parent.st_dev;
}

namespace {

// The recorded file, or the same file (device and inode) renamed within its recorded folder.
struct Resolved {
  std::optional<std::string> path;
  bool stale = false;
  int error = 0;
};

Resolved resolveBookmark(const ShelfBookmark& b) {
  struct stat st {};
  if (::stat(b.path.c_str(), &st) == 0) {
    const bool same = static_cast<std::uint64_t>(st.st_dev) == b.device &&
                      static_cast<std::uint64_t>(st.st_ino) == b.inode && sameLineage(b, b.path, true);
    return {b.path, !same, 0};
  }
  const int error = errno;
  const auto search = SharedShelf::searchFolder(
      fs::path(b.path).parent_path(), SharedShelf::renameSearchLimit, [&](const fs::path& entry) {
        struct stat info {};
        return ::lstat(entry.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_dev) == b.device &&
               static_cast<std::uint64_t>(info.st_ino) == b.inode && sameLineage(b, entry, false);
      });
  if (search.found) return {search.found->string(), true, 0};
  return {std::nullopt, false, error};
}

}  // namespace

SharedShelf::FolderSearch SharedShelf::searchFolder(const fs::path& folder, std::size_t limit,
                                                    const std::function<bool(const fs::path&)>& matches) {
  FolderSearch search;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator() && search.examined < limit; it.increment(ec)) {
    ++search.examined;
    if (matches(it->path())) {
      search.found = it->path();
      break;
    }
  }
  return search;
}

SharedShelf::Location SharedShelf::locate(const Item& item, const fs::path& root) {
  using Kind = Location::Kind;
  std::optional<std::string> url;
  bool stale = false;
  int lookupError = 0;
  if (!item.bookmark.empty()) {
    if (auto b = ShelfBookmark::read(item.bookmark)) {
      const Resolved r = resolveBookmark(*b);
      url = r.path;
      stale = r.stale;
      lookupError = r.error;
    } else {
      lookupError = EINVAL;
    }
  }
  std::error_code ec;
  if (!url && item.path && fs::exists(*item.path, ec)) {
    url = *item.path;
    stale = true;
  }
  if (!url) {
    if (isOnMissingVolume(item, root)) return {Kind::waiting, {}, {}};
    if (isPermissionDenied(lookupError)) return {Kind::unseen, {}, {}};
    return {Kind::gone, {}, {}};
  }
  if (isInTrash(*url)) return {Kind::gone, {}, {}};
  struct stat st {};
  if (::stat(url->c_str(), &st) != 0) {
    const int error = errno;
    if (isOnMissingVolume(item, root)) return {Kind::waiting, {}, {}};
    if (isPermissionDenied(error)) return {Kind::unseen, {}, {}};
    return {Kind::gone, {}, {}};
  }
  if (!stale) return {Kind::found, *url, std::nullopt};
  auto fresh = ShelfBookmark::of(*url);
  return {Kind::found, *url, fresh ? std::optional<Bytes>(fresh->bytes()) : std::nullopt};
}

std::optional<SharedShelf::Item> SharedShelf::Item::make(const fs::path& file, bool made, TimePoint added) {
  if (!file.is_absolute()) return std::nullopt;
  auto bookmark = ShelfBookmark::of(file);
  if (!bookmark) return std::nullopt;
  return Item{Uuid::random(), bookmark->bytes(), lastComponent(file.string()), added, made, SharedShelf::path(file)};
}

std::string SharedShelf::path(const fs::path& file) {
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(file, ec);
  return (ec ? file.lexically_normal() : resolved).string();
}

Uuid SharedShelf::stableID(std::span<const std::uint8_t> bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  ::SHA256(bytes.data(), bytes.size(), digest);
  std::array<std::uint8_t, 16> b{};
  std::copy(digest, digest + 16, b.begin());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x50);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

std::optional<std::string> SharedShelf::bookmarkPath(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  auto b = ShelfBookmark::read(bytes);
  if (!b) return std::nullopt;
  return fs::path(b->path).lexically_normal().string();
}

std::vector<SharedShelf::Item> SharedShelf::add(const std::vector<Item>& newItems) {
  std::set<std::string> keys;
  for (const auto& i : items) keys.insert(i.dedupeKey());
  std::vector<Item> kept;
  for (const auto& i : newItems)
    if (keys.insert(i.dedupeKey()).second) kept.push_back(i);
  items.insert(items.begin(), kept.begin(), kept.end());
  return kept;
}

void SharedShelf::remove(const std::set<Uuid>& ids) {
  std::erase_if(items, [&](const Item& i) { return ids.contains(i.id); });
}

void SharedShelf::apply(const Patch& patch) {
  if (patch.isEmpty()) return;
  std::erase_if(items, [&](const Item& i) {
    const auto g = patch.gone.find(i.id);
    return g != patch.gone.end() && g->second == i.bookmark;
  });
  for (auto& i : items) {
    const auto f = patch.found.find(i.id);
    if (f == patch.found.end() || f->second.lookedAt != i.bookmark) continue;
    if (f->second.bookmark) i.bookmark = *f->second.bookmark;
    i.name = f->second.name;
    i.path = f->second.path;
  }
}

std::set<std::string> SharedShelf::knownPaths() const {
  std::set<std::string> out;
  for (const auto& i : items) {
    if (i.path) out.insert(*i.path);
    if (auto p = bookmarkPath(i.bookmark)) out.insert(*p);
  }
  return out;
}

std::vector<SharedShelf::Item> SharedShelf::droppedMadeItems(const SharedShelf& earlier, const SharedShelf& later) {
  std::set<Uuid> laterIds;
  for (const auto& i : later.items) laterIds.insert(i.id);
  const auto laterPaths = later.knownPaths();
  std::vector<Item> out;
  for (const auto& i : earlier.items) {
    if (!i.made || laterIds.contains(i.id)) continue;
    if (i.path && laterPaths.contains(*i.path)) continue;
    if (auto p = bookmarkPath(i.bookmark); p && laterPaths.contains(*p)) continue;
    out.push_back(i);
  }
  return out;
}

std::vector<SharedShelf::EarlierEntry> SharedShelf::earlierEntries(std::string_view bytes) {
  std::vector<EarlierEntry> out;
  auto parsed = parseJson(bytes);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& j : *parsed) {
    if (!j.is_object()) continue;
    const auto* b = content::member(j, "bookmark");
    auto bookmark = b ? CanonicalJson::readData(*b) : std::nullopt;
    if (!bookmark || bookmark->empty()) continue;
    EarlierEntry e;
    e.bookmark = std::move(*bookmark);
    if (const auto* id = content::member(j, "id")) e.id = content::readUuid(*id);
    if (const auto* n = content::member(j, "name"); n && n->is_string()) e.name = n->get<std::string>();
    if (const auto* m = content::member(j, "made"); m && m->is_boolean()) e.made = m->get<bool>();
    if (const auto* a = content::member(j, "added")) e.added = CanonicalJson::readDate(*a);
    if (const auto* sc = content::member(j, "scoped"); sc && sc->is_boolean()) e.scoped = sc->get<bool>();
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<SharedShelf::Item> SharedShelf::earlierItems(std::string_view bytes, TimePoint now) {
  const auto entries = earlierEntries(bytes);
  std::vector<Item> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    Item item;
    item.path = bookmarkPath(e.bookmark);
    item.id = e.id.value_or(stableID(e.bookmark));
    item.name = item.path ? lastComponent(*item.path) : e.name.value_or("");
    item.added = e.added.value_or(now - static_cast<double>(i));
    item.made = e.made.value_or(false);
    item.bookmark = e.bookmark;
    out.push_back(std::move(item));
  }
  return out;
}

std::map<Uuid, Bytes> SharedShelf::earlierScopedBookmarks(std::string_view bytes) {
  std::map<Uuid, Bytes> out;
  for (const auto& e : earlierEntries(bytes))
    if (e.scoped.value_or(false)) out.emplace(e.id.value_or(stableID(e.bookmark)), e.bookmark);
  return out;
}

std::vector<SharedShelf::Item> SharedShelf::mergeEarlier(const std::vector<Item>& earlier, std::optional<bool> keeps,
                                                         const std::string& source) {
  if (std::find(merged.begin(), merged.end(), source) != merged.end()) return {};
  merged.push_back(source);
  if (keeps) keepsAfterRestart = *keeps;
  std::set<std::string> keys;
  for (const auto& i : items) keys.insert(i.dedupeKey());
  std::vector<Item> kept;
  for (const auto& i : earlier)
    if (keys.insert(i.dedupeKey()).second) kept.push_back(i);
  items.insert(items.end(), kept.begin(), kept.end());
  return kept;
}

bool SharedShelf::noteBoot(const Boot& boot, Duration tolerance) {
  if (boot.session && bootSession) {
    if (*boot.session == *bootSession) return false;
  } else if (bootTime && std::fabs(*bootTime - boot.time) <= tolerance) {
    return false;
  }
  const bool hadBoot = bootTime || bootSession;
  bool emptied = false;
  if (hadBoot && !keepsAfterRestart && !items.empty()) {
    items.clear();
    emptied = true;
  }
  bootTime = boot.time;
  bootSession = boot.session;
  return emptied;
}

std::vector<SharedShelf::Item> prepareShelf(SharedDocument<SharedShelf>& document, const std::string& source,
                                            const SharedShelf::Boot& boot,
                                            const std::function<std::optional<SharedShelf::Earlier>()>& earlier) {
  const auto& seen = document.value().merged;
  std::optional<SharedShelf::Earlier> loaded;
  if (std::find(seen.begin(), seen.end(), source) == seen.end() && earlier) loaded = earlier();
  std::vector<SharedShelf::Item> kept;
  document.update([&](SharedShelf& shelf) {
    // Checked again on the stored shelf: two applications starting together merge a source once.
    kept = loaded ? shelf.mergeEarlier(loaded->items, loaded->keepsAfterRestart, source)
                  : std::vector<SharedShelf::Item>{};
    shelf.noteBoot(boot, SharedShelf::restartTolerance);
  });
  return kept;
}

void to_json(nlohmann::json& j, const SharedShelf::Item& i) {
  j = nlohmann::json{{"id", content::uuidJson(i.id)},
                     {"bookmark", CanonicalJson::data(i.bookmark)},
                     {"added", CanonicalJson::date(i.added)},
                     {"made", i.made}};
  putText(j, "name", i.name);
  if (i.path) putText(j, "path", *i.path);
}

void to_json(nlohmann::json& j, const SharedShelf& s) {
  j = nlohmann::json{
      {"version", s.version}, {"items", s.items}, {"keepsAfterRestart", s.keepsAfterRestart}, {"merged", s.merged}};
  if (s.bootTime) j["bootTime"] = CanonicalJson::date(*s.bootTime);
  if (s.bootSession) j["bootSession"] = *s.bootSession;
}

void from_json(const nlohmann::json& j, SharedShelf& s) {
  if (!j.is_object()) throw std::invalid_argument("shelf: not an object");
  s = SharedShelf{};
  if (const auto* v = content::member(j, "version"); v && v->is_number_integer()) s.version = v->get<std::int64_t>();
  if (const auto* items = content::member(j, "items"); items && items->is_array())
    for (const auto& e : *items)
      if (auto item = readItem(e)) s.items.push_back(std::move(*item));
  if (const auto* k = content::member(j, "keepsAfterRestart"); k && k->is_boolean())
    s.keepsAfterRestart = k->get<bool>();
  if (const auto* b = content::member(j, "bootTime"); b && b->is_number()) s.bootTime = b->get<double>();
  if (const auto* b = content::member(j, "bootSession"); b && b->is_string()) s.bootSession = b->get<std::string>();
  if (const auto* m = content::member(j, "merged");
      m && m->is_array() && std::all_of(m->begin(), m->end(), [](const auto& e) { return e.is_string(); }))
    s.merged = m->get<std::vector<std::string>>();
}

}  // namespace quorvale
