#pragma once
// The note widgets' shared quick notes: free text, optionally pinned. A late-saved edit never overwrites a
// newer one another application stored first (unless the stored time lies in the future).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuorvaleKit/content/SharedCountdowns.h"
#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"

namespace quorvale {

struct QuickNote {
  Uuid id;
  std::string text;
  TimePoint created = kDistantPast;
  TimePoint modified = kDistantPast;
  bool pinned = false;

  static QuickNote make(const Uuid& id, std::string text, TimePoint created, std::optional<TimePoint> modified = {},
                        bool pinned = false) {
    return {id, std::move(text), created, modified.value_or(created), pinned};
  }

  // Nothing left once white space and line breaks are removed from both ends.
  static bool isBlankText(std::string_view text);
  bool isBlank() const { return isBlankText(text); }
  // The first non-empty line, trimmed, and the lines after it, trimmed as a whole.
  std::pair<std::string, std::string> titleAndBody() const;

  // Texts that are canonically equivalent (composed "é" and "e" with its combining accent) are equal.
  friend bool operator==(const QuickNote& a, const QuickNote& b) {
    return a.id == b.id && a.created == b.created && a.modified == b.modified && a.pinned == b.pinned &&
           sameText(a.text, b.text);
  }
  // Canonical equivalence, as every comparison of note texts counts it.
  static bool sameText(std::string_view a, std::string_view b);
};

struct SharedNotes {
  static constexpr const char* documentName = "notes";
  static constexpr std::int64_t currentVersion = 1;

  std::int64_t version = currentVersion;
  std::vector<QuickNote> notes;

  // Non-blank notes: pinned first, then the latest modified, then the smaller id text.
  std::vector<QuickNote> ordered() const;
  std::optional<QuickNote> note(const Uuid& id) const;
  // Creates, changes or (blank text) deletes a note, unless a newer stored change overtakes this one.
  void setText(const std::string& text, const Uuid& id, TimePoint at, TimePoint now);
  // Brings one note's copy in; an overtaken copy only carries its pin state.
  void merge(const QuickNote& incoming, TimePoint now);
  void remove(const Uuid& id);
  // One note widget of the older dock application: its id, the shared note it shows, and its text.
  struct DockWidget {
    Uuid widget;
    std::optional<Uuid> note;
    std::string text;
    friend bool operator==(const DockWidget& a, const DockWidget& b) {
      return a.widget == b.widget && a.note == b.note && QuickNote::sameText(a.text, b.text);
    }
  };
  static constexpr const char* legacyDockDomain = "app.kelpmarrows.dock";

  // The note widgets among the dock application's widget records (JSON bytes); unreadable records are skipped.
  static std::vector<DockWidget> dockWidgets(std::string_view bytes);
  // The same, read afresh from the domain's defaults file.
  static std::vector<DockWidget> readDockWidgets(
      const std::string& domain = legacyDockDomain,
      const std::filesystem::path& defaultsFolder = quorvale::defaultsFolder());
  // The island application's notes file: "$XDG_DATA_HOME/Quorvale Island/Notes.json".
  static std::filesystem::path legacyIslandNotesURL();
  // Its notes (dates as ISO 8601 texts); a note without a readable id fails the whole file.
  static std::expected<std::vector<QuickNote>, std::string> islandNotes(std::string_view bytes);

  // A new document of the dock widgets' notes, then the island notes.
  static SharedNotes importLegacy(const std::vector<DockWidget>& dockWidgets, const std::vector<QuickNote>& islandNotes,
                                  TimePoint now);
  // Matches each widget to a note (or makes one); the table is widget id to note id. Claimed notes are not taken.
  std::map<Uuid, Uuid> mergeDockWidgets(const std::vector<DockWidget>& widgets, std::set<Uuid> claimed, TimePoint now);
  // Adds the island notes not yet present by id or trimmed text; a pinned one pins its match.
  void mergeIslandNotes(const std::vector<QuickNote>& notes);

  // A stored change overtakes an incoming one when it is later, but not in the future.
  static bool storedIsNewer(TimePoint stored, TimePoint change, TimePoint now) {
    return stored > change && stored <= now;
  }

  friend bool operator==(const SharedNotes&, const SharedNotes&) = default;
};

void to_json(nlohmann::json& j, const QuickNote& note);
void to_json(nlohmann::json& j, const SharedNotes& notes);
// Lenient: notes without a readable id are dropped, the first of a repeated id wins; only a non-object fails.
void from_json(const nlohmann::json& j, SharedNotes& notes);

}  // namespace quorvale
