#include "QuorvaleUnlock/settings/UnlockSettingsRouter.h"

#include <algorithm>

#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

namespace {

struct SectionRow {
  UnlockSettingsSection section;
  const char* raw;
  const char* title;
  const char* symbol;
  const DynamicColour& (*tint)();  // a token of the house registry
  std::vector<const char*> words;
};

const std::vector<SectionRow>& table() {
  static const std::vector<SectionRow> rows{
      {UnlockSettingsSection::general,
       "general",
       "General",
       "gearshape.fill",
       House::Settings::sectionGrey,
       {"switch", "status", "when it looks", "space", "top panel", "login", "welcome", "quit"}},
      {UnlockSettingsSection::faces,
       "faces",
       "Faces",
       "person.crop.circle.fill",
       House::accent,
       {"face", "look", "rename", "delete", "glasses", "Face Lab"}},
      {UnlockSettingsSection::recognition,
       "recognition",
       "Recognition",
       "eye",
       House::Settings::sectionTeal,
       {"alike", "strict", "real-face", "liveness", "seconds"}},
      {UnlockSettingsSection::camera,
       "camera",
       "Camera",
       "camera.fill",
       House::Settings::sectionGreen,
       {"camera", "display", "external", "access", "phone"}},
      {UnlockSettingsSection::security,
       "security",
       "Security",
       "lock.shield.fill",
       House::Settings::sectionIndigo,
       {"password", "fingerprint", "delete all data", "key", "encrypted"}},
      {UnlockSettingsSection::about,
       "about",
       "About",
       "info.circle",
       House::Settings::sectionGrey,
       {"version", "updates", "open-source", "licenses", "acknowledgements"}},
      {UnlockSettingsSection::developer,
       "developer",
       "Developer",
       "hammer.fill",
       House::Settings::sectionGraphite,
       {"preview", "simulate", "Face Lab", "test"}},
  };
  return rows;
}

const SectionRow& rowOf(UnlockSettingsSection section) { return table()[static_cast<std::size_t>(section)]; }

}  // namespace

namespace UnlockSettingsSections {

std::vector<UnlockSettingsSection> sidebarSections() {
  std::vector<UnlockSettingsSection> out;
  for (auto s : allCases)
    if (s != UnlockSettingsSection::developer) out.push_back(s);
  return out;
}

QString rawValue(UnlockSettingsSection section) { return QString::fromUtf8(rowOf(section).raw); }

std::optional<UnlockSettingsSection> fromRaw(const QString& raw) {
  for (const auto& row : table())
    if (raw == QLatin1String(row.raw)) return row.section;
  return std::nullopt;
}

QString title(UnlockSettingsSection section) { return QString::fromUtf8(rowOf(section).title); }
QString symbol(UnlockSettingsSection section) { return QString::fromUtf8(rowOf(section).symbol); }
QColor tint(UnlockSettingsSection section) {
  const auto& row = rowOf(section);
  return row.tint().light();
}

QStringList searchWords(UnlockSettingsSection section) {
  QStringList out;
  for (const char* w : rowOf(section).words) out << QString::fromUtf8(w);
  return out;
}

bool matches(UnlockSettingsSection section, const QString& query) {
  const QString trimmed = query.trimmed();
  if (trimmed.isEmpty()) return true;
  QStringList haystack{title(section)};
  haystack << searchWords(section);
  return std::any_of(haystack.begin(), haystack.end(),
                     [&](const QString& s) { return s.contains(trimmed, Qt::CaseInsensitive); });
}

}  // namespace UnlockSettingsSections

UnlockSettingsRouter& UnlockSettingsRouter::shared() {
  return KitContext::required().service<UnlockSettingsRouter>(
      [](KitContext&) { return std::make_unique<UnlockSettingsRouter>(); });
}

void UnlockSettingsRouter::setSection(UnlockSettingsSection section) {
  const auto old = section_;
  section_ = section;
  sectionDidChange(old);
  changed_.notify();
}

void UnlockSettingsRouter::setSearch(const QString& search) {
  if (search == search_) return;
  search_ = search;
  changed_.notify();
}

void UnlockSettingsRouter::sectionDidChange(UnlockSettingsSection old) {
  if (stepping_ || section_ == old) return;
  back_.push_back(old);
  forward_.clear();
}

void UnlockSettingsRouter::step(UnlockSettingsSection target, std::vector<UnlockSettingsSection>& list) {
  list.push_back(section_);
  stepping_ = true;
  setSection(target);
  stepping_ = false;
}

void UnlockSettingsRouter::goBack() {
  if (back_.empty()) return;
  const auto target = back_.back();
  back_.pop_back();
  step(target, forward_);
}

void UnlockSettingsRouter::goForward() {
  if (forward_.empty()) return;
  const auto target = forward_.back();
  forward_.pop_back();
  step(target, back_);
}

std::vector<UnlockSettingsSection> UnlockSettingsRouter::visibleSections() const {
  std::vector<UnlockSettingsSection> out;
  for (auto s : UnlockSettingsSections::sidebarSections())
    if (UnlockSettingsSections::matches(s, search_)) out.push_back(s);
  return out;
}

void UnlockSettingsRouter::submitSearch() {
  const auto visible = visibleSections();
  if (visible.empty()) return;
  setSection(visible.front());
}

}  // namespace quorvale
