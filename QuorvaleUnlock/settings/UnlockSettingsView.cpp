#include "QuorvaleUnlock/settings/UnlockSettingsView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/SymbolRegistry.h"
#include "QuorvaleKit/windows/HouseSettings.h"
#include "QuorvaleUnlock/settings/SettingsControls.h"
#include "QuorvaleUnlock/settings/SettingsPageView.h"
#include "QuorvaleUnlock/settings/UnlockSettingsPalette.h"

namespace quorvale {

namespace {

// One page in the sidebar: a 22-point tile of the page's tint, its title; tinted when selected.
class SidebarRow : public QAbstractButton {
 public:
  SidebarRow(const SettingsSidebarRow& row, QWidget* parent) : QAbstractButton(parent), row_(row) {
    setText(row.title);
    setAccessibleName(row.title);
    setCheckable(false);
    setFixedHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }
  bool isSelected() const { return row_.selected; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Appearance a = appearanceOf(this);
    if (row_.selected)
      p.fillPath(HouseShape::rounded(8).path(QRectF(rect())), UnlockSettingsPalette::selectionFill().resolve(a));
    const QRectF tile(8, 4, 22, 22);
    p.fillPath(HouseShape::rounded(6).path(tile), UnlockSettingsSections::tint(row_.section));
    Symbols::draw(p, row_.symbol, tile.adjusted(5.25, 5.25, -5.25, -5.25), House::onAccent().resolve(this), 1.4);
    p.setPen(UnlockSettingsPalette::ink().resolve(a));
    p.setFont(HouseFont::font(13, row_.selected ? HouseWeight::medium : HouseWeight::regular));
    p.drawText(QRectF(39, 0, width() - 47, height()), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               row_.title);
  }

 private:
  SettingsSidebarRow row_;
};

class Chevron : public QAbstractButton {
 public:
  Chevron(const QString& symbol, const QString& name, QWidget* parent) : QAbstractButton(parent), symbol_(symbol) {
    setAccessibleName(name);
    setToolTip(name);
    setFixedSize(30, 26);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.72);
    const Appearance a = appearanceOf(this);
    const auto& ink = isEnabled() ? UnlockSettingsPalette::inkSecondary() : UnlockSettingsPalette::inkDisabled();
    Symbols::draw(p, symbol_, QRectF(9, 7, 12, 12), ink.resolve(a), 1.5);
  }

 private:
  QString symbol_;
};

class ChevronCapsule : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Appearance a = appearanceOf(this);
    const QRectF r(rect());
    p.fillPath(HouseShape::capsule().path(r), UnlockSettingsPalette::toolbarFill().resolve(a));
    strokeBorder(p, HouseShape::capsule(), r, UnlockSettingsPalette::toolbarStroke().resolve(a), 0.5);
  }
};

class ReadinessDot : public QWidget {
 public:
  explicit ReadinessDot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }
  bool ready = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(
        (ready ? UnlockSettingsPalette::green() : UnlockSettingsPalette::inkQuaternary()).resolve(appearanceOf(this)));
    p.drawEllipse(QRectF(0, 0, 7, 7));
  }
};

}  // namespace

