#include "QuorvaleKit/content/ClipboardPins.h"

#include <openssl/sha.h>
#include <sys/stat.h>

#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <set>
#include <stdexcept>

#include "QuorvaleKit/content/ContentText.h"
#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/TextOrder.h"
#include "QuorvaleKit/foundation/TextUnits.h"
#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/shared/SharedDocument.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

const char* const kPinKeys[] = {"id",    "kind",   "text",  "paths",   "imageType",
                                "width", "height", "appID", "appName", "date"};

std::optional<std::string> readString(const nlohmann::json& j, const char* key) {
  const auto* v = content::member(j, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<double> readNumber(const nlohmann::json& j, const char* key) {
  const auto* v = content::member(j, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// The shortest text that reads back to the same double, always with a decimal point.
std::string dateText(TimePoint t) {
  char buffer[64];
  // Fixed notation for every calendar date (a shortest general form would give "8e+08").
  const auto result = std::fabs(t) < 1e17 ? std::to_chars(buffer, buffer + sizeof buffer, t, std::chars_format::fixed)
                                          : std::to_chars(buffer, buffer + sizeof buffer, t);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

bool isSymlink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

}  // namespace

std::string_view PinRecord::rawValue(Kind kind) {
  switch (kind) {
    case Kind::text:
      return "text";
    case Kind::link:
      return "link";
    case Kind::files:
      return "files";
    case Kind::image:
      return "image";
  }
  return "text";
}

PinRecord PinRecord::makeText(std::string text, const Uuid& id, std::optional<std::string> appID,
                              std::optional<std::string> appName, TimePoint date) {
  PinRecord r{id, "text", std::move(text), {}, {}, {}, {}, std::move(appID), std::move(appName), date, {}};
  return r;
}

PinRecord PinRecord::makeLink(std::string address, const Uuid& id, std::optional<std::string> appID,
                              std::optional<std::string> appName, TimePoint date) {
  PinRecord r{id, "link", std::move(address), {}, {}, {}, {}, std::move(appID), std::move(appName), date, {}};
  return r;
}

PinRecord PinRecord::makeFiles(std::vector<std::string> paths, const Uuid& id, std::optional<std::string> appID,
                               std::optional<std::string> appName, TimePoint date) {
  PinRecord r{id, "files", {}, std::move(paths), {}, {}, {}, std::move(appID), std::move(appName), date, {}};
  return r;
}

PinRecord PinRecord::makeImage(std::string imageType, double width, double height, const Uuid& id,
                               std::optional<std::string> appID, std::optional<std::string> appName, TimePoint date) {
  PinRecord r{id, "image", {}, {}, std::move(imageType), width, height, std::move(appID), std::move(appName), date, {}};
  return r;
}

std::optional<PinRecord::Kind> PinRecord::pinKind() const {
  for (Kind k : {Kind::text, Kind::link, Kind::files, Kind::image})
    if (kind == rawValue(k)) return k;
  return std::nullopt;
}

bool PinRecord::hasSameContent(const PinRecord& other) const {
  if (kind != other.kind) return false;
  if (kind == "text" || kind == "link") return text && other.text && TextOrder::canonicallyEqual(*text, *other.text);
  if (kind == "files")
    return paths && other.paths &&
           std::equal(paths->begin(), paths->end(), other.paths->begin(), other.paths->end(),
                      TextOrder::canonicallyEqual);
  return id == other.id;
}

std::optional<std::string> PinRecord::linkURL(std::string_view text) {
  const std::string rest = content::trimmed(text);
  if (textunits::characterCount(rest) > 2047) return std::nullopt;
  for (std::size_t i = 0; i < rest.size();) {
    const auto [cp, len] = content::codePointAt(rest, i);
    if (content::isSpace(cp) || content::isLineBreak(cp)) return std::nullopt;
    i += len;
  }
  const QUrl url(QString::fromStdString(rest), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme().toLower();
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (url.host().isEmpty()) return std::nullopt;
  return rest;
}

Uuid PinRecord::stableID(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  ::SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::array<std::uint8_t, 16> b{};
  std::copy(digest, digest + 16, b.begin());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x50);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

std::vector<PinRecord> ClipboardPins::pin(const PinRecord& record) {
  std::erase_if(pins, [&](const PinRecord& e) { return e.isSame(record); });
  pins.insert(pins.begin(), record);
  if (pins.size() <= maximumPins) return {};
  std::vector<PinRecord> fell(pins.begin() + maximumPins, pins.end());
  pins.resize(maximumPins);
  return fell;
}

std::optional<PinRecord> ClipboardPins::unpin(const Uuid& id) {
  const auto it = std::find_if(pins.begin(), pins.end(), [&](const auto& p) { return p.id == id; });
  if (it == pins.end()) return std::nullopt;
  PinRecord removed = *it;
  pins.erase(it);
  return removed;
}

std::vector<PinRecord> ClipboardPins::unpinAll() { return std::exchange(pins, {}); }

fs::path ClipboardPins::imagesFolder() {
  const fs::path folder = SharedDocuments::folder() / imagesFolderName;
  // A failure shows in the file operations that follow.
  ::mkdir(folder.c_str(), 0700);
  return folder;
}

std::string ClipboardPins::imageExtension(std::string_view type) {
  if (type == "public.png" || type == "Apple PNG pasteboard type") return "png";
  if (type == "public.tiff" || type == "NeXT TIFF v4.0 pasteboard type") return "tiff";
  if (type == "public.jpeg") return "jpg";
  if (type == "public.heic") return "heic";
  return "data";
}

fs::path ClipboardPins::imageURL(const Uuid& id, std::string_view type) {
  return imagesFolder() / (id.string() + "." + imageExtension(type));
}

std::optional<fs::path> ClipboardPins::imageURL(const PinRecord& record) {
  if (record.kind != "image") return std::nullopt;
  return imageURL(record.id, record.imageType.value_or(defaultImageType));
}

bool ClipboardPins::writeImage(std::span<const std::uint8_t> bytes, const fs::path& file) {
  const fs::path folder = file.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A linked folder would carry the picture somewhere else.
  if (isSymlink(folder)) return false;
  ::chmod(folder.c_str(), 0700);
  if (!writeFileAtomically(file, bytes)) return false;
  return ::chmod(file.c_str(), 0600) == 0;
}

void ClipboardPins::removeImages(std::span<const PinRecord> records) {
  const fs::path folder = imagesFolder();
  if (isSymlink(folder)) return;
  for (const auto& r : records) {
    if (auto file = imageURL(r)) {
      std::error_code ec;
      fs::remove(*file, ec);
    }
  }
}

void ClipboardPins::pruneImages(std::span<const PinRecord> keeping, TimePoint now, Duration age) {
  std::set<Uuid> kept;
  for (const auto& r : keeping)
    if (r.kind == "image") kept.insert(r.id);
  const fs::path folder = imagesFolder();
  // Only the folder's own entries are ever deleted: not through a linked folder.
  if (isSymlink(folder)) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    const auto id = Uuid::parse(entry.path().stem().string());
    if (!id || kept.contains(*id)) continue;
    struct stat st {};
    TimePoint modified = -1e300;
    if (::lstat(entry.path().c_str(), &st) == 0)
      modified = fromUnixSeconds(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    if (now - modified > age) {
      std::error_code removeError;
      fs::remove(entry.path(), removeError);
    }
  }
}

std::unique_ptr<SharedDocument<ClipboardPins>> ClipboardPins::openDocument(
    std::shared_ptr<SharedChangeNotifier> notifier, const DockProvider& dock, const IslandProvider& island) {
  bool changed = false;
  const fs::path file = SharedDocuments::folder() / (std::string(documentName) + ".json");
  auto doc = std::make_unique<SharedDocument<ClipboardPins>>(
      documentName, ClipboardPins{}, notifier, [&]() -> std::optional<ClipboardPins> {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
        auto dockData = dock ? dock() : std::nullopt;
        auto islandFolder = island ? island() : std::nullopt;
        auto imported = importLegacy(dockData, islandFolder, systemNow());
        changed = imported.has_value();
        return imported;
      });
  if (changed && notifier) notifier->post(SharedDocuments::changeKey(documentName));
  return doc;
}

std::optional<std::string> ClipboardPins::legacyDockData(const DefaultsStore& ownDefaults, const fs::path& folder) {
  std::string domain = legacyDockDomain;
  if (SharedDocuments::currentNamespace()) {
    auto chosen = ownDefaults.string("legacyDockDomain");
    if (!chosen) return std::nullopt;
    domain = *chosen;
  }
  auto store = FileDefaultsStore::open(domain, folder);
  if (!store) return std::nullopt;
  auto data = (*store)->data(legacyDockKey);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

std::optional<fs::path> ClipboardPins::legacyIslandFolder(const DefaultsStore& ownDefaults) {
  if (SharedDocuments::currentNamespace()) {
    auto chosen = ownDefaults.string("legacyIslandClipboard");
    if (!chosen) return std::nullopt;
    return fs::path(*chosen);
  }
  return UserFolders::dataHome() / "Quorvale Island" / "Clipboard";
}

ClipboardPins::IslandPins ClipboardPins::islandPins(const fs::path& folder) {
  IslandPins out;
  auto bytes = readWholeFile(folder / "Pins.json", shared_detail::kMaxDocumentBytes);
  if (!bytes) return out;
  auto parsed = parseJson(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed || !parsed->is_object()) return out;
  const auto value = parsed->get<ClipboardPins>();
  const fs::path images = folder / imagesFolderName;
  // The island's pictures are taken only from its own folder, never through a link to somewhere else.
  const bool imagesUsable = !isSymlink(images);
  for (const auto& r : value.pins) {
    if (r.kind != "image") {
      out.pins.push_back(r);
      continue;
    }
    const fs::path file = images / (r.id.string() + "." + imageExtension(r.imageType.value_or(defaultImageType)));
    std::error_code ec;
    if (!imagesUsable || !fs::is_regular_file(fs::symlink_status(file, ec))) continue;
    out.pins.push_back(r);
    out.images[r.id] = file;
  }
  return out;
}

std::vector<PinRecord> ClipboardPins::dockPins(std::string_view bytes, TimePoint now) {
  auto parsed = parseJson(bytes);
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> texts;
  for (const auto& widget : *parsed) {
    if (!widget.is_object()) continue;
    const auto kind = widget.find("kind");
    if (kind == widget.end() || !kind->is_string() || kind->get_ref<const std::string&>() != "clipboard") continue;
    const auto options = widget.find("options");
    if (options == widget.end() || !options->is_object()) continue;
    const auto pinned = options->find("pinned");
    if (pinned == options->end() || !pinned->is_string()) continue;
    auto list = parseJson(pinned->get_ref<const std::string&>());
    if (!list || !list->is_array() ||
        !std::all_of(list->begin(), list->end(), [](const auto& e) { return e.is_string(); }))
      continue;
    for (const auto& e : *list) {
      const auto& text = e.get_ref<const std::string&>();
      if (text.empty() || std::find(texts.begin(), texts.end(), text) != texts.end()) continue;
      texts.push_back(text);
    }
  }
  std::vector<PinRecord> out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const Uuid id = PinRecord::stableID(std::string("dock-pin") + '\0' + texts[i]);
    const TimePoint date = now - static_cast<double>(i);
    if (auto link = PinRecord::linkURL(texts[i]))
      out.push_back(PinRecord::makeLink(*link, id, std::nullopt, std::nullopt, date));
    else
      out.push_back(PinRecord::makeText(texts[i], id, std::nullopt, std::nullopt, date));
  }
  return out;
}

std::optional<ClipboardPins> ClipboardPins::importLegacy(const std::optional<std::string>& dockData,
                                                         const std::optional<fs::path>& islandFolder, TimePoint now) {
  IslandPins island = islandFolder ? islandPins(*islandFolder) : IslandPins{};
  std::vector<PinRecord> candidates = std::move(island.pins);
  if (dockData) {
    auto dock = dockPins(*dockData, now);
    candidates.insert(candidates.end(), dock.begin(), dock.end());
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const PinRecord& a, const PinRecord& b) { return a.date > b.date; });
  std::vector<PinRecord> accepted;
  for (const auto& c : candidates) {
    const auto same = std::find_if(accepted.begin(), accepted.end(), [&](const auto& a) { return a.isSame(c); });
    if (same != accepted.end()) {
      if (!same->appName && !same->appID) {
        same->appID = c.appID;
        same->appName = c.appName;
      }
      continue;
    }
    if (accepted.size() >= maximumPins) continue;
    if (c.kind != "image") {
      accepted.push_back(c);
      continue;
    }
    const auto source = island.images.find(c.id);
    if (source == island.images.end()) continue;
    // Far above any clipboard picture; only guards against reading something that is no picture at all.
    auto bytes = readWholeFile(source->second, 256u * 1024 * 1024);
    if (!bytes) continue;
    if (!writeImage(*bytes, imageURL(c.id, c.imageType.value_or(defaultImageType)))) continue;
    accepted.push_back(c);
  }
  if (accepted.empty()) return std::nullopt;
  ClipboardPins out;
  out.pins = std::move(accepted);
  return out;
}

void to_json(nlohmann::json& j, const PinRecord& r) {
  j = nlohmann::json::object();
  for (const auto& [key, value] : r.unknown) j[key] = value;
  j["id"] = content::uuidJson(r.id);
  j["kind"] = r.kind;
  if (r.text) j["text"] = *r.text;
  if (r.paths) j["paths"] = *r.paths;
  if (r.imageType) j["imageType"] = *r.imageType;
  if (r.width) j["width"] = *r.width;
  if (r.height) j["height"] = *r.height;
  if (r.appID) j["appID"] = *r.appID;
  if (r.appName) j["appName"] = *r.appName;
  j["date"] = CanonicalJson::date(r.date);
}

void from_json(const nlohmann::json& j, PinRecord& r) {
  if (!j.is_object()) throw std::invalid_argument("pin: not an object");
  r = PinRecord{};
  for (const auto& [key, value] : j.items())
    if (std::find(std::begin(kPinKeys), std::end(kPinKeys), key) == std::end(kPinKeys)) r.unknown[key] = value;
  r.text = readString(j, "text");
  if (const auto* paths = content::member(j, "paths");
      paths && paths->is_array() &&
      std::all_of(paths->begin(), paths->end(), [](const auto& e) { return e.is_string(); }))
    r.paths = paths->get<std::vector<std::string>>();
  r.imageType = readString(j, "imageType");
  r.width = readNumber(j, "width");
  r.height = readNumber(j, "height");
  r.appID = readString(j, "appID");
  r.appName = readString(j, "appName");
  if (auto number = readNumber(j, "date")) {
    r.date = *number;
  } else if (auto text = readString(j, "date")) {
    r.date = content::parseIso8601(*text).value_or(kDistantPast);
  }
  if (auto kind = readString(j, "kind")) {
    r.kind = *kind;
  } else if (r.imageType) {
    r.kind = "image";
  } else if (r.paths) {
    r.kind = "files";
  } else if (!r.text) {
    r.kind = "";
  } else {
    r.kind = PinRecord::linkURL(*r.text) ? "link" : "text";
  }
  const auto* id = content::member(j, "id");
  if (auto uuid = id ? content::readUuid(*id) : std::nullopt) {
    r.id = *uuid;
  } else {
    std::string joinedPaths;
    if (r.paths)
      for (std::size_t i = 0; i < r.paths->size(); ++i) joinedPaths += (i ? "\n" : "") + (*r.paths)[i];
    std::string content = r.kind;
    for (const std::string& part : {r.text.value_or(""), joinedPaths, r.imageType.value_or(""), dateText(r.date)}) {
      content += '\0';
      content += part;
    }
    r.id = PinRecord::stableID(content);
  }
}

void to_json(nlohmann::json& j, const ClipboardPins& p) {
  j = nlohmann::json::object();
  for (const auto& [key, value] : p.unknown) j[key] = value;
  j["version"] = p.version;
  j["pins"] = p.pins;
}

void from_json(const nlohmann::json& j, ClipboardPins& p) {
  if (!j.is_object()) throw std::invalid_argument("clipboard pins: not an object");
  p = ClipboardPins{};
  if (const auto* v = content::member(j, "version"); v && v->is_number_integer()) {
    const auto version =
        v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX ? INT64_MAX : v->get<std::int64_t>();
    p.version = std::max<std::int64_t>(version, 1);
  }
  if (const auto* pins = content::member(j, "pins"); pins && pins->is_array())
    for (const auto& e : *pins)
      if (e.is_object()) p.pins.push_back(e.get<PinRecord>());
  for (const auto& [key, value] : j.items())
    if (key != "version" && key != "pins") p.unknown[key] = value;
}

}  // namespace quorvale
