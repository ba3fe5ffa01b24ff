#pragma once
// The settings window's pages with their titles, symbols, tints and search words, and the shared
// navigation state: the page shown, the search text and a browser-like back and forward history.

#include <QColor>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "QuorvaleKit/foundation/Observable.h"

namespace quorvale {

enum class UnlockSettingsSection { general, faces, recognition, camera, security, about, developer };

namespace UnlockSettingsSections {
inline constexpr std::array<UnlockSettingsSection, 7> allCases{
    UnlockSettingsSection::general,  UnlockSettingsSection::faces,    UnlockSettingsSection::recognition,
    UnlockSettingsSection::camera,   UnlockSettingsSection::security, UnlockSettingsSection::about,
    UnlockSettingsSection::developer};
// Every page but the developer page, which nothing in the window leads to.
std::vector<UnlockSettingsSection> sidebarSections();
QString rawValue(UnlockSettingsSection section);
std::optional<UnlockSettingsSection> fromRaw(const QString& raw);
QString title(UnlockSettingsSection section);
QString symbol(UnlockSettingsSection section);
QColor tint(UnlockSettingsSection section);
QStringList searchWords(UnlockSettingsSection section);
// A blank query matches; otherwise the trimmed query inside the title or a search word, any case.
bool matches(UnlockSettingsSection section, const QString& query);
}  // namespace UnlockSettingsSections

// Main thread only. The shared one lives as long as the kit context, so a reopened window keeps its page
// and history.
class UnlockSettingsRouter {
 public:
  static UnlockSettingsRouter& shared();

  UnlockSettingsSection section() const { return section_; }
  // Every assignment runs the history observer with the page it replaced.
  void setSection(UnlockSettingsSection section);
  const QString& search() const { return search_; }
  void setSearch(const QString& search);
  const std::vector<UnlockSettingsSection>& back() const { return back_; }
  const std::vector<UnlockSettingsSection>& forward() const { return forward_; }

  void select(UnlockSettingsSection section) { setSection(section); }
  void goBack();
  void goForward();
  std::vector<UnlockSettingsSection> visibleSections() const;
  // Return in the search field: the first visible page, recorded like a click.
  void submitSearch();

  Subscription observeChanges(std::function<void()> observer) { return changed_.add(std::move(observer)); }

 private:
  void sectionDidChange(UnlockSettingsSection old);
  void step(UnlockSettingsSection target, std::vector<UnlockSettingsSection>& list);

  UnlockSettingsSection section_ = UnlockSettingsSection::general;
  QString search_;
  std::vector<UnlockSettingsSection> back_;
  std::vector<UnlockSettingsSection> forward_;
  bool stepping_ = false;
  ObserverList<> changed_;
};

}  // namespace quorvale