UnlockSettingsView::UnlockSettingsView(UnlockSettingsRouter& router, SettingsSource& source, QWidget* parent)
    : QWidget(parent), router_(router), source_(source) {
  setMinimumSize(760, 520);
  auto* columns = new QHBoxLayout(this);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);

  auto* side = new QWidget();
  side->setFixedWidth(sidebarWidth);
  auto* bar = new QVBoxLayout(side);
  bar->setContentsMargins(8, 0, 8, 12);
  bar->setSpacing(0);
  bar->addSpacing(44);
  search_ = new SettingsSearchField(QStringLiteral("Search"));
  search_->setText(router_.search());
  auto* searchRow = new QHBoxLayout();
  searchRow->setContentsMargins(2, 0, 2, 8);
  searchRow->addWidget(search_);
  bar->addLayout(searchRow);
  auto* brand = new QHBoxLayout();
  brand->setContentsMargins(8, 6, 8, 10);
  brand->setSpacing(10);
  brand->addWidget(new UnlockMarkTile(32));
  auto* names = new QVBoxLayout();
  names->setSpacing(0);
  names->addWidget(new SettingsText(QString::fromUtf8(SettingsTexts::productName),
                                    HouseFont::font(13, HouseWeight::bold), UnlockSettingsPalette::ink()));
  version_ = new SettingsText(QString(), HouseFont::font(11.5), UnlockSettingsPalette::inkTertiary());
  names->addWidget(version_);
  brand->addLayout(names, 1);
  bar->addLayout(brand);
  rows_ = new QWidget();
  auto* rowList = new QVBoxLayout(rows_);
  rowList->setContentsMargins(0, 0, 0, 0);
  rowList->setSpacing(0);
  bar->addWidget(rows_);
  empty_ = new SettingsText(QString(), HouseFont::font(12), UnlockSettingsPalette::inkTertiary());
  empty_->setContentsMargins(8, 8, 8, 8);
  bar->addWidget(empty_);
  bar->addStretch(1);
  auto* ready = new QHBoxLayout();
  ready->setContentsMargins(8, 0, 8, 0);
  ready->setSpacing(7);
  dot_ = new ReadinessDot(side);
  ready->addWidget(dot_, 0, Qt::AlignVCenter);
  readiness_ = new SettingsText(QString(), HouseFont::font(11.5), UnlockSettingsPalette::inkTertiary());
  ready->addWidget(readiness_, 1);
  bar->addLayout(ready);
  columns->addWidget(side);

  auto* pageColumn = new QVBoxLayout();
  pageColumn->setSpacing(0);
  pageColumn->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QHBoxLayout();
  toolbar->setContentsMargins(20, 0, 20, 0);
  toolbar->setSpacing(12);
  auto* capsule = new ChevronCapsule();
  auto* chevrons = new QHBoxLayout(capsule);
  chevrons->setContentsMargins(2, 2, 2, 2);
  chevrons->setSpacing(0);
  back_ = new Chevron(QStringLiteral("chevron.left"), QStringLiteral("Back"), capsule);
  forward_ = new Chevron(QStringLiteral("chevron.right"), QStringLiteral("Forward"), capsule);
  chevrons->addWidget(back_);
  chevrons->addWidget(forward_);
  capsule->setFixedSize(2 + 30 + 30 + 2, 2 + 26 + 2);
  toolbar->addWidget(capsule, 0, Qt::AlignVCenter);
  title_ = new SettingsText(QString(), HouseFont::font(15, HouseWeight::bold), UnlockSettingsPalette::ink());
  toolbar->addWidget(title_, 1, Qt::AlignVCenter);
  auto* toolbarHolder = new QWidget();
  toolbarHolder->setFixedHeight(toolbarHeight);
  toolbarHolder->setLayout(toolbar);
  pageColumn->addWidget(toolbarHolder);
  scroll_ = new QScrollArea();
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The canvas painted under the page shows through the scroll area and the page.
  // A thin grey indicator reads on both appearances.
  scroll_->setStyleSheet(QStringLiteral(
      "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
      "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 14px 0; }"
      "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 0.45); border-radius: 4px; min-height: 28px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
  scroll_->viewport()->setAutoFillBackground(false);
  pageColumn->addWidget(scroll_, 1);
  columns->addLayout(pageColumn, 1);

  connect(search_, &SettingsSearchField::textChanged, this, [this](const QString& text) { router_.setSearch(text); });
  connect(search_->field(), &QLineEdit::returnPressed, this, [this] { router_.submitSearch(); });
  connect(back_, &QAbstractButton::clicked, this, [this] { router_.goBack(); });
  connect(forward_, &QAbstractButton::clicked, this, [this] { router_.goForward(); });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) source_.refresh();
  });
  routerWatch_ = router_.observeChanges([this] { scheduleReload(); });
  sourceWatch_ = source_.observeChanges([this] { scheduleReload(); });
  reloadNow();
}

