#include "QuorvaleKit/content/SharedNotes.h"

#include <algorithm>
#include <stdexcept>

#include "QuorvaleKit/content/ContentText.h"
#include "QuorvaleKit/foundation/CanonicalJson.h"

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

}  // namespace

bool QuickNote::isBlankText(std::string_view text) { return content::trimmed(text).empty(); }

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
  if (it->text == text) return;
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
