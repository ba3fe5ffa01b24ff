#include "QuorvaleKit/content/SharedNotes.h"

#include <algorithm>
#include <stdexcept>

#include "QuorvaleKit/content/ContentText.h"
#include "QuorvaleKit/foundation/CanonicalJson.h"
#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/TextOrder.h"
#include "QuorvaleKit/foundation/UserFolders.h"

namespace quorvale {
namespace {

// Every line-break character ends a line on its own (CR LF gives an empty line between them).
std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = content::codePointAt(text, i);
    if (content::isLineBreak(cp)) {
      out.emplace_back(text.substr(start, i - start));
      start = i + len;
    }
    i += len;
  }
  out.emplace_back(text.substr(start));
  return out;
}

std::optional<QuickNote> readNote(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto* id = content::member(j, "id");
  std::optional<Uuid> uuid = id ? content::readUuid(*id) : std::nullopt;
  if (!uuid) return std::nullopt;
  QuickNote n;
  n.id = *uuid;
  if (const auto* text = content::member(j, "text"); text && text->is_string()) n.text = text->get<std::string>();
  const auto* c = content::member(j, "created");
  const auto* m = content::member(j, "modified");
  const bool hasCreated = c && c->is_number();
  const bool hasModified = m && m->is_number();
  const TimePoint created = hasCreated ? c->get<double>() : kDistantPast;
  const TimePoint modified = hasModified ? m->get<double>() : kDistantPast;
  n.created = hasCreated ? created : modified;
  n.modified = hasModified ? modified : created;
  const auto* pinned = content::member(j, "pinned");
  n.pinned = pinned && pinned->is_boolean() && pinned->get<bool>();
  return n;
}

std::optional<SharedNotes::DockWidget> readDockWidget(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto* id = content::member(j, "id");
  std::optional<Uuid> widget = id ? content::readUuid(*id) : std::nullopt;
  if (!widget) return std::nullopt;
  const auto* kind = content::member(j, "kind");
  if (!kind || !kind->is_string() || kind->get_ref<const std::string&>() != "note") return std::nullopt;
  SharedNotes::DockWidget w{*widget, std::nullopt, ""};
  const auto* options = content::member(j, "options");
  if (options && options->is_object() &&
      std::all_of(options->begin(), options->end(), [](const auto& v) { return v.is_string(); })) {
    if (auto note = options->find("note"); note != options->end()) w.note = content::readUuid(*note);
    if (auto text = options->find("text"); text != options->end()) w.text = text->get<std::string>();
  }
  return w;
}

std::optional<TimePoint> islandDate(const nlohmann::json& j, const char* key) {
  const auto* v = content::member(j, key);
  if (!v || !v->is_string()) return std::nullopt;
  return content::parseIso8601(v->get_ref<const std::string&>());
}

}  // namespace

std::vector<SharedNotes::DockWidget> SharedNotes::dockWidgets(std::string_view bytes) {
  std::vector<DockWidget> out;
  auto parsed = parseJson(bytes);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& e : *parsed)
    if (auto w = readDockWidget(e)) out.push_back(std::move(*w));
  return out;
}

std::vector<SharedNotes::DockWidget> SharedNotes::readDockWidgets(const std::string& domain,
                                                                  const std::filesystem::path& folder) {
  auto store = FileDefaultsStore::open(domain, folder);
  if (!store) return {};
  const auto data = (*store)->data("widgets");
  if (!data) return {};
  return dockWidgets(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

std::filesystem::path SharedNotes::legacyIslandNotesURL() {
  return UserFolders::dataHome() / "Quorvale Island" / "Notes.json";
}

std::expected<std::vector<QuickNote>, std::string> SharedNotes::islandNotes(std::string_view bytes) {
  auto parsed = parseJson(bytes);
  if (!parsed || !parsed->is_array()) return std::unexpected("the island notes are not a JSON array");
  std::vector<QuickNote> out;
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    const auto& j = (*parsed)[i];
    const auto* id = j.is_object() ? content::member(j, "id") : nullptr;
    std::optional<Uuid> uuid = id ? content::readUuid(*id) : std::nullopt;
    if (!uuid) return std::unexpected("island note " + std::to_string(i) + " has no readable id");
    QuickNote n;
    n.id = *uuid;
    if (const auto* text = content::member(j, "text"); text && text->is_string()) n.text = text->get<std::string>();
    const auto created = islandDate(j, "created");
    const auto modified = islandDate(j, "modified");
    n.created = created ? *created : modified.value_or(kDistantPast);
    n.modified = modified ? *modified : created.value_or(kDistantPast);
    const auto* pinned = content::member(j, "pinned");
    n.pinned = pinned && pinned->is_boolean() && pinned->get<bool>();
    out.push_back(std::move(n));
  }
  return out;
}

SharedNotes SharedNotes::importLegacy(const std::vector<DockWidget>& widgets, const std::vector<QuickNote>& island,
                                      TimePoint now) {
  SharedNotes doc;
  doc.mergeDockWidgets(widgets, {}, now);
  doc.mergeIslandNotes(island);
  return doc;
}

std::map<Uuid, Uuid> SharedNotes::mergeDockWidgets(const std::vector<DockWidget>& widgets, std::set<Uuid> claimed,
                                                   TimePoint now) {
  std::map<Uuid, Uuid> table;
  const auto claim = [&](const DockWidget& w, const Uuid& note) {
    claimed.insert(note);
    table[w.widget] = note;
  };
  for (std::size_t k = 0; k < widgets.size(); ++k) {
    const DockWidget& w = widgets[k];
    if (QuickNote::isBlankText(w.text)) continue;
    const TimePoint time = now - static_cast<double>(k);
    const Uuid candidate = w.note.value_or(w.widget);
    const std::string trimmedText = content::trimmed(w.text);
    const auto byId = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n.id == candidate; });
    if (byId != notes.end() && !claimed.contains(candidate)) {
      if (QuickNote::sameText(content::trimmed(byId->text), trimmedText) || w.note) {
        claim(w, candidate);
        continue;
      }
      if (byId->created == byId->modified) {
        byId->text = w.text;
        byId->modified = std::max(byId->created, time);
        claim(w, candidate);
        continue;
      }
    }
    const auto byText = std::find_if(notes.begin(), notes.end(), [&](const auto& n) {
      return !claimed.contains(n.id) && QuickNote::sameText(content::trimmed(n.text), trimmedText);
    });
    if (byText != notes.end()) {
      claim(w, byText->id);
      continue;
    }
    const Uuid id = byId == notes.end() ? candidate : Uuid::random();
    notes.push_back({id, w.text, time, time, false});
    claim(w, id);
  }
  return table;
}

