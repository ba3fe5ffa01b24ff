#pragma once
// The colour pickers' shared list of recently picked colours: "#RRGGBB" in upper case, most recent first,
// no colour twice, at most twelve. Every way in (reading, adding, importing) leaves the list in that shape.

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/DefaultsStore.h"

namespace quorvale {

struct SharedColors {
  static constexpr const char* documentName = "colors";
  static constexpr std::int64_t currentVersion = 1;
  static constexpr std::size_t maximumCount = 12;
  static constexpr const char* familyPrefix = "app.kelpmarrows.";
  static constexpr const char* islandRecentKey = "island.colorpicker.recent";

  std::int64_t version = currentVersion;
  std::vector<std::string> recent;

  SharedColors() = default;
  explicit SharedColors(const std::vector<std::string>& colours) : recent(normalized(colours)) {}

  // Canonical "#RRGGBB" of a text, or none. Spaces and tabs around it and one leading "#" are allowed.
  static std::optional<std::string> normalizedHex(std::string_view text);
  // Canonical, first occurrence wins, at most twelve.
  static std::vector<std::string> normalized(const std::vector<std::string>& colours);
  // Interleaves the lists position by position (every list's newest first), then normalises.
  static std::vector<std::string> merged(const std::vector<std::vector<std::string>>& lists);

  // Puts the colour first; an invalid text changes nothing.
  void add(std::string_view colour);
  void setRecent(const std::vector<std::string>& colours) { recent = normalized(colours); }
  void clear() { recent.clear(); }

  // The older applications' colours: the island application's comma-separated text, the dock application's
  // widget records (JSON bytes), one record, and both together (none when no colour was found).
  static std::vector<std::string> islandColors(const std::optional<std::string>& text);
  static std::vector<std::vector<std::string>> dockColorLists(const std::optional<std::string>& bytes);
  static std::optional<std::vector<std::string>> dockColors(const nlohmann::json& record);
  static std::optional<SharedColors> legacy(const std::optional<std::string>& dockWidgets,
                                            const std::optional<std::string>& islandRecent);
  // Reads both from the sibling applications' defaults afresh, under this application's identifier.
  static std::optional<SharedColors> legacyFromPreferences(const std::optional<std::string>& ownIdentifier,
                                                           const std::filesystem::path& defaultsFolder);

  // The defaults domain of the sibling `name` as seen from `ownIdentifier` ("app.kelpmarrows.<own>[.tail]"):
  // the same tail carries over, so a test build reads the sibling test build. None for a foreign identifier.
  static std::optional<std::string> familyDomain(std::string_view name,
                                                 const std::optional<std::string>& ownIdentifier);
  static std::unique_ptr<DefaultsStore> familyDefaults(std::string_view name,
                                                       const std::optional<std::string>& ownIdentifier,
                                                       const std::filesystem::path& defaultsFolder);

  friend bool operator==(const SharedColors&, const SharedColors&) = default;
};

void to_json(nlohmann::json& j, const SharedColors& colours);
// Lenient: only a value that is not an object fails.
void from_json(const nlohmann::json& j, SharedColors& colours);

}  // namespace quorvale
