#pragma once
// Evidence that only a live head gives. Depth that is a head: the points followed on the upper face move
// with a parallax that the face mesh's own shape explains better than a flat, folded or curved sheet.
// A change of shape: eyelids, lips or brows open or close by more than the jitter that the same look
// shows on the points a skull holds in place. Pure.

#include <algorithm>
#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "QuorvaleUnlockCore/liveness/LivenessFrame.h"
#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"
#include "QuorvaleUnlockCore/liveness/Planarity.h"

namespace quorvale {

struct HeadShapeTuning {
  // A pair's followed points must miss their best homography by this much (median, over the face width)
  // before any shape is read into them: less is a plane, or motion too small to show one.
  double depthResidual = LivenessKnobs::depthResidual.value;
  // The head's shape fits a pair when it misses by at most this share of the best sheet's miss: the
  // head's fit holds that sheet's bend too, so what the depth must explain is what the sheet left (the
  // nose and the eyes' hollows), and tracking noise stays in every miss.
  double headAdvantage = LivenessKnobs::headAdvantage.value;
  // Seconds a pair's frames must lie apart for its depth to be fitted: the planar cue's shortest pairs
  // serve a face turning too fast to keep its points, and cost a fit on every frame; the head's depth
  // waits for the longer ones, as it always did.
  double shortestGap = LivenessKnobs::shortestGap.value;
  std::int64_t minimumPoints = LivenessKnobs::minimumPoints.asCount();
  // Fitted pairs that must prefer the head, beyond most of them, for an analysis to show a head's depth.
  std::int64_t headPairs = LivenessKnobs::headPairs.asCount();
  // A change of shape is read over the newest `changeSpan` seconds, or over the newest `slowWindowFrames`
  // meshes when the span holds fewer (a slow machine), from at least `changeFrames` meshes:
  // an opening (eyelids, brows, or lips with the jaw; see `Openings`) must span
  // `minimumChange` and `changeOverNoise` times the jitter of the face's rigid points in the same frames.
  // Five meshes keep a word (two frames open, two shut) in view for two analyses at three a second.
  double changeSpan = LivenessKnobs::changeSpan.value;
  std::int64_t changeFrames = LivenessKnobs::changeFrames.asCount();
  std::int64_t slowWindowFrames = LivenessKnobs::slowWindowFrames.asCount();
  double minimumChange = LivenessKnobs::minimumChange.value;
  double minimumMouthChange = LivenessKnobs::minimumMouthChange.value;  // the lips and the jaw together
  double changeOverNoise = LivenessKnobs::changeOverNoise.value;
  // A change that counts needs a second analysis to show it too, unless it reaches `clearChange`: a
  // picture's mesh grazes the minimum in one analysis and not the next, a clear blink is read at once.
  // A mouth always needs the second analysis: a word lasts into it.
  double clearChange = LivenessKnobs::clearChange.value;
  // A mouth that opens or shuts and stays so for `heldFrames` analysed frames counts by its held span,
  // the lips by `minimumHeldLips` and the jaw by `minimumHeldJaw` together; it needs no trimming, so a
  // word caught in its last two frames counts at five frames a second. A mesh flickering between open
  // and shut lips on a photograph holds neither.
  std::int64_t heldFrames = LivenessKnobs::heldFrames.asCount();
  // The brows and the mouth are read as one mean per `changeSlot` seconds, so that a fast camera's mesh
  // noise spans no wider than a slow one's; `heldFrames` then counts slots.
  double changeSlot = LivenessKnobs::changeSlot.value;
  // The brows are steadied over neighbours at most `steadyingReach` slots apart, or at any distance where
  // their slots lie further apart than `steadyAllSpacing` slots (see `HeadShape::steadyingReach`).
  double steadyingReach = LivenessKnobs::steadyingReach.value;
  double steadyAllSpacing = LivenessKnobs::steadyAllSpacing.value;
  double minimumHeldLips = LivenessKnobs::minimumHeldLips.value;
  double minimumHeldJaw = LivenessKnobs::minimumHeldJaw.value;
  // Where at least `chinPoints` points are followed on the image of the chin, below the lower lip, or its
  // outline is read, a mouth counts only when either moved down the face against the upper face by
  // `chinPixelDrop` (eye-corner distances): the mesh's chin follows a live mouth seen through a hole in a
  // print, the printed chin stays.
  double chinPixelDrop = LivenessKnobs::chinPixelDrop.value;
  std::int64_t chinPoints = LivenessKnobs::chinPoints.asCount();
  // The chin's outline is read where the grey levels down it rise or fall by `chinContrast` within 0.025
  // eye-corner distances, and a frame's slopes match the reference's by a correlation of `chinMatch`: soft
  // light leaves a chin no outline, and then the mesh's jaw is all there is. A frame where another shift,
  // away from the best, matches within `chinRival` of it gives no reading: the match could take either.
  double chinContrast = LivenessKnobs::chinContrast.value;
  double chinMatch = LivenessKnobs::chinMatch.value;
  double chinRival = LivenessKnobs::chinRival.value;
  // Where the lips' own picture shows an edge as clear as a chin's outline must, a mouth counts only when
  // that picture changed by `lipsPixels` (`OpeningSpans::lipsPixels`): a print turned or bent makes the mesh's lips
  // and jaw wobble on a printed open mouth, whose picture stays.
  double lipsPixels = LivenessKnobs::lipsPixels.value;
  // A mouth whose lips' own picture changed by less than `clearLipsPixels`, or could not be read, is what
  // a turned or bent sheet's mesh reads from the turn itself (`HeadShapeResult::weakMouth`).
  double clearLipsPixels = LivenessKnobs::clearLipsPixels.value;
  // Where the brows' and the eyes' own picture can be matched, the brows count only when the one moved
  // against the other by `browPixels` (`OpeningSpans::browPixels`): the mesh misplaces a turning sheet's
  // brows for a while, and the printed brows stay where they are printed.
  double browPixels = LivenessKnobs::browPixels.value;
  // Where the eyes' own picture can be matched, a blink counts only when the picture at its closing
  // differs from the open eyes' on both sides of it by `eyePixels` (`OpeningSpans::eyePixels`): a turned
  // or bent sheet's mesh closes printed lids that stay open.
  double eyePixels = LivenessKnobs::eyePixels.value;

