#pragma once
// The enrolment ring: eight sectors round a disc, one for each head turn the enrolment asks for,
// the mirrored live picture in the disc while the camera runs, and a dot that shows where the
// head points during a turn. The geometry and the spoken label are pure; the widget draws a state.

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaleKit/design/QuorvaleMotion.h"
#include "QuorvaleUnlockCore/faces/EnrollmentSession.h"

namespace quorvale {

class CoilGlyph;

namespace EnrolmentRingGeometry {

inline constexpr double sectorStroke = 10;
inline constexpr double sectorSpan = 30;
inline constexpr double discGap = 40;

// The sector's direction in degrees clockwise from the top; none for the centre pose.
std::optional<double> sectorAngle(EnrollmentPose pose);

enum class SectorState { track, current, lit };

struct Sector {
  EnrollmentPose pose;
  double angle;
  SectorState state;
  friend bool operator==(const Sector&, const Sector&) = default;
};

// The eight sectors in pose order. Lit: captured, or everything when done, except from a recording,
// whose capture may end with turns it never showed: only those taken are lit. Current: the pose asked
// for while running (never the centre, which has no sector).
std::vector<Sector> sectors(const std::set<EnrollmentPose>& captured, int poseIndex, bool running, bool done,
                            bool fromRecording = false);

struct Layout {
  double side = 0;
  double inner = 0;
  QRectF sectors;  // the sectors' square (their arcs run on its inscribed circle)
  QRectF disc;
  friend bool operator==(const Layout&, const Layout&) = default;
};
// Inside `bounds`: the smaller side, centred.
Layout layout(const QRectF& bounds);

// One 30-degree arc centred on `angle` on the circle inscribed in `rect`, drawn clockwise.
QPainterPath sectorPath(double angle, const QRectF& rect);
// Where the head-turn dot sits, from the disc's centre (y down).
QPointF dotOffset(double inner, const EnrollmentSession::HeadTurn& turn);
// "Face captured", or "Face capture, N percent" with the progress truncated.
std::string accessibleLabel(bool done, double progress);

}  // namespace EnrolmentRingGeometry

// What the ring shows at one moment.
struct EnrolmentRingState {
  std::set<EnrollmentPose> captured;
  int poseIndex = 0;
  double progress = 0;
  std::optional<EnrollmentSession::HeadTurn> headTurn;
  bool running = false;
  bool done = false;
  bool fromRecording = false;
  QImage preview;  // not mirrored; shown only while running
  // Whether the disc shows the live picture (else the eye glyph).
  bool showsPreview() const { return running && !preview.isNull(); }
};

class EnrolmentRing final : public QWidget {
  Q_OBJECT
 public:
  explicit EnrolmentRing(bool reduceMotion, QWidget* parent = nullptr);
  ~EnrolmentRing() override;
  void setState(EnrolmentRingState state);
  const EnrolmentRingState& state() const { return state_; }
  CoilGlyph* glyph() const { return glyph_; }
  QSize sizeHint() const override { return {220, 220}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeGlyph();
  EnrolmentRingState state_;
  std::array<std::unique_ptr<AnimatedValue>, 8> lit_;
  // The dot's offset from the disc's centre, moved with the quick spring.
  AnimatedValue dotX_;
  AnimatedValue dotY_;
  CoilGlyph* glyph_;
};

}  // namespace quorvale
