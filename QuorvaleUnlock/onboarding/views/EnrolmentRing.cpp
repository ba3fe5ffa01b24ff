#include "QuorvaleUnlock/onboarding/views/EnrolmentRing.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "QuorvaleUnlock/onboarding/views/WelcomePalette.h"
#include "QuorvaleUnlock/overlay/CoilGlyph.h"

namespace quorvale {

namespace G = EnrolmentRingGeometry;

std::optional<double> G::sectorAngle(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::center:
      return std::nullopt;
    case EnrollmentPose::left:
      return 270;
    case EnrollmentPose::topLeft:
      return 315;
    case EnrollmentPose::top:
      return 0;
    case EnrollmentPose::topRight:
      return 45;
    case EnrollmentPose::right:
      return 90;
    case EnrollmentPose::bottomRight:
      return 135;
    case EnrollmentPose::bottom:
      return 180;
    case EnrollmentPose::bottomLeft:
      return 225;
  }
  return std::nullopt;
}

std::vector<G::Sector> G::sectors(const std::set<EnrollmentPose>& captured, int poseIndex, bool running, bool done,
                                  bool fromRecording) {
  std::vector<Sector> result;
  const auto& poses = EnrollmentPoses::allCases;
  for (std::size_t index = 0; index < poses.size(); ++index) {
    const auto angle = sectorAngle(poses[index]);
    if (!angle) continue;
    SectorState state = SectorState::track;
    if ((done && !fromRecording) || captured.contains(poses[index])) {
      state = SectorState::lit;
    } else if (running && poseIndex >= 0 && poseIndex <= 8 && static_cast<std::size_t>(poseIndex) == index) {
      state = SectorState::current;
    }
    result.push_back({poses[index], *angle, state});
  }
  return result;
}

G::Layout G::layout(const QRectF& bounds) {
  Layout l;
  l.side = std::min(bounds.width(), bounds.height());
  l.inner = std::max(0.0, l.side - discGap);
  const QPointF centre = bounds.center();
  const double ring = std::max(0.0, l.side - sectorStroke);
  l.sectors = QRectF(centre.x() - ring / 2, centre.y() - ring / 2, ring, ring);
  l.disc = QRectF(centre.x() - l.inner / 2, centre.y() - l.inner / 2, l.inner, l.inner);
  return l;
}

QPainterPath G::sectorPath(double angle, const QRectF& rect) {
  const double side = std::min(rect.width(), rect.height());
  const QRectF circle(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
  // Qt counts angles counter-clockwise from three o'clock; the ring counts clockwise from there.
  const double start = -(angle - 90 - sectorSpan / 2);
  QPainterPath path;
  path.arcMoveTo(circle, start);
  path.arcTo(circle, start, -sectorSpan);
  return path;
}

QPointF G::dotOffset(double inner, const EnrollmentSession::HeadTurn& turn) {
  const double r = inner / 2 * (0.35 + 0.55 * turn.progress);
  const double radians = (turn.angle - 90) * std::numbers::pi / 180;
  return {std::cos(radians) * r, std::sin(radians) * r};
}

std::string G::accessibleLabel(bool done, double progress) {
  if (done) return "Face captured";
  const auto percent = static_cast<long long>(std::trunc(progress * 100));
  return "Face capture, " + std::to_string(percent) + " percent";
}

EnrolmentRing::EnrolmentRing(bool reduceMotion, QWidget* parent)
    : QWidget(parent),
      dotX_(0, this),
      dotY_(0, this),
      glyph_(
          new CoilGlyph(IslandLook::scanning(), reduceMotion, UnlockWelcomePalette::coilBlue(), std::nullopt, this)) {
  for (auto& value : lit_) value = std::make_unique<AnimatedValue>(0, this);
  glyph_->setGraphicsEffect(new QGraphicsOpacityEffect(glyph_));
  setMinimumSize(220, 220);
  setAccessibleName(QString::fromStdString(G::accessibleLabel(false, 0)));
  setState({});
}

EnrolmentRing::~EnrolmentRing() = default;

void EnrolmentRing::setState(EnrolmentRingState state) {
  const bool hadDot = state_.running && state_.headTurn;
  state_ = std::move(state);
  if (state_.running && state_.headTurn) {
    const QPointF offset = G::dotOffset(G::layout(QRectF(rect())).inner, *state_.headTurn);
    if (hadDot) {
      dotX_.animateTo(offset.x(), QuorvaleMotion::quick());
      dotY_.animateTo(offset.y(), QuorvaleMotion::quick());
    } else {
      dotX_.jumpTo(offset.x());
      dotY_.jumpTo(offset.y());
    }
  }
  const auto all = G::sectors(state_.captured, state_.poseIndex, state_.running, state_.done, state_.fromRecording);
  for (std::size_t i = 0; i < all.size() && i < lit_.size(); ++i) {
    const double target = all[i].state == G::SectorState::lit ? 1 : 0;
    if (lit_[i]->target() != target) lit_[i]->animateTo(target, QuorvaleMotion::standard());
  }
  glyph_->setLook(state_.done ? IslandLook::success() : IslandLook::scanning());
  glyph_->setVisible(!state_.showsPreview());
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(glyph_->graphicsEffect())) {
    effect->setOpacity(state_.done ? 1.0 : 0.8);
  }
  setAccessibleName(QString::fromStdString(G::accessibleLabel(state_.done, state_.progress)));
  update();
}