  static const HeadShapeTuning& standard();
  friend bool operator==(const HeadShapeTuning&, const HeadShapeTuning&) = default;
};

// How well each surface explains the motion of one pair: the median miss over the face width.
struct SurfaceMisses {
  double plane = 0;  // one homography
  double sheet = 0;  // the best folded or curved sheet
  double head = 0;   // the best sheet's bend and the mesh's own depth besides
  std::int64_t points = 0;
  friend bool operator==(const SurfaceMisses&, const SurfaceMisses&) = default;
};

// What made a change of shape: the eyes closing and opening, the brows, the mouth with the jaw, or a
// mouth held open or shut.
enum class ChangeKind { none, eyes, brows, mouth, heldMouth };
constexpr bool isMouth(ChangeKind kind) { return kind == ChangeKind::mouth || kind == ChangeKind::heldMouth; }
struct Change {
  double value = 0;
  ChangeKind kind = ChangeKind::none;
  friend bool operator==(const Change&, const Change&) = default;
};

struct HeadShapeResult {
  std::int64_t fittedPairs = 0;         // pairs whose points missed a plane by more than the depth residual
  std::int64_t headPairs = 0;           // of them, those the head's shape fitted best by its advantage
  std::optional<SurfaceMisses> median;  // over the fitted pairs, each surface's median
  // The largest span of an opening over the newest span (a mouth's scaled to the eyes' minimum).
  std::optional<double> change;
  std::optional<double> noise;               // the rigid points' jitter in the same frames
  ChangeKind changeKind = ChangeKind::none;  // what made `change`
  // How far the chin's own followed points moved down the face in the same frames; none when too few
  // were followed.
  std::optional<double> chinPixels;
  std::optional<double> chinOutline;  // how far the chin's outline moved down the face; none: no outline read
  std::optional<double> lipsPixels;   // how far the lips' own picture changed; none: not read
  std::optional<double> browPixels;   // how far the brows' picture moved against the eyes'; none: not read
  std::optional<double> eyePixels;    // how far the eyes' picture changed at the blink; none: not read
  // More than half the fitted pairs, and at least the tuning's `headPairs`, moved as a head: one pair's
  // fit can prefer the head on a folded sheet turning.
  bool showsHead(const HeadShapeTuning& tuning = HeadShapeTuning::standard()) const {
    return headPairs >= std::max<std::int64_t>(1, tuning.headPairs) && 2 * headPairs > fittedPairs;
  }
  bool changed = false;
  bool changedClearly = false;  // counted, by `clearChange` or more, and not a mouth's
  // Counted, the eyes', and their picture was read covered at the blink: lids over live eyes, which a
  // mesh grazing the minimum on a picture does not give.
  bool blinkCovered = false;
  // Counted, a mouth's, and its lips' own picture changed by less than `clearLipsPixels` or was not read:
  // a sheet turning makes both the stir and such a mouth, so they are one sign, not two.
  bool weakMouth = false;

