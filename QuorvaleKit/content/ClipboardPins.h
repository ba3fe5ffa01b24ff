#pragma once
// The clipboard widgets' shared pins (texts, links, file lists, images), newest first, thirty at most. Every key
// a reader does not know is kept, at the top and in every pin, so an older application never strips what a newer
// one added. Image pins keep their pictures as files named by the pin's id in the "Pinned Images" folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/content/SharedCountdowns.h"
#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"
#include "QuorvaleKit/shared/SharedDocument.h"

namespace quorvale {

using UnknownKeys = std::map<std::string, nlohmann::json>;

struct PinRecord {
  enum class Kind { text, link, files, image };
  static std::string_view rawValue(Kind kind);

  Uuid id;
  std::string kind;
  std::optional<std::string> text;
  std::optional<std::vector<std::string>> paths;
  std::optional<std::string> imageType;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> appID;
  std::optional<std::string> appName;
  TimePoint date = kDistantPast;
  UnknownKeys unknown;

  static PinRecord makeText(std::string text, const Uuid& id, std::optional<std::string> appID,
                            std::optional<std::string> appName, TimePoint date);
  // The link's address text as given.
  static PinRecord makeLink(std::string address, const Uuid& id, std::optional<std::string> appID,
                            std::optional<std::string> appName, TimePoint date);
  static PinRecord makeFiles(std::vector<std::string> paths, const Uuid& id, std::optional<std::string> appID,
                             std::optional<std::string> appName, TimePoint date);
  static PinRecord makeImage(std::string imageType, double width, double height, const Uuid& id,
                             std::optional<std::string> appID, std::optional<std::string> appName, TimePoint date);

  // The known kind whose raw text equals `kind` exactly, or none.
  std::optional<Kind> pinKind() const;
  // Same kind and same text (texts, links) or paths (files); other kinds only by id.
  bool hasSameContent(const PinRecord& other) const;
  bool isSame(const PinRecord& other) const { return id == other.id || hasSameContent(other); }

  // The trimmed text when it is one http(s) address with a host, without inner white space, of 2047
  // characters at most; else none.
  static std::optional<std::string> linkURL(std::string_view text);
  // A name-based UUID (version 5 bits) from the SHA-256 digest of the text's bytes.
  static Uuid stableID(std::string_view text);

  friend bool operator==(const PinRecord&, const PinRecord&) = default;
};

struct ClipboardPins {
  static constexpr const char* documentName = "clipboard-pins";
  static constexpr std::int64_t currentVersion = 1;
  static constexpr std::size_t maximumPins = 30;
  static constexpr std::size_t maximumTextLength = 200000;
  static constexpr std::size_t maximumImageBytes = 16000000;
  static constexpr const char* defaultImageType = "public.png";
  static constexpr const char* imagesFolderName = "Pinned Images";

  std::int64_t version = currentVersion;
  std::vector<PinRecord> pins;
  UnknownKeys unknown;

  // Puts the record first without its same pins and returns what fell off past thirty.
  std::vector<PinRecord> pin(const PinRecord& record);
  std::optional<PinRecord> unpin(const Uuid& id);
  std::vector<PinRecord> unpinAll();

  // The shared folder's "Pinned Images" (made 0700 when missing).
  static std::filesystem::path imagesFolder();
  static std::string imageExtension(std::string_view imageType);
  static std::filesystem::path imageURL(const Uuid& id, std::string_view imageType);
  // None unless the record's kind is "image".
  static std::optional<std::filesystem::path> imageURL(const PinRecord& record);
  // Atomically, owner-only; refuses a target whose folder is a symbolic link.
  static bool writeImage(std::span<const std::uint8_t> bytes, const std::filesystem::path& file);
  static void removeImages(std::span<const PinRecord> records);
  // Deletes the folder's files that no image pin names and that are older than `age` seconds.
  static void pruneImages(std::span<const PinRecord> keeping, TimePoint now, Duration age);

  // Takeover of the older applications' pins: the dock's "clipboard" widgets and the island's Pins.json with its
  // own "Pinned Images". Runs only while the document's file does not exist.
  static constexpr const char* legacyDockDomain = "app.kelpmarrows.dock";
  static constexpr const char* legacyDockKey = "widgets";
  using DockProvider = std::function<std::optional<std::string>()>;
  using IslandProvider = std::function<std::optional<std::filesystem::path>()>;

  // Opens the shared document, seeding a missing file from the two sources and announcing that once.
  static std::unique_ptr<SharedDocument<ClipboardPins>> openDocument(std::shared_ptr<SharedChangeNotifier> notifier,
                                                                     const DockProvider& dock,
                                                                     const IslandProvider& island);
  // The standard sources; with a shared namespace set they come only from this application's own defaults
  // ("legacyDockDomain", "legacyIslandClipboard").
  static std::optional<std::string> legacyDockData(const DefaultsStore& ownDefaults,
                                                   const std::filesystem::path& folder = quorvale::defaultsFolder());
  static std::optional<std::filesystem::path> legacyIslandFolder(const DefaultsStore& ownDefaults);

  // Writes the accepted image pins' files; none when nothing was accepted.
  static std::optional<ClipboardPins> importLegacy(const std::optional<std::string>& dockData,
                                                   const std::optional<std::filesystem::path>& islandFolder,
                                                   TimePoint now);
  static std::vector<PinRecord> dockPins(std::string_view bytes, TimePoint now);
  struct IslandPins {
    std::vector<PinRecord> pins;
    std::map<Uuid, std::filesystem::path> images;
  };
  // Image pins only with a regular file of their own (never a link) in the island's "Pinned Images".
  static IslandPins islandPins(const std::filesystem::path& folder);

  friend bool operator==(const ClipboardPins&, const ClipboardPins&) = default;
};

void to_json(nlohmann::json& j, const PinRecord& record);
// Fails only for a value that is not an object.
void from_json(const nlohmann::json& j, PinRecord& record);
void to_json(nlohmann::json& j, const ClipboardPins& pins);
void from_json(const nlohmann::json& j, ClipboardPins& pins);

}  // namespace quorvale