void EnrolmentRing::resizeEvent(QResizeEvent*) { placeGlyph(); }

void EnrolmentRing::placeGlyph() {
  const auto l = G::layout(QRectF(rect()));
  const double width = l.inner * 0.42;
  glyph_->setGeometry(
      QRectF(l.disc.center().x() - width / 2, l.disc.center().y() - width / 2, width, width).toAlignedRect());
}

void EnrolmentRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto l = G::layout(QRectF(rect()));
  const auto all = G::sectors(state_.captured, state_.poseIndex, state_.running, state_.done, state_.fromRecording);
  const QColor accent = UnlockWelcomePalette::accent().resolve(this);
  const QColor track = UnlockWelcomePalette::track().resolve(this);
  for (std::size_t i = 0; i < all.size(); ++i) {
    QColor base = track;
    if (all[i].state == G::SectorState::current) {
      base = accent;
      base.setAlphaF(accent.alphaF() * 0.45F);
    }
    const double lit = i < lit_.size() ? lit_[i]->value() : 0;
    const QColor colour = mixColour(base, accent, lit);
    QPen pen(colour, G::sectorStroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(G::sectorPath(all[i].angle, l.sectors));
  }

  // The disc's shadow, then the disc.
  QColor shadow = UnlockWelcomePalette::boxShadow().resolve(this);
  p.setPen(Qt::NoPen);
  for (int ring = 6; ring >= 1; --ring) {
    shadow.setAlphaF(0.16F / 8);
    p.setBrush(shadow);
    p.drawEllipse(l.disc.translated(0, 8).adjusted(-ring * 2, -ring * 2, ring * 2, ring * 2));
  }
  QPainterPath disc;
  disc.addEllipse(l.disc);
  p.setBrush(UnlockWelcomePalette::enrolmentDisc().resolve(this));
  p.drawPath(disc);
  if (state_.showsPreview()) {
    p.save();
    p.setClipPath(disc);
    const QImage mirrored = state_.preview.mirrored(true, false);
    const QSizeF size = QSizeF(mirrored.size()).scaled(l.disc.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(l.disc.center().x() - size.width() / 2, l.disc.center().y() - size.height() / 2, size.width(),
                        size.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, mirrored);
    p.restore();
  }

  if (state_.running && state_.headTurn) {
    const QPointF centre = l.disc.center() + QPointF(dotX_.value(), dotY_.value());
    p.setBrush(UnlockWelcomePalette::enrolmentDotRim().resolve(this));
    p.drawEllipse(centre, 6, 6);
    p.setBrush(House::onAccent().resolve(this));
    p.drawEllipse(centre, 5, 5);
  }
}

}  // namespace quorvale
