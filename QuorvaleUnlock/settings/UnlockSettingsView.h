#pragma once
// The settings window's content: the sidebar (search, mark and version, pages, readiness), the
// toolbar strip (back, forward, page title) and the scrolling page the router has chosen. It
// keeps only the Faces page's rename in progress; the rest is the router's and the model's.

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleUnlock/settings/SettingsPages.h"
#include "QuorvaleUnlock/settings/UnlockSettingsRouter.h"

namespace quorvale {

class SettingsSearchField;
class SettingsText;

// The model as the window reads and changes it.
class SettingsSource : public SettingsActions {
 public:
  virtual SettingsFacts facts() = 0;
  virtual Subscription observeChanges(std::function<void()> observer) = 0;
  // The application came back to the front: permissions may have changed meanwhile.
  virtual void refresh() = 0;
  // A page came into view (the camera page reads the cameras afresh).
  virtual void pageAppeared(UnlockSettingsSection section) = 0;
};

class UnlockSettingsView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int sidebarWidth = 216;
  static constexpr int toolbarHeight = 52;
  UnlockSettingsView(UnlockSettingsRouter& router, SettingsSource& source, QWidget* parent = nullptr);

  SettingsSearchField* search() const { return search_; }
  QAbstractButton* backButton() const { return back_; }
  QAbstractButton* forwardButton() const { return forward_; }
  QWidget* page() const { return scroll_->widget(); }
  QWidget* sidebarRows() const { return rows_; }
  const SettingsSidebar& sidebar() const { return sidebar_; }
  // Draws everything again now (otherwise changes are drawn on the next turn of the loop).
  void reloadNow();
  // What the current page shows.
  SettingsPage describePage();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void scheduleReload();
  void runPendingReload();
  void reloadSidebar();
  void reloadPage();

  UnlockSettingsRouter& router_;
  SettingsSource& source_;
  FacesPageState faces_;
  SettingsSidebar sidebar_;
  SettingsFacts facts_;
  std::optional<UnlockSettingsSection> shown_;
  bool reloadPending_ = false;
  SettingsSearchField* search_;
  SettingsText* version_;
  QWidget* rows_;
  SettingsText* empty_;
  QWidget* dot_;
  SettingsText* readiness_;
  QAbstractButton* back_;
  QAbstractButton* forward_;
  SettingsText* title_;
  QScrollArea* scroll_;
  Subscription routerWatch_;
  Subscription sourceWatch_;
};

}  // namespace quorvale