void SharedNotes::mergeIslandNotes(const std::vector<QuickNote>& island) {
  for (const auto& n : island) {
    if (n.isBlank()) continue;
    const std::string trimmedText = content::trimmed(n.text);
    const auto match = std::find_if(notes.begin(), notes.end(), [&](const auto& d) {
      return d.id == n.id || QuickNote::sameText(content::trimmed(d.text), trimmedText);
    });
    if (match == notes.end()) {
      notes.push_back(n);
    } else if (n.pinned) {
      match->pinned = true;
    }
  }
}

bool QuickNote::isBlankText(std::string_view text) { return content::trimmed(text).empty(); }

bool QuickNote::sameText(std::string_view a, std::string_view b) { return a == b || TextOrder::canonicallyEqual(a, b); }

std::pair<std::string, std::string> QuickNote::titleAndBody() const {
  const auto all = lines(text);
  std::size_t i = 0;
  while (i < all.size() && content::trimmedSpaces(all[i]).empty()) ++i;
  if (i == all.size()) return {};
  std::string title = content::trimmedSpaces(all[i]);
  ++i;
  while (i < all.size() && content::trimmedSpaces(all[i]).empty()) ++i;
  std::string body;
  for (std::size_t k = i; k < all.size(); ++k) {
    if (k > i) body += '\n';
    body += all[k];
  }
  return {std::move(title), content::trimmed(body)};
}

std::vector<QuickNote> SharedNotes::ordered() const {
  std::vector<QuickNote> out;
  std::copy_if(notes.begin(), notes.end(), std::back_inserter(out), [](const auto& n) { return !n.isBlank(); });
  std::stable_sort(out.begin(), out.end(), [](const QuickNote& a, const QuickNote& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.id.string() < b.id.string();
  });
  return out;
}

std::optional<QuickNote> SharedNotes::note(const Uuid& id) const {
  const auto it = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n.id == id; });
  if (it == notes.end()) return std::nullopt;
  return *it;
}

void SharedNotes::setText(const std::string& text, const Uuid& id, TimePoint at, TimePoint now) {
  const auto it = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n.id == id; });
  if (it == notes.end()) {
    if (!QuickNote::isBlankText(text)) notes.push_back({id, text, at, at, false});
    return;
  }
  if (storedIsNewer(it->modified, at, now)) return;
  if (QuickNote::isBlankText(text)) {
    notes.erase(it);
    return;
  }
  if (QuickNote::sameText(it->text, text)) return;
  it->text = text;
  it->modified = at;
}

void SharedNotes::merge(const QuickNote& incoming, TimePoint now) {
  const auto it = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n.id == incoming.id; });
  if (it == notes.end()) {
    if (!incoming.isBlank()) notes.push_back(incoming);
    return;
  }
  if (storedIsNewer(it->modified, incoming.modified, now)) {
    it->pinned = incoming.pinned;
    return;
  }
  if (incoming.isBlank()) {
    notes.erase(it);
    return;
  }
  it->text = incoming.text;
  it->modified = incoming.modified;
  it->pinned = incoming.pinned;
}

void SharedNotes::remove(const Uuid& id) {
  std::erase_if(notes, [&](const auto& n) { return n.id == id; });
}

void to_json(nlohmann::json& j, const QuickNote& n) {
  j = nlohmann::json{{"id", content::uuidJson(n.id)},
                     {"text", n.text},
                     {"created", CanonicalJson::date(n.created)},
                     {"modified", CanonicalJson::date(n.modified)},
                     {"pinned", n.pinned}};
}

void to_json(nlohmann::json& j, const SharedNotes& n) {
  j = nlohmann::json{{"version", n.version}, {"notes", n.notes}};
}

void from_json(const nlohmann::json& j, SharedNotes& out) {
  if (!j.is_object()) throw std::invalid_argument("notes: not an object");
  out = SharedNotes{};
  if (const auto* v = content::member(j, "version"); v && v->is_number_integer()) out.version = v->get<std::int64_t>();
  if (const auto* list = content::member(j, "notes"); list && list->is_array()) {
    for (const auto& e : *list) {
      auto n = readNote(e);
      if (!n) continue;
      if (std::none_of(out.notes.begin(), out.notes.end(), [&](const auto& k) { return k.id == n->id; }))
        out.notes.push_back(std::move(*n));
    }
  }
}

}  // namespace quorvale