  static HeadShapeResult empty() { return {}; }
  friend bool operator==(const HeadShapeResult&, const HeadShapeResult&) = default;
};

// How open a face's eyes, lips and brows are in one frame, over its eye-corner distance; and how far its
// chin stands below the nose.
struct Openings {
  double eyes = 0, lips = 0, brows = 0;
  double jaw = 0;     // the chin below the nose tip
  double across = 0;  // the eye-corner distance itself, in pixels
  friend bool operator==(const Openings&, const Openings&) = default;
};

// The spans of one window's openings, over the eye-corner distance: what a change of shape is made of.
struct OpeningSpans {
  double eyes = 0;                                   // closed and opened again (`blinkDepth`)
  double brows = 0;                                  // trimmed span
  double lips = 0, jaw = 0;                          // trimmed spans; the jaw is the mesh's chin
  double heldLips = 0, heldJaw = 0;                  // levels each held for `heldFrames` meshes
  std::optional<double> chinPixels = std::nullopt;   // the chin's own followed points; none: too few followed
  std::optional<double> chinOutline = std::nullopt;  // the chin's outline in the picture; none: not read
  // How far the lips' own picture changed: the chin's profile (which runs through the mouth) from
  // `change.lipsMargin` above the upper lip to as far below the lower one, the oldest's or the newest's
  // carried into each frame by the upper face's affine map and matched there at the best shift within
  // `change.lipsReach`, as one minus the correlation of the slopes; the largest span, read as the chin's.
  // None when the lips show no edge of `chinContrast` or no frame can be compared.
  std::optional<double> lipsPixels = std::nullopt;
  // How far the brows' own picture moved up or down the face against the eyes' own (`browPixelSpan`).
  // None when neither side shows both with an edge of `chinContrast`, or no frame can be compared.
  std::optional<double> browPixels = std::nullopt;
  // How far the eyes' own picture changed where the mesh's lids closed (`eyePixelChange`). None when
  // neither eye shows an edge of `chinContrast` open, or the closing frame cannot be compared.
  std::optional<double> eyePixels = std::nullopt;
  friend bool operator==(const OpeningSpans&, const OpeningSpans&) = default;
};

namespace HeadShape {

// How far the eyes closed from their widest opening, when they stood at least half as far open on the other
// side of the closing too: a blink covers the eye and shows it again, and may last one frame. An opening
// that only rises or falls (the mesh settling on a face it has just found) is no blink.
double blinkDepth(std::span<const double> openings);
// Where the deepest blink lies: the frame the eyes were least open in, and the widest opening before it and
// after it (the nearest of equals); none without a blink.
struct Blink {
  std::size_t before = 0, closed = 0, after = 0;
  friend bool operator==(const Blink&, const Blink&) = default;
};
std::optional<Blink> deepestBlink(std::span<const double> openings);
// How far the values left a level and came back at least halfway, either way (brows raised or lowered and
// let go); a level that only rises or falls has none.
// Each value the median of itself and its neighbours where both lie within `reach` of it: one reading's
// misplaced mesh is no movement. Throws `std::invalid_argument` unless each value has its time.
std::vector<double> steadied(std::span<const double> values, std::span<const TimePoint> times, Duration reach);
// How far apart readings may lie to be steadied together: `steadyingReach` slots, or any distance where
// their median spacing exceeds `steadyAllSpacing` slots (a slow machine's picked frames, whose gaps vary by
// several camera frames, or slots of two frames each at fifteen a second). A folded sheet's brows wobble
// for one reading at any rate, and a slow machine may pass on no fewer checks than a fast one.
Duration steadyingReach(std::span<const TimePoint> times, const HeadShapeTuning& tuning = HeadShapeTuning::standard());
double excursionOf(std::span<const double> values);
// The change the spans show, a mouth's scaled to the eyes' minimum, and what made it: the largest term,
// the eyes before the brows and a mouth on a tie; none when nothing moved. A mouth counts only with the
// chin's own pixels moving, when they were followed, and with the lips' own picture changing, when read;
// the brows only with their own picture moving against the eyes', when read; the eyes only with their own
// picture covered at the blink, when read.
Change strongestChange(const OpeningSpans& spans, const HeadShapeTuning& tuning = HeadShapeTuning::standard());
// A mouth whose lips' own picture changed by less than `clearLipsPixels`, or was not read; false for
// every other kind of change.
bool weakMouth(const Change& change, const OpeningSpans& spans,
               const HeadShapeTuning& tuning = HeadShapeTuning::standard());
// A change counts when it reaches the minimum and stands above the rigid points' jitter.
bool countsAsChange(double change, double noise, const HeadShapeTuning& tuning = HeadShapeTuning::standard());
// A change that counts and is clear of the minimum, so that one analysis of it is enough; never a mouth's.
bool countsAtOnce(const Change& change, double noise, const HeadShapeTuning& tuning = HeadShapeTuning::standard());
// A pair's points missed a homography enough to read a shape into them.
bool showsDepth(const SurfaceMisses& misses, const HeadShapeTuning& tuning = HeadShapeTuning::standard());
// The head's shape explains the pair better than a flat, folded or curved sheet, by its advantage.
bool prefersHead(const SurfaceMisses& misses, const HeadShapeTuning& tuning = HeadShapeTuning::standard());
// How far points followed on the chin (below the lower lip, between the mouth's corners) moved down
// the face against the followed points of the upper face, over the eye-corner distance: the largest
// span against the oldest or the newest frame. None when no frame shares enough points with either.
std::optional<double> chinPixelSpan(std::span<const LivenessFrame* const> frames,
                                    const HeadShapeTuning& tuning = HeadShapeTuning::standard());

// Grey levels of an 8-bit grey picture down the face through the mesh's chin, from `chinProfileStart` to
// `chinProfileEnd` eye-corner distances below the eyes' middle in steps of `chinProfileStep`, each the mean
// across a little of the chin's width; `chinOutside` where that leaves the picture. Empty without a full
// mesh or for another kind of picture.
inline constexpr double chinProfileStart = LivenessKnobs::chinProfileStart.value,
                        chinProfileEnd = LivenessKnobs::chinProfileEnd.value,
                        chinProfileStep = LivenessKnobs::profileStep.value;
inline constexpr float chinOutside = -1;
std::vector<float> chinProfile(const cv::Mat& grey, std::span<const MeshPoint> mesh);
// Where a profile matched best, in samples from the middle of `match` (the correlation at each shift, as
// many either side of none; none where it could not be compared), refined between samples. None when the
// best falls under `chinMatch`, or another peak `change.chinRivalApart` samples away or more comes within
// `chinRival` of it.
std::optional<double> matchedShift(std::span<const std::optional<double>> match,
                                   const HeadShapeTuning& tuning = HeadShapeTuning::standard());
// What the chin's profiles say of a mouth, read from one set of slopes and upper-face maps.
// `chinOutline`: how far the chin's outline moved down the face against the upper face, over the
// eye-corner distance: the oldest's or the newest's profile, from halfway between the lower lip and the
// chin to below the chin, carried into each frame's by the affine map of the upper face's followed points
// and matched there; the largest span. None when neither shows an outline or no frame matches it.
// `lipsPixels`: how far the lips' own picture changed (`OpeningSpans::lipsPixels`).
struct ProfileReadings {
  std::optional<double> chinOutline, lipsPixels;
};
ProfileReadings profileReadings(std::span<const LivenessFrame* const> frames,
                                const HeadShapeTuning& tuning = HeadShapeTuning::standard());

// Grey levels of an 8-bit grey picture down the face over each eye's middle, `browAlong` eye-corner
// distances either side of the eyes' middle (the right's samples, then the left's), from `browProfileStart`
// to `browProfileEnd` below the eyes' line in steps of `chinProfileStep`, each the mean across a little of
// the brow's width; `chinOutside` where that leaves the picture. The brow and the eye below it lie in one
// profile, so the mesh's placement of the eyes' line drops out of how far one moved against the other.
// Empty without a full mesh or for another kind of picture. Places here are measured down the face from
// the eyes' line, so the knobs' distances above it are negated.
inline constexpr double browAlong = LivenessKnobs::browAlong.value,
                        browProfileStart = -LivenessKnobs::browProfileAbove.value,
                        browProfileEnd = LivenessKnobs::browProfileBelow.value;
std::vector<float> browProfiles(const cv::Mat& grey, std::span<const MeshPoint> mesh);
// How far the brows' picture moved down the face against the eyes' picture, over the frames' median
// eye-corner distance: each side's brow (`browPart`) and eye (`eyePart`) of the oldest's or the newest's
// profile found in each frame's, at the same distance in pixels from the eyes' line within
// `change.browReach`; the brow's shift less the eye's, the mean of the sides read; the largest span, read
// as the chin's. None when no frame can be compared.
inline constexpr std::pair<double, double> browPart{-LivenessKnobs::browPartFromAbove.value,
                                                    -LivenessKnobs::browPartToAbove.value},
    eyePart{-LivenessKnobs::eyePartHalf.value, LivenessKnobs::eyePartHalf.value};
// The lids and what they cover, narrow enough to be looked for `change.eyeReach` either way in the profile.
inline constexpr std::pair<double, double> lidPart{-LivenessKnobs::lidPartHalf.value, LivenessKnobs::lidPartHalf.value};
std::optional<double> browPixelSpan(std::span<const LivenessFrame* const> frames,
                                    const HeadShapeTuning& tuning = HeadShapeTuning::standard());
// How far the eyes' own picture at a blink's closing frame differs from the open eyes' before and after it:
// each side's eye (`lidPart` of the open frame's brow profile, at the same distance in pixels from the
// eyes' line) matched at its best shift within `change.eyeReach`, as one minus the correlation of the
// slopes; the lesser against the two open frames and, of the sides read, the lesser: a blink covers both
// eyes and shows them again, a sheet's turn changes one side's picture or one frame's. None when no side
// can be compared.
std::optional<double> eyePixelChange(std::span<const LivenessFrame* const> frames, const Blink& blink,
                                     const HeadShapeTuning& tuning = HeadShapeTuning::standard());

// None without a full mesh.
std::optional<Openings> openings(const LivenessFrame& frame);

// Each pair's surfaces, when the pair was fitted; as `Planarity::TrackedReadings`, for one look and tuning.
using FittedPairs = Planarity::PairReadings<std::optional<SurfaceMisses>>;

// Pairs as the planar cue reads them; a frame without a full mesh, or without followed points, takes
// no part in the depth fits, and one without a full mesh none in the change of shape. `fits`, when given,
// holds the pairs already fitted and takes the new ones; the result is the same without it.
HeadShapeResult evaluate(std::span<const LivenessFrame> frames, const PlanarityTuning& pairing,
                         const HeadShapeTuning& tuning = HeadShapeTuning::standard(), FittedPairs* fits = nullptr);
// Each surface fitted to points at (x, y) with the mesh's depth z moving to `to`; none with too few points.
std::optional<SurfaceMisses> fit(std::span<const MeshPoint> from, std::span<const Point> to, const MeshPoint& noseTip,
                                 double faceWidth);
// The mesh's depth under an image point of its frame: the nearest mesh points' depths, weighted by
// nearness; none outside the face's outline or for a partial mesh.
std::optional<double> depthAt(std::span<const MeshPoint> mesh, const Point& at);

}  // namespace HeadShape

}  // namespace quorvale