void UnlockSettingsView::scheduleReload() {
  if (reloadPending_) return;
  reloadPending_ = true;
  // Never rebuilt inside the click that caused it: the clicked control would go from under it.
  QTimer::singleShot(0, this, [this] { runPendingReload(); });
}

void UnlockSettingsView::runPendingReload() {
  if (!reloadPending_) return;
  // A confirmation or a menu opened from the page runs its own loop inside a control's handler;
  // the page waits until it is closed rather than pull that control away.
  if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
    QTimer::singleShot(50, this, [this] { runPendingReload(); });
    return;
  }
  reloadNow();
}

void UnlockSettingsView::reloadNow() {
  reloadPending_ = false;
  if (shown_ != router_.section()) source_.pageAppeared(router_.section());
  facts_ = source_.facts();
  reloadSidebar();
  reloadPage();
}

void UnlockSettingsView::reloadSidebar() {
  sidebar_ = SettingsPages::sidebar(router_, facts_);
  version_->setText(sidebar_.versionLine);
  auto* list = static_cast<QVBoxLayout*>(rows_->layout());
  while (auto* item = list->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (const auto& row : sidebar_.rows) {
    auto* button = new SidebarRow(row, rows_);
    connect(button, &QAbstractButton::clicked, this, [this, s = row.section] { router_.select(s); });
    list->addWidget(button);
  }
  empty_->setVisible(sidebar_.emptyText.has_value());
  empty_->setText(sidebar_.emptyText.value_or(QString()));
  static_cast<ReadinessDot*>(dot_)->ready = sidebar_.ready;
  dot_->update();
  readiness_->setText(sidebar_.readiness);
  back_->setEnabled(sidebar_.canGoBack);
  forward_->setEnabled(sidebar_.canGoForward);
  title_->setText(sidebar_.pageTitle);
  if (search_->text() != router_.search()) search_->setText(router_.search());
}

SettingsPage UnlockSettingsView::describePage() {
  switch (router_.section()) {
    case UnlockSettingsSection::general:
      return SettingsPages::general(facts_, source_);
    case UnlockSettingsSection::faces:
      return SettingsPages::withNotices(SettingsPages::faces(facts_, faces_, source_), facts_, source_);
    case UnlockSettingsSection::recognition:
      return SettingsPages::withNotices(SettingsPages::recognition(facts_, source_), facts_, source_);
    case UnlockSettingsSection::camera:
      return SettingsPages::withNotices(SettingsPages::camera(facts_, source_), facts_, source_);
    case UnlockSettingsSection::security:
      return SettingsPages::withNotices(SettingsPages::security(facts_, source_), facts_, source_);
    case UnlockSettingsSection::about:
      return SettingsPages::withNotices(SettingsPages::about(facts_, source_), facts_, source_);
    case UnlockSettingsSection::developer:
      return SettingsPages::developer();
  }
  return {};
}

void UnlockSettingsView::reloadPage() {
  const bool samePage = shown_ == router_.section();
  const int scrolled = samePage ? scroll_->verticalScrollBar()->value() : 0;
  if (!samePage) faces_ = {};
  shown_ = router_.section();
  QWidget* old = scroll_->takeWidget();
  if (old) {
    old->hide();
    old->deleteLater();
  }
  QWidget* page = buildSettingsPage(describePage());
  page->setAutoFillBackground(false);
  scroll_->setWidget(page);
  page->show();
  scroll_->verticalScrollBar()->setValue(scrolled);
  // A rename field takes the keyboard as it opens.
  if (faces_.renaming) {
    if (auto* field = page->findChild<QLineEdit*>()) field->setFocus();
  }
}

void UnlockSettingsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const QPainterPath outline = continuousRoundedRect(QRectF(rect()), HouseSettingsWindow::cornerRadius);
  p.setClipPath(outline);
  p.fillRect(QRectF(0, 0, sidebarWidth, height()), UnlockSettingsPalette::surface().resolve(a));
  p.fillRect(QRectF(sidebarWidth, 0, width() - sidebarWidth, height()), UnlockSettingsPalette::canvas().resolve(a));
}

}  // namespace quorvale
