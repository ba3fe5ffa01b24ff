#include "QuorvaleKit/windows/HouseStepChrome.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/design/HouseButton.h"
#include "QuorvaleKit/design/HouseControls.h"
#include "QuorvaleKit/design/HouseFont.h"
#include "QuorvaleKit/design/HousePalette.h"
#include "QuorvaleKit/design/HouseShape.h"
#include "QuorvaleKit/design/HouseSurfaces.h"
#include "QuorvaleKit/windows/HouseWelcome.h"

namespace quorvale {

namespace {
constexpr double titleTopPadding = 4;

QFont titleFontWithTracking() {
  QFont f = HouseFont::font(22, HouseWeight::bold);
  f.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
  return f;
}
}  // namespace

HouseStepTitle::HouseStepTitle(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(text);
}

QFont HouseStepTitle::font() { return titleFontWithTracking(); }

int HouseStepTitle::heightForWidth(int width) const {
  const QRectF box = QFontMetricsF(font()).boundingRect(QRectF(0, 0, std::max(width, 1), 100000),
                                                        Qt::TextWordWrap | Qt::AlignLeft, text_);
  return static_cast<int>(std::ceil(box.height() + titleTopPadding));
}

QSize HouseStepTitle::sizeHint() const { return {320, heightForWidth(320)}; }

void HouseStepTitle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font());
  // No colour of its own: the surroundings' ink.
  p.setPen(House::ink().resolve(appearanceOf(this)));
  p.drawText(QRectF(0, titleTopPadding, width(), height() - titleTopPadding), Qt::TextWordWrap | Qt::AlignLeft, text_);
}

HouseWelcomeBodyText::HouseWelcomeBodyText(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(text);
}

QStringList HouseWelcomeBodyText::lines(double width) const {
  QStringList out;
  QTextLayout layout(text_, HouseFont::font(13));
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(std::max(width, 1.0));
    out << text_.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return out;
}

int HouseWelcomeBodyText::heightForWidth(int width) const {
  const auto n = lines(width).size();
  if (n == 0) return 0;
  const double lineHeight = QFontMetricsF(HouseFont::font(13)).height();
  return static_cast<int>(std::ceil(n * lineHeight + (n - 1) * lineSpacing));
}

void HouseWelcomeBodyText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(HouseFont::font(13));
  p.setPen(House::inkSecondary().resolve(appearanceOf(this)));
  const double lineHeight = QFontMetricsF(p.font()).height();
  double y = 0;
  for (const QString& line : lines(width())) {
    p.drawText(QRectF(0, y, width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               line.trimmed());
    y += lineHeight + lineSpacing;
  }
}

namespace HouseStepDotsGeometry {

std::vector<QRectF> frames(int count, double current) {
  std::vector<QRectF> out;
  double x = 0;
  for (int i = 0; i < count; ++i) {
    // Widths blend as the bar slides from one dot to the next.
    const double lit = std::clamp(1 - std::abs(i - current), 0.0, 1.0);
    const double w = dotSize + (barWidth - dotSize) * lit;
    out.emplace_back(x, 0, w, dotSize);
    x += w + spacing;
  }
  return out;
}

double width(int count, int index) {
  const auto f = frames(count, index);
  return f.empty() ? 0 : f.back().right();
}

QString accessibleLabel(int count, int index) {
  return QStringLiteral("Step %1 of %2").arg(static_cast<long long>(index) + 1).arg(static_cast<long long>(count));
}

}  // namespace HouseStepDotsGeometry

HouseStepDots::HouseStepDots(int count, int index, QWidget* parent)
    : QWidget(parent), count_(std::max(count, 0)), index_(index), position_(index, this) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(HouseStepDotsGeometry::accessibleLabel(count_, index_));
}

void HouseStepDots::setIndex(int index) {
  if (index == index_) return;
  index_ = index;
  position_.animateTo(index, QuorvaleMotion::standard());
  setAccessibleName(HouseStepDotsGeometry::accessibleLabel(count_, index_));
  updateGeometry();
  update();
}

QSize HouseStepDots::sizeHint() const {
  return {static_cast<int>(std::ceil(HouseStepDotsGeometry::width(count_, index_))),
          static_cast<int>(HouseStepDotsGeometry::dotSize)};
}

void HouseStepDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Appearance a = appearanceOf(this);
  const double current = position_.value();
  const auto frames = HouseStepDotsGeometry::frames(count_, current);
  const double y = (height() - HouseStepDotsGeometry::dotSize) / 2;
  const QColor accent = House::accent().resolve(a), idle = HouseWelcomePalette::idleDot().resolve(a);
  for (int i = 0; i < static_cast<int>(frames.size()); ++i) {
    const double lit = std::clamp(1 - std::abs(i - current), 0.0, 1.0);
    p.fillPath(capsulePath(frames[i].translated(0, y)), mixColour(idle, accent, lit));
  }
}

HouseStepFooter::HouseStepFooter(int count, int index, QWidget* buttons, QWidget* parent)
    : QWidget(parent), dots_(new HouseStepDots(count, index)), buttons_(buttons ? buttons : new QWidget()) {
  setFixedHeight(static_cast<int>(HouseWelcomeMetrics::footerHeight));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 0, 24, 0);
  row->setSpacing(10);
  row->addWidget(dots_, 0, Qt::AlignVCenter);
  row->addSpacing(16);  // the least room between the dots and the buttons
  row->addStretch(1);
  row->addWidget(buttons_, 0, Qt::AlignVCenter);
  // One shortcut per key, no auto-repeat: holding Return does not click twice.
  for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    connect(shortcut, &QShortcut::activated, this, &HouseStepFooter::activatePrimary);
  }
}

HouseButton* HouseStepFooter::primaryButton() const {
  for (auto* b : buttons_->findChildren<HouseButton*>())
    if (b->style().prominent && b->isEnabled() && b->isVisibleTo(buttons_)) return b;
  if (auto* b = qobject_cast<HouseButton*>(buttons_); b && b->style().prominent && b->isEnabled()) return b;
  return nullptr;
}

bool HouseStepFooter::activatePrimary() {
  HouseButton* b = primaryButton();
  if (!b) return false;
  b->click();
  return true;
}

}  // namespace quorvale
