#include "QuorvaleKit/windows/SystemSettingsGuide.h"

#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QUrl>
#include <cmath>

#include "QuorvaleKit/design/Appearance.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/design/QuorvaleMark.h"
#include "QuorvaleKit/design/SymbolRegistry.h"
#include "QuorvaleKit/system/KitContext.h"
#include "QuorvaleKit/windows/HouseWelcome.h"
#include "QuorvaleKit/windows/linux/X11WindowList.h"

namespace quorvale {

namespace {

class X11GuideWindowSystem final : public GuideWindowSystem {
 public:
  explicit X11GuideWindowSystem(std::unique_ptr<x11::WindowList> list) : list_(std::move(list)) {}
  bool listsWindows() const override { return true; }
  std::optional<std::vector<ListedWindow>> windows() override {
    const auto clients = list_->clients();
    if (!clients) return std::nullopt;
    std::vector<ListedWindow> out;
    out.reserve(clients->size());
    for (const auto& c : *clients)
      out.push_back({QString::fromStdString(c.name), QRectF(c.x, c.y, c.width, c.height), c.normal, c.active});
    return out;
  }
  bool knowsActiveWindow() const override { return list_->hasActiveWindowHint(); }

 private:
  std::unique_ptr<x11::WindowList> list_;
};

class UnavailableGuideWindowSystem final : public GuideWindowSystem {
 public:
  bool listsWindows() const override { return false; }
  std::optional<std::vector<ListedWindow>> windows() override { return std::nullopt; }
  bool knowsActiveWindow() const override { return false; }
};

bool named(const ListedWindow& w, const QStringList& names) { return names.contains(w.name); }

}  // namespace

std::unique_ptr<GuideWindowSystem> makeGuideWindowSystem() {
  if (QGuiApplication::platformName() == QLatin1String("xcb"))
    if (auto list = x11::WindowList::open()) return std::make_unique<X11GuideWindowSystem>(std::move(list));
  return makeUnavailableGuideWindowSystem();
}

std::unique_ptr<GuideWindowSystem> makeUnavailableGuideWindowSystem() {
  return std::make_unique<UnavailableGuideWindowSystem>();
}

namespace GuideGeometry {

std::optional<ScreenRect> settingsWindowBounds(const std::vector<ListedWindow>& windows, const QStringList& names,
                                               std::optional<double> primaryBottom) {
  const ListedWindow* best = nullptr;
  for (const auto& w : windows) {
    if (!w.normal || !named(w, names)) continue;
    if (!(w.bounds.width() > 300 && w.bounds.height() > 200)) continue;
    // Strictly larger only: on equal areas the one nearer the front stays.
    if (!best || w.bounds.width() * w.bounds.height() > best->bounds.width() * best->bounds.height()) best = &w;
  }
  if (!best || !primaryBottom) return std::nullopt;
  return ScreenCoordinates::fromQt(best->bounds, *primaryBottom);
}

bool settingsIsFrontmost(const std::vector<ListedWindow>& windows, const QStringList& names, bool activeKnown) {
  if (!activeKnown) return true;
  for (const auto& w : windows)
    if (w.active) return named(w, names);
  return false;
}

ScreenRect panelFrame(const ScreenRect& W) {
  const double allowance = W.width >= sidebarMinWidth ? sidebarAllowance : 0;
  const double left = W.minX() + allowance;
  const double x = left + (W.maxX() - left - panelSize.width()) * 0.5;
  const double y = W.minY() + 18 - 24;
  return {x, y, panelSize.width(), panelSize.height()};
}

ScreenRect restingFrame(const ScreenRect& visible) {
  return {visible.midX() - panelSize.width() / 2, visible.minY() + 48, panelSize.width(), panelSize.height()};
}

}  // namespace GuideGeometry

SystemSettingsGuide& SystemSettingsGuide::shared() {
  return KitContext::required().service<SystemSettingsGuide>([](KitContext&) {
    // Its panel and its moves draw on these: asked first, they are torn down after it.
    (void)AppearanceMonitor::shared();
    (void)MotionTicker::shared();
    return std::make_unique<SystemSettingsGuide>(makeGuideWindowSystem());
  });
}

const QString& SystemSettingsGuide::returnText() {
  static const QString text = QStringLiteral("Taking you back\u2026");
  return text;
}

SystemSettingsGuide::SystemSettingsGuide(std::unique_ptr<GuideWindowSystem> windowSystem, QObject* parent)
    : QObject(parent),
      windowSystem_(std::move(windowSystem)),
      names_{QStringLiteral("Settings"), QStringLiteral("System Settings")} {
  follow_.setOnTick([this](double elapsed) {
    if (elapsed - lastStepAt_ < followInterval) return;
    lastStepAt_ = elapsed;
    reposition();
  });
}

SystemSettingsGuide::~SystemSettingsGuide() {
  follow_.stop();
  delete panel_.data();
}

void SystemSettingsGuide::show(const QString& appName, const QString& title, const QString& detail,
                               const QString& grantedTitle, const QString& grantedDetail) {
  appName_ = appName;
  title_ = title;
  detail_ = detail;
  grantedTitle_ = grantedTitle;
  grantedDetail_ = grantedDetail;
  granted_ = false;
  emit changed();
  if (!panel_) {
    auto* view = new SystemSettingsGuideView(this);
    view->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->resize(GuideGeometry::panelSize.toSize());
    panel_ = view;
  }
  if (!follow_.isRunning()) {
    lastStepAt_ = 0;
    follow_.start();
  }
}

void SystemSettingsGuide::markGranted() {
  granted_ = true;
  emit changed();
}

void SystemSettingsGuide::dismiss() {
  follow_.stop();
  if (panel_ && panel_->isVisible()) panel_->hide();
}

std::optional<ScreenRect> SystemSettingsGuide::settingsWindowBounds() {
  const auto windows = windowSystem_->windows();
  if (!windows) return std::nullopt;
  std::optional<double> bottom;
  if (QGuiApplication::primaryScreen()) bottom = ScreenCoordinates::primaryBottom();
  return GuideGeometry::settingsWindowBounds(*windows, names_, bottom);
}

void SystemSettingsGuide::reposition() {
  if (!panel_) return;
  std::optional<ScreenRect> target;
  if (!windowSystem_->listsWindows()) {
    // No window list: the guide stays where it was first put.
    if (panel_->isVisible()) return;
    target = GuideGeometry::restingFrame(ScreenCoordinates::visibleFrame(QGuiApplication::primaryScreen()));
  } else {
    const auto windows = windowSystem_->windows();
    if (windows && GuideGeometry::settingsIsFrontmost(*windows, names_, windowSystem_->knowsActiveWindow())) {
      std::optional<double> bottom;
      if (QGuiApplication::primaryScreen()) bottom = ScreenCoordinates::primaryBottom();
      if (const auto w = GuideGeometry::settingsWindowBounds(*windows, names_, bottom))
        target = GuideGeometry::panelFrame(*w);
    }
  }
  if (!target) {
    if (panel_->isVisible()) panel_->hide();
    return;
  }
  const QRect frame = ScreenCoordinates::toQt(*target).toAlignedRect();
  bool placed = false;
  if (panel_->geometry() != frame) {
    panel_->setGeometry(frame);
    placed = true;
  }
  if (!panel_->isVisible()) {
    panel_->show();
    placed = true;
  }
  if (placed) ++placements_;
}

GuideLook describeGuide(const SystemSettingsGuide& guide) {
  const bool g = guide.granted();
  return {g ? guide.grantedTitle() : guide.title(),
          g ? guide.grantedDetail() : guide.detail(),
          g ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("arrow.up"),
          g ? 22.0 : 15.0,
          g,
          guide.appName() + QStringLiteral(", drag into the list")};
}

SystemSettingsGuideView::SystemSettingsGuideView(SystemSettingsGuide* guide, QWidget* parent)
    : QWidget(parent), guide_(guide), grant_(guide && guide->granted() ? 1.0 : 0.0, this) {
  setToolTip(QString());
  if (guide) {
    connect(guide, &SystemSettingsGuide::changed, this, [this] {
      if (!guide_) return;
      grant_.animateTo(guide_->granted() ? 1.0 : 0.0, QuorvaleMotion::standard());
      setAccessibleName(describeGuide(*guide_).iconAccessibleName);
      update();
    });
  }
}

QRectF SystemSettingsGuideView::capsuleRect() const {
  const QSizeF c = GuideGeometry::capsuleSize;
  return {(width() - c.width()) / 2, (height() - c.height()) / 2, c.width(), c.height()};
}

QRectF SystemSettingsGuideView::iconRect() const {
  const QRectF c = capsuleRect();
  return {c.left() + 12, c.center().y() - 22, 44, 44};
}

void SystemSettingsGuideView::paintEvent(QPaintEvent*) {
  if (!guide_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const QRectF capsule = capsuleRect();
  // The soft shadow first: black 0.25, blur 10, 3 down, the whole at 0.6.
  drawShadow(p, HouseShape::capsule(), capsule.translated(0, 3), 10, House::guideShadow().resolve(a));
  HouseGlass::paint(p, HouseShape::capsule(), capsule, false, a);

  const GuideLook look = describeGuide(*guide_);
  // The application's icon, or the maker's mark when it has none.
  const QRectF icon = iconRect();
  const QIcon appIcon = QApplication::windowIcon();
  if (!appIcon.isNull())
    appIcon.paint(&p, icon.toRect());
  else {
    p.fillPath(continuousRoundedRect(icon, icon.width() * 0.225), House::accent().resolve(a));
    const QImage mark = QuorvaleMark::tinted(QuorvaleMark::imageForWidth(icon.width() * 0.72, devicePixelRatioF()),
                                             House::onAccent().resolve(a));
    const QSizeF m = mark.deviceIndependentSize();
    p.drawImage(QRectF(icon.center().x() - m.width() / 2, icon.center().y() - m.height() / 2, m.width(), m.height()),
                mark);
  }

  const double textLeft = icon.right() + 12;
  const double symbolWidth = 26;
  const double textRight = capsule.right() - 18 - symbolWidth - 8;
  const QFont titleFont = HouseFont::font(13, HouseWeight::semibold);
  const QFont detailFont = HouseFont::font(11);
  const QFontMetricsF tm(titleFont), dm(detailFont);
  const double textWidth = std::max(textRight - textLeft, 0.0);
  const QRectF titleBox = tm.boundingRect(QRectF(0, 0, textWidth, 1000), Qt::TextWordWrap, look.headline);
  const QRectF detailBox = dm.boundingRect(QRectF(0, 0, textWidth, 1000), Qt::TextWordWrap, look.detail);
  const double total = titleBox.height() + 2 + detailBox.height();
  double y = capsule.center().y() - total / 2;
  p.setFont(titleFont);
  p.setPen(House::ink().resolve(a));
  p.drawText(QRectF(textLeft, y, textWidth, titleBox.height()), Qt::TextWordWrap, look.headline);
  y += titleBox.height() + 2;
  p.setFont(detailFont);
  p.setPen(House::inkSecondary().resolve(a));
  p.drawText(QRectF(textLeft, y, textWidth, detailBox.height()), Qt::TextWordWrap, look.detail);

  // The arrow gives way to the check as the grant animates in.
  const double g = std::clamp(grant_.value(), 0.0, 1.0);
  const QPointF centre(capsule.right() - 18 - symbolWidth / 2, capsule.center().y());
  auto drawSymbol = [&](const QString& name, double size, const QColor& colour, double opacity) {
    if (opacity <= 0.01) return;
    p.save();
    p.setOpacity(opacity);
    Symbols::draw(p, name, QRectF(centre.x() - size / 2, centre.y() - size / 2, size, size), colour, 1.3);
    p.restore();
  };
  drawSymbol(QStringLiteral("arrow.up"), 15, House::accent().resolve(a), 1 - g);
  drawSymbol(QStringLiteral("checkmark.circle.fill"), 22, HouseWelcomePalette::green().resolve(a), g);
}

void SystemSettingsGuideView::mousePressEvent(QMouseEvent* event) {
  pressAt_ = event->position().toPoint();
  pressedOnIcon_ = event->button() == Qt::LeftButton && iconRect().contains(event->position());
}

void SystemSettingsGuideView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedOnIcon_ || (event->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
    return;
  pressedOnIcon_ = false;
  // The drag carries the application's own file, as the settings list expects an application.
  auto* drag = new QDrag(this);
  auto* data = new QMimeData();
  const QString path = QCoreApplication::applicationFilePath();
  if (!path.isEmpty()) data->setUrls({QUrl::fromLocalFile(path)});
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

}  // namespace quorvale
