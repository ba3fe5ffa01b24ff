#include "QuorvaleUnlockCore/liveness/HeadShape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "QuorvaleUnlockCore/landmarks/LandmarkGeometry.h"
#include "QuorvaleUnlockCore/landmarks/MeshTopology.h"

namespace quorvale {

const HeadShapeTuning& HeadShapeTuning::standard() {
  static const HeadShapeTuning tuning{};
  return tuning;
}

namespace HeadShape {

namespace {

double medianOf(std::vector<double> values) { return values.empty() ? 0 : LandmarkGeometry::median(values); }

bool fullMesh(const LivenessFrame& frame) { return frame.mesh.size() == std::size_t(mesh::pointCount); }

// Misses of the least-squares map u = a·row, v = b·row, refitted once without the points that missed by
// more than three times the median (points the tracker lost hold on). The refit is skipped when it would
// use the same points.
template <std::size_t N>
double linearMiss(std::span<const std::array<double, N>> rows, std::span<const Point> to) {
  const std::size_t n = rows.size();
  std::vector<unsigned char> use(n, 1);
  std::vector<double> misses(n), used;
  used.reserve(n);
  double result = 0;
  for (int round = 0; round < 2; ++round) {
    int count = 0;
    for (std::size_t k = 0; k < n; ++k) count += use[k];
    if (count < int(N) + 2) return 1e9;
    cv::Mat a(count, int(N), CV_64F), b(count, 2, CV_64F);
    for (std::size_t k = 0, r = 0; k < n; ++k) {
      if (!use[k]) continue;
      double* ar = a.ptr<double>(int(r));
      for (std::size_t j = 0; j < N; ++j) ar[j] = rows[k][j];
      double* br = b.ptr<double>(int(r));
      br[0] = to[k].x, br[1] = to[k].y;
      ++r;
    }
    cv::Mat x;
    if (!cv::solve(a, b, x, cv::DECOMP_SVD)) return 1e9;
    for (std::size_t k = 0; k < n; ++k) {
      double u = 0, v = 0;
      for (std::size_t j = 0; j < N; ++j) {
        u += rows[k][j] * x.at<double>(int(j), 0);
        v += rows[k][j] * x.at<double>(int(j), 1);
      }
      misses[k] = std::hypot(u - to[k].x, v - to[k].y);
    }
    used.clear();
    for (std::size_t k = 0; k < n; ++k)
      if (use[k]) used.push_back(misses[k]);
    result = medianOf(used);
    bool same = true;
    for (std::size_t k = 0; k < n; ++k) {
      const unsigned char keep = misses[k] <= 3 * result + 1e-12;
      same = same && keep == use[k];
      use[k] = keep;
    }
    if (same) break;
  }
  return result;
}

template <std::size_t N, typename Basis>
double linearMiss(std::span<const MeshPoint> from, std::span<const Point> to, Basis basis) {
  std::vector<std::array<double, N>> rows;
  rows.reserve(from.size());
  for (const auto& p : from) rows.push_back(basis(p));
  return linearMiss<N>(std::span<const std::array<double, N>>(rows), to);
}

// Above the lips, where the skull holds the face's shape: a word or a smile moves the rest.
bool onRigidFace(std::span<const MeshPoint> points, const Point& at) {
  const MeshPoint& r = points[std::size_t(mesh::rightEyeOuter)];
  const MeshPoint& l = points[std::size_t(mesh::leftEyeOuter)];
  const MeshPoint& nose = points[std::size_t(mesh::noseTip)];
  const MeshPoint& lip = points[std::size_t(mesh::innerUpperLip)];
  const double ax = l.x - r.x, ay = l.y - r.y, across = std::hypot(ax, ay);
  if (!(across > 0)) return false;
  // Down the face, from the eye line.
  const auto down = [&](double x, double y) { return ((x - r.x) * -ay + (y - r.y) * ax) / across; };
  return down(at.x, at.y) <= down(nose.x, nose.y) + 0.5 * (down(lip.x, lip.y) - down(nose.x, nose.y));
}

// One full mesh made ready for many look-ups: its outline drawn once, and a buffer for the distances.
class MeshDepths {
 public:
  explicit MeshDepths(std::span<const MeshPoint> points) : points_(points), distances_(points.size()) {
    oval_.reserve(mesh::faceOval.size());
    for (int i : mesh::faceOval) oval_.emplace_back(float(points[std::size_t(i)].x), float(points[std::size_t(i)].y));
  }

  bool inside(const Point& at) const {
    return cv::pointPolygonTest(oval_, cv::Point2f(float(at.x), float(at.y)), false) >= 0;
  }

  // The four nearest mesh points' depths by inverse squared distance. The nearest are taken in the
  // mesh's order, a tie going to the point already held, so that every caller reads the same depth.
  double at(const Point& at) {
    const std::size_t n = points_.size();
    for (std::size_t k = 0; k < n; ++k) {
      const double dx = points_[k].x - at.x, dy = points_[k].y - at.y;
      distances_[k] = dx * dx + dy * dy;
    }
    std::array<std::pair<double, double>, 4> nearest;
    nearest.fill({1e300, 0});
    for (std::size_t k = 0; k < n; ++k) {
      const double d = distances_[k];
      if (d >= nearest.back().first) continue;
      nearest.back() = {d, points_[k].z};
      for (std::size_t j = nearest.size() - 1; j > 0 && nearest[j] < nearest[j - 1]; --j)
        std::swap(nearest[j], nearest[j - 1]);
    }
    double weights = 0, sum = 0;
    for (const auto& [d, z] : nearest) {
      const double w = 1 / (d + 1e-6);
      weights += w;
      sum += w * z;
    }
    return sum / weights;
  }

 private:
  std::span<const MeshPoint> points_;
  std::vector<cv::Point2f> oval_;
  std::vector<double> distances_;
};

}  // namespace

std::optional<double> depthAt(std::span<const MeshPoint> points, const Point& at) {
  if (points.size() != std::size_t(mesh::pointCount)) return std::nullopt;
  MeshDepths depths(points);
  if (!depths.inside(at)) return std::nullopt;
  return depths.at(at);
}

namespace {

using Bend = std::array<double, 2>;
using SheetBend = std::function<Bend(const MeshPoint&)>;

// A sheet folded or curved along a line across or down the face, at the nose or a little beside it,
// then turned: an affine map plus its bend (one term; two for a cone).
const std::vector<SheetBend>& sheetBends() {
  static const std::vector<SheetBend> sheets = [] {
    std::vector<SheetBend> out;
    for (const double at : {-0.15, 0.0, 0.15})
      out.push_back([at](const MeshPoint& p) { return Bend{std::abs(p.x - at), 0}; });
    for (const double at : {-0.25, -0.1, 0.0, 0.15, 0.3})
      out.push_back([at](const MeshPoint& p) { return Bend{std::abs(p.y - at), 0}; });
    // A curve's term (x − at)² is x² less a multiple of x plus a constant: wherever it bends, it spans
    // with the affine terms what x² does, and fits the same. One fit for each direction; and a cone,
    // whose curve tightens along its axis, as paper bent in a hand takes.
    out.push_back([](const MeshPoint& p) { return Bend{p.x * p.x, 0}; });
    out.push_back([](const MeshPoint& p) { return Bend{p.y * p.y, 0}; });
    out.push_back([](const MeshPoint& p) { return Bend{p.x * p.x, p.x * p.x * p.y}; });
    out.push_back([](const MeshPoint& p) { return Bend{p.y * p.y, p.y * p.y * p.x}; });
    return out;
  }();
  return sheets;
}

}  // namespace

std::optional<SurfaceMisses> fit(std::span<const MeshPoint> from, std::span<const Point> to, const MeshPoint& noseTip,
                                 double faceWidth) {
  if (from.size() != to.size() || from.size() < 12 || !(faceWidth > 0) || !std::isfinite(faceWidth))
    return std::nullopt;
  // One point that is not a number spoils every least-squares fit through it, and no sheet is then best.
  const auto finite = [](const auto&... v) { return (std::isfinite(double(v)) && ...); };
  if (!finite(noseTip.x, noseTip.y, noseTip.z) ||
      !std::all_of(from.begin(), from.end(), [&](const MeshPoint& p) { return finite(p.x, p.y, p.z); }) ||
      !std::all_of(to.begin(), to.end(), [&](const Point& p) { return finite(p.x, p.y); }))
    return std::nullopt;
  // In face widths about the nose tip, so that every surface's terms are of the same size.
  std::vector<MeshPoint> a;
  std::vector<Point> b;
  std::vector<cv::Point2f> a2, b2;
  a.reserve(from.size()), b.reserve(from.size()), a2.reserve(from.size()), b2.reserve(from.size());
  for (std::size_t k = 0; k < from.size(); ++k) {
    a.push_back({(from[k].x - noseTip.x) / faceWidth, (from[k].y - noseTip.y) / faceWidth,
                 (from[k].z - noseTip.z) / faceWidth});
    b.push_back({(to[k].x - noseTip.x) / faceWidth, (to[k].y - noseTip.y) / faceWidth});
    a2.emplace_back(float(a.back().x), float(a.back().y));
    b2.emplace_back(float(b.back().x), float(b.back().y));
  }
  SurfaceMisses out;
  out.points = std::int64_t(from.size());
  // Least squares, not a robust fit: a fold lets a robust one fit one half of the sheet exactly.
  std::vector<bool> use(a2.size(), true);
  for (int round = 0; round < 2; ++round) {
    std::vector<cv::Point2f> from2, to2;
    for (std::size_t k = 0; k < a2.size(); ++k)
      if (use[k]) from2.push_back(a2[k]), to2.push_back(b2[k]);
    if (from2.size() < 8) return std::nullopt;
    const cv::Mat h = cv::findHomography(from2, to2, 0);
    if (h.empty()) return std::nullopt;
    std::vector<cv::Point2f> mapped;
    cv::perspectiveTransform(a2, mapped, h);
    std::vector<double> misses, used;
    for (std::size_t k = 0; k < a2.size(); ++k) {
      misses.push_back(cv::norm(mapped[k] - b2[k]));
      if (use[k]) used.push_back(misses.back());
    }
    out.plane = medianOf(used);
    for (std::size_t k = 0; k < a2.size(); ++k) use[k] = misses[k] <= 3 * out.plane + 1e-12;
  }
  const auto& sheets = sheetBends();
  double sheet = out.plane, bestLinear = 1e300;
  const SheetBend* best = nullptr;
  for (const SheetBend& bend : sheets) {
    const double miss = linearMiss<5>(a, b, [&](const MeshPoint& p) {
      const Bend t = bend(p);
      return std::array<double, 5>{p.x, p.y, t[0], t[1], 1};
    });
    sheet = std::min(sheet, miss);
    if (miss < bestLinear) bestLinear = miss, best = &bend;
  }
  if (!best) return std::nullopt;
  out.sheet = sheet;
  // The head: the best sheet's bend and the mesh's depth besides. Heads are rounder or flatter than the
  // mesh draws them, and alone its depth lost to a curved sheet on most live turns; the bend takes up the
  // cheeks, and the depth must explain what no sheet can: the nose and the eyes' hollows. Paper bends
  // one way at a time, so on a sheet the depth adds little to its own bend.
  out.head = linearMiss<6>(a, b, [&](const MeshPoint& p) {
    const Bend t = (*best)(p);
    return std::array<double, 6>{p.x, p.y, t[0], t[1], p.z, 1};
  });
  return out;
}

std::optional<Openings> openings(const LivenessFrame& frame) {
  if (!fullMesh(frame)) return std::nullopt;
  const auto at = [&](int i) { return cv::Point2d(frame.mesh[std::size_t(i)].x, frame.mesh[std::size_t(i)].y); };
  const cv::Point2d r0 = at(mesh::rightEyeOuter), l0 = at(mesh::leftEyeOuter);
  const double across = cv::norm(l0 - r0);
  if (!(across > 1)) return std::nullopt;
  const cv::Point2d axis = (l0 - r0) / across;
  const cv::Point2d normal(-axis.y, axis.x);
  const cv::Point2d eyeLine = (r0 + l0) / 2;
  const auto gap = [&](int upper, int lower) { return std::abs((at(lower) - at(upper)).dot(normal)); };
  Openings o;
  o.eyes = (gap(mesh::rightUpperLid, mesh::rightLowerLid) + gap(mesh::leftUpperLid, mesh::leftLowerLid)) / 2 / across;
  o.lips = gap(mesh::innerUpperLip, mesh::innerLowerLip) / across;
  o.brows = ((at(mesh::rightBrow) - eyeLine).dot(normal) + (at(mesh::leftBrow) - eyeLine).dot(normal)) / 2 / across;
  // The chin's long way down is read over a length down the face that the skull holds, three times the
  // nose tip's height under the eye line (about the eye-corner distance seen from the front): a sheet
  // turned or bent about its upright narrows the eyes' distance, and would seem to drop the chin.
  const double down = 3 * std::abs((at(mesh::noseTip) - eyeLine).dot(normal));
  if (!(down > 1)) return std::nullopt;
  o.jaw = (at(mesh::chin) - at(mesh::noseTip)).dot(normal) / down;
  o.across = across;
  return o;
}

namespace {

double spanOf(const std::vector<double>& values) {
  if (values.empty()) return 0;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return *high - *low;
}

// The span without the one highest and one lowest value, from six values on: the mesh run on the face
// finder's own crop, every half second, places the chin and the lips a little apart from the frames
// followed from mesh to mesh. A word lasts longer than a frame; a blink may not, so the eyes keep theirs.
double steadySpanOf(std::vector<double> values) {
  if (values.size() < 6) return spanOf(values);
  std::sort(values.begin(), values.end());
  return values[values.size() - 2] - values[1];
}

// How far apart two levels lie that the values each hold for `frames` frames in a row: the highest of
// the runs' lows less the lowest of their highs; nothing for a value that flickers.
double heldSpanOf(const std::vector<double>& values, std::size_t frames) {
  if (frames == 0 || values.size() < frames) return 0;
  double high = -std::numeric_limits<double>::infinity(), low = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + frames <= values.size(); ++i) {
    const auto [runLow, runHigh] = std::minmax_element(values.begin() + long(i), values.begin() + long(i + frames));
    high = std::max(high, *runLow);
    low = std::min(low, *runHigh);
  }
  return std::max(0.0, high - low);
}

// Values in time order, as one mean per slot: a slot takes the frames that follow its first by less than
// three quarters of its width, so that ten frames a second, a little late or early, stay one a slot.
class Slots {
 public:
  explicit Slots(double width) : width_(width) {}
  void add(TimePoint at, double value) {
    if (starts_.empty() || !(at - starts_.back() < 0.75 * width_)) {
      sums_.push_back(0);
      counts_.push_back(0);
      starts_.push_back(at);
    }
    sums_.back() += value;
    ++counts_.back();
  }
  const std::vector<TimePoint>& starts() const { return starts_; }
  std::vector<double> means() const {
    std::vector<double> out(sums_.size());
    for (std::size_t i = 0; i < sums_.size(); ++i) out[i] = sums_[i] / counts_[i];
    return out;
  }

 private:
  double width_;
  std::vector<TimePoint> starts_;
  std::vector<double> sums_;
  std::vector<int> counts_;
};

// Points the skull holds in place: eye corners, the nose's crest, the forehead and the outline at the
// temples and cheekbones.
constexpr std::array<int, 16> kRigid{33, 133, 263, 362, 168, 6, 197, 195, 5, 4, 10, 151, 234, 454, 127, 356};

// How far the rigid points of a frame miss the best affine map from the frame before, over the
// eye-corner distance: the mesh's own jitter on this face in this light (grain, blur, size), and
// anything a sheet's bending adds to it. Neighbouring frames, so that a head turning slowly adds little.
std::optional<double> rigidJitter(const LivenessFrame& reference, const LivenessFrame& frame) {
  // With the mesh's own depth, so that a head turning between the frames is explained, not counted.
  cv::Mat a(int(kRigid.size()), 4, CV_64F), b(int(kRigid.size()), 2, CV_64F);
  for (std::size_t k = 0; k < kRigid.size(); ++k) {
    const auto& p = reference.mesh[std::size_t(kRigid[k])];
    const auto& q = frame.mesh[std::size_t(kRigid[k])];
    a.at<double>(int(k), 0) = p.x, a.at<double>(int(k), 1) = p.y, a.at<double>(int(k), 2) = p.z;
    a.at<double>(int(k), 3) = 1;
    b.at<double>(int(k), 0) = q.x, b.at<double>(int(k), 1) = q.y;
  }
  cv::Mat x;
  if (!cv::solve(a, b, x, cv::DECOMP_SVD)) return std::nullopt;
  const cv::Mat miss = a * x - b;
  const auto& r = frame.mesh[std::size_t(mesh::rightEyeOuter)];
  const auto& l = frame.mesh[std::size_t(mesh::leftEyeOuter)];
  const double across = std::hypot(l.x - r.x, l.y - r.y);
  if (!(across > 1)) return std::nullopt;
  return std::sqrt(cv::sum(miss.mul(miss))[0] / double(kRigid.size())) / across;
}

}  // namespace

HeadShapeResult evaluate(std::span<const LivenessFrame> frames, const PlanarityTuning& pairing,
                         const HeadShapeTuning& tuning, FittedPairs* fits) {
  HeadShapeResult result;
  if (frames.empty()) return result;
  std::vector<SurfaceMisses> fitted;
  // An earlier frame takes part in several pairs: its mesh is made ready, and each of its points' depth
  // read, once.
  std::vector<std::pair<const LivenessFrame*, std::unique_ptr<MeshDepths>>> meshes;
  std::map<std::pair<const LivenessFrame*, std::size_t>, double> depths;
  std::vector<std::pair<std::int64_t, Point>> after;
  std::vector<MeshPoint> from;
  std::vector<Point> to;
  std::vector<std::size_t> taken;
  std::vector<double> moved;
  // The pair's surfaces, when it is fitted at all.
  const auto fitPair = [&](const Planarity::FramePair& pair) -> std::optional<SurfaceMisses> {
    const auto& [earlier, later] = pair;
    if (!fullMesh(*earlier) || !earlier->faceWidth) return std::nullopt;
    auto known = std::find_if(meshes.begin(), meshes.end(), [&](const auto& m) { return m.first == earlier; });
    if (known == meshes.end())
      known = meshes.emplace(meshes.end(), earlier, std::make_unique<MeshDepths>(earlier->mesh));
    MeshDepths& meshDepths = *known->second;
    // The later frame's points by id; of two with one id, the last.
    after.clear();
    for (const auto& p : later->trackedPoints) after.emplace_back(p.id, p.point);
    std::stable_sort(after.begin(), after.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    from.clear(), to.clear(), taken.clear();
    for (std::size_t k = 0; k < earlier->trackedPoints.size(); ++k) {
      const auto& p = earlier->trackedPoints[k];
      auto it = std::upper_bound(after.begin(), after.end(), p.id,
                                 [](std::int64_t id, const auto& e) { return id < e.first; });
      if (it == after.begin() || (--it)->first != p.id) continue;
      if (!onRigidFace(earlier->mesh, p.point)) continue;
      if (!meshDepths.inside(p.point)) continue;
      from.push_back({p.point.x, p.point.y, 0});
      to.push_back(it->second);
      taken.push_back(k);
    }
    if (std::int64_t(from.size()) < tuning.minimumPoints) return std::nullopt;
    // Only a pair the face moved in can show parallax; in a still one the misses are the tracker's noise.
    moved.clear();
    for (std::size_t k = 0; k < from.size(); ++k) moved.push_back(std::hypot(to[k].x - from[k].x, to[k].y - from[k].y));
    if (medianOf(moved) < pairing.trackedMotionGate * *earlier->faceWidth) return std::nullopt;
    for (std::size_t k = 0; k < from.size(); ++k) {
      const auto [depth, fresh] = depths.try_emplace({earlier, taken[k]}, 0.0);
      if (fresh) depth->second = meshDepths.at(earlier->trackedPoints[taken[k]].point);
      from[k].z = depth->second;
    }
    const auto misses = fit(from, to, earlier->mesh[std::size_t(mesh::noseTip)], *earlier->faceWidth);
    if (!misses || !showsDepth(*misses, tuning)) return std::nullopt;
    return misses;
  };
  for (const auto& pair : Planarity::trackedPairs(frames, pairing)) {
    if (pair.later->timestamp - pair.earlier->timestamp < tuning.shortestGap) continue;
    const std::optional<SurfaceMisses>* known = fits ? fits->find(pair) : nullptr;
    std::optional<SurfaceMisses> fresh;
    if (!known) {
      fresh = fitPair(pair);
      known = fits ? &fits->keep(pair, fresh) : &fresh;
    }
    const auto& misses = *known;
    if (!misses) continue;
    fitted.push_back(*misses);
    if (prefersHead(*misses, tuning)) ++result.headPairs;
  }
  result.fittedPairs = std::int64_t(fitted.size());
  if (!fitted.empty()) {
    std::vector<double> plane, sheet, head;
    for (const auto& m : fitted) {
      plane.push_back(m.plane);
      sheet.push_back(m.sheet);
      head.push_back(m.head);
    }
    result.median = SurfaceMisses{medianOf(plane), medianOf(sheet), medianOf(head), 0};
  }

  std::vector<double> eyes, jitter;
  const TimePoint newest = frames.back().timestamp;
  // The newest span, or the newest few meshes when a slow machine analyses too few frames in it.
  std::vector<const LivenessFrame*> read;
  for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
    if (!fullMesh(*it) || it->foundAfresh) continue;
    if (newest - it->timestamp > tuning.changeSpan + 1e-9 && std::int64_t(read.size()) >= tuning.slowWindowFrames)
      break;
    read.push_back(&*it);
  }
  std::reverse(read.begin(), read.end());
  const LivenessFrame* previous = nullptr;
  // The brows and the mouth are read as one mean per slot of time, whatever the rate: the mesh's own noise
  // on a mouth flickers frame to frame, and thirty frames of it in a second would span wider than ten.
  // A blink may last one frame and keeps every frame.
  Slots slottedLips(tuning.changeSlot), slottedBrows(tuning.changeSlot), slottedJaw(tuning.changeSlot);
  // The frames whose openings were read, and those openings, index for index.
  std::vector<const LivenessFrame*> openedFrames;
  std::vector<Openings> opened;
  std::vector<double> acrosses;
  for (const LivenessFrame* frame : read)
    if (const auto o = openings(*frame)) {
      openedFrames.push_back(frame);
      opened.push_back(*o);
      acrosses.push_back(o->across);
    }
  // The brows over the window's usual eye-corner distance, not each frame's own: on a turning sheet the
  // mesh's outer eye corners slide, and that distance jumps by a fifth from one reading to the next while
  // the printed brows keep their distance from the eyes. A face's size does not change so fast.
  const double usualAcross = acrosses.empty() ? 0 : medianOf(acrosses);
  for (std::size_t i = 0; i < opened.size(); ++i) {
    const LivenessFrame* frame = openedFrames[i];
    const Openings& o = opened[i];
    eyes.push_back(o.eyes);
    slottedLips.add(frame->timestamp, o.lips);
    slottedBrows.add(frame->timestamp, o.brows * o.across / usualAcross);
    slottedJaw.add(frame->timestamp, o.jaw);
    if (previous)
      if (const auto j = rigidJitter(*previous, *frame)) jitter.push_back(*j);
    previous = frame;
  }
  const auto lips = slottedLips.means(), brows = slottedBrows.means(), jaw = slottedJaw.means();
  if (std::int64_t(eyes.size()) >= tuning.changeFrames && !jitter.empty()) {
    const auto held = std::size_t(std::max<std::int64_t>(1, tuning.heldFrames));
    OpeningSpans spans{
        .eyes = blinkDepth(eyes),
        .brows = excursionOf(steadied(brows, slottedBrows.starts(), steadyingReach(slottedBrows.starts(), tuning))),
        .lips = steadySpanOf(lips),
        .jaw = steadySpanOf(jaw),
        .heldLips = heldSpanOf(lips, held),
        .heldJaw = heldSpanOf(jaw, held),
        .chinPixels = std::nullopt};
    // Read only when the mesh's mouth moved: it costs a fit per frame.
    if (std::min(spans.lips, spans.jaw) >= tuning.minimumMouthChange ||
        (spans.heldLips >= tuning.minimumHeldLips && spans.heldJaw >= tuning.minimumHeldJaw)) {
      spans.chinPixels = chinPixelSpan(read, tuning);
      const auto readings = profileReadings(read, tuning);
      spans.chinOutline = readings.chinOutline;
      spans.lipsPixels = readings.lipsPixels;
    }
    result.chinPixels = spans.chinPixels;
    result.chinOutline = spans.chinOutline;
    result.lipsPixels = spans.lipsPixels;
    // Read only when the mesh's brows moved, as the mouth's pixels are.
    if (spans.brows >= tuning.minimumChange) spans.browPixels = browPixelSpan(read, tuning);
    result.browPixels = spans.browPixels;
    // And the eyes' only when the mesh's lids closed.
    if (spans.eyes >= tuning.minimumChange)
      if (const auto blink = deepestBlink(eyes)) spans.eyePixels = eyePixelChange(openedFrames, *blink, tuning);
    result.eyePixels = spans.eyePixels;
    const Change change = strongestChange(spans, tuning);
    result.change = change.value;
    result.changeKind = change.kind;
    result.noise = medianOf(jitter);
    result.changed = countsAsChange(*result.change, *result.noise, tuning);
    result.changedClearly = countsAtOnce(change, *result.noise, tuning);
    result.blinkCovered = result.changed && change.kind == ChangeKind::eyes && spans.eyePixels.has_value();
    result.weakMouth = result.changed && weakMouth(change, spans, tuning);
  }
  return result;
}

namespace {

// How far the values fell below their highest, on one side, and came back at least halfway on the other;
// with `sign` -1, how far they rose above their lowest. Where: the deepest value, and the highest on each
// side of it, the nearest of equals.
struct Dip {
  double depth = 0;
  Blink where;
};
Dip dipOf(std::span<const double> values, double sign) {
  const std::size_t n = values.size();
  std::vector<double> highestAfter(n + 1, -std::numeric_limits<double>::infinity());
  std::vector<std::size_t> highestAfterAt(n + 1, n);
  for (std::size_t i = n; i-- > 0;) {
    const bool higher = sign * values[i] >= highestAfter[i + 1];
    highestAfter[i] = higher ? sign * values[i] : highestAfter[i + 1];
    highestAfterAt[i] = higher ? i : highestAfterAt[i + 1];
  }
  double highestBefore = -std::numeric_limits<double>::infinity();
  std::size_t highestBeforeAt = 0;
  Dip dip;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = sign * values[i];
    if (v >= highestBefore) highestBefore = v, highestBeforeAt = i;
    const double wide = std::max(highestBefore, highestAfter[i]) - v;
    const double other = std::min(highestBefore, highestAfter[i]) - v;
    if (2 * other >= wide && wide > dip.depth) dip = {wide, {highestBeforeAt, i, highestAfterAt[i]}};
  }
  return dip;
}

}  // namespace

double blinkDepth(std::span<const double> openings) { return dipOf(openings, 1).depth; }

std::optional<Blink> deepestBlink(std::span<const double> openings) {
  const Dip dip = dipOf(openings, 1);
  if (dip.depth <= 0) return std::nullopt;
  return dip.where;
}

std::vector<double> steadied(std::span<const double> values, std::span<const TimePoint> times, Duration reach) {
  // Unsteadied values would let a wobble count without a word: a caller's mismatch must not pass.
  if (times.size() != values.size()) throw std::invalid_argument("steadied: a time for each value is needed");
  std::vector<double> out(values.begin(), values.end());
  for (std::size_t i = 1; i + 1 < values.size(); ++i) {
    if (!(times[i] - times[i - 1] <= reach && times[i + 1] - times[i] <= reach)) continue;
    std::array<double, 3> three{values[i - 1], values[i], values[i + 1]};
    std::sort(three.begin(), three.end());
    out[i] = three[1];
  }
  return out;
}

Duration steadyingReach(std::span<const TimePoint> times, const HeadShapeTuning& tuning) {
  const Duration slot = tuning.changeSlot;
  std::vector<double> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  if (!gaps.empty() && medianOf(gaps) > tuning.steadyAllSpacing * slot) return std::numeric_limits<double>::infinity();
  return tuning.steadyingReach * slot;
}

double excursionOf(std::span<const double> values) { return std::max(dipOf(values, 1).depth, dipOf(values, -1).depth); }

bool weakMouth(const Change& change, const OpeningSpans& spans, const HeadShapeTuning& tuning) {
  return isMouth(change.kind) && !(spans.lipsPixels && *spans.lipsPixels >= tuning.clearLipsPixels);
}

Change strongestChange(const OpeningSpans& spans, const HeadShapeTuning& tuning) {
  Change strongest;
  const auto consider = [&](double value, ChangeKind kind) {
    if (value > strongest.value) strongest = {value, kind};
  };
  // A turned or bent sheet's mesh may close printed lids that stay open.
  if (!spans.eyePixels || *spans.eyePixels >= tuning.eyePixels) consider(spans.eyes, ChangeKind::eyes);
  // A turning sheet's mesh may hold its brows misplaced for a while; the printed brows and eyes keep their
  // distance.
  if (!spans.browPixels || *spans.browPixels >= tuning.browPixels) consider(spans.brows, ChangeKind::brows);
  // The lips only with the jaw, and by more: the mesh reads a half-open mouth in a photograph open in
  // one frame and shut in the next, and moves the chin a little with it; a mouth that speaks drops it.
  // And the jaw only with the chin's own pixels where they can be read: the mesh draws a chin under a
  // live mouth seen through a hole in a print. The tracker rarely finds corners on a chin's smooth skin
  // (none or one on the live clips), so its outline is read too; where neither can be, the mesh's jaw is
  // all there is.
  std::optional<double> chin = spans.chinPixels;
  if (spans.chinOutline) chin = std::max(chin.value_or(0), *spans.chinOutline);
  if (chin && *chin < tuning.chinPixelDrop) return strongest;
  // Nor where the lips' own picture stayed: the mesh's lips and jaw wobble on a printed open mouth as the
  // sheet turns, and a fold's chin outline drifts with the turn enough to pass.
  if (spans.lipsPixels && *spans.lipsPixels < tuning.lipsPixels) return strongest;
  consider(std::min(spans.lips, spans.jaw) * tuning.minimumChange / tuning.minimumMouthChange, ChangeKind::mouth);
  consider(
      std::min(spans.heldLips / tuning.minimumHeldLips, spans.heldJaw / tuning.minimumHeldJaw) * tuning.minimumChange,
      ChangeKind::heldMouth);
  return strongest;
}

bool countsAsChange(double change, double noise, const HeadShapeTuning& tuning) {
  return change >= tuning.minimumChange && change >= tuning.changeOverNoise * noise;
}

bool countsAtOnce(const Change& change, double noise, const HeadShapeTuning& tuning) {
  // A word lasts into a second analysis even at five a second, a blink may not. A photo warped to speak,
  // on a stand that trembles just past the floor, showed its clear mouth in one analysis only.
  return !isMouth(change.kind) && countsAsChange(change.value, noise, tuning) && change.value >= tuning.clearChange;
}

bool showsDepth(const SurfaceMisses& misses, const HeadShapeTuning& tuning) {
  return misses.plane >= tuning.depthResidual;
}

bool prefersHead(const SurfaceMisses& misses, const HeadShapeTuning& tuning) {
  return misses.head <= tuning.headAdvantage * std::min(misses.sheet, misses.plane);
}

namespace {

// Where a followed point lies on the face, in eye-corner distances: along the eye line from the eyes'
// middle, and down the face from it.
struct FacePlace {
  cv::Point2d middle, axis, normal;
  double across = 0;
  static std::optional<FacePlace> of(std::span<const MeshPoint> points) {
    const auto& r = points[std::size_t(mesh::rightEyeOuter)];
    const auto& l = points[std::size_t(mesh::leftEyeOuter)];
    FacePlace place;
    place.across = std::hypot(l.x - r.x, l.y - r.y);
    if (!(place.across > 1)) return std::nullopt;
    place.middle = {(l.x + r.x) / 2, (l.y + r.y) / 2};
    place.axis = cv::Point2d(l.x - r.x, l.y - r.y) / place.across;
    place.normal = {-place.axis.y, place.axis.x};
    return place;
  }
  // None without a full mesh.
  static std::optional<FacePlace> of(const LivenessFrame& frame) {
    return fullMesh(frame) ? of(frame.mesh) : std::nullopt;
  }
  double along(double x, double y) const { return (cv::Point2d(x, y) - middle).dot(axis) / across; }
  double down(double x, double y) const { return (cv::Point2d(x, y) - middle).dot(normal) / across; }
  cv::Point2d at(double alongValue, double downValue) const {
    return middle + across * (alongValue * axis + downValue * normal);
  }
};

// The chin below the lower lip: from a third of the way from the lip to the mesh's chin down to the
// chin, between the mouth's corners.
bool onChin(const LivenessFrame& frame, const FacePlace& place, const Point& at) {
  const auto& lip = frame.mesh[std::size_t(mesh::innerLowerLip)];
  const auto& chin = frame.mesh[std::size_t(mesh::chin)];
  const auto& right = frame.mesh[std::size_t(mesh::mouthRight)];
  const auto& left = frame.mesh[std::size_t(mesh::mouthLeft)];
  const double lipDown = place.down(lip.x, lip.y), chinDown = place.down(chin.x, chin.y);
  const double d = place.down(at.x, at.y);
  if (!(chinDown > lipDown) || d < lipDown + (chinDown - lipDown) / 3 || d > chinDown) return false;
  const double a = place.along(at.x, at.y);
  const double ra = place.along(right.x, right.y), la = place.along(left.x, left.y);
  return a >= std::min(ra, la) && a <= std::max(ra, la);
}

// The affine map that carries the upper face's followed points from `reference` into `later`, about the
// eyes' middle in eye-corner distances (`place`); none with fewer than six such points. `chin`, when given,
// takes the points followed on the chin, before and after.
struct UpperFaceMap {
  cv::Vec3d x, y;
  cv::Point2d operator()(const FacePlace& place, cv::Point2d at) const {
    const cv::Vec3d row((at.x - place.middle.x) / place.across, (at.y - place.middle.y) / place.across, 1);
    return place.middle + place.across * cv::Point2d(row.dot(x), row.dot(y));
  }
};

std::optional<UpperFaceMap> upperFaceMap(const LivenessFrame& reference, const FacePlace& place,
                                         const LivenessFrame& later,
                                         std::vector<std::pair<Point, Point>>* chin = nullptr) {
  std::vector<std::pair<std::int64_t, Point>> after;
  after.reserve(later.trackedPoints.size());
  for (const auto& p : later.trackedPoints) after.emplace_back(p.id, p.point);
  std::sort(after.begin(), after.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  // Normal equations of the affine map on the upper face, one for each image axis.
  cv::Matx33d ata = cv::Matx33d::zeros();
  cv::Vec3d atx(0, 0, 0), aty(0, 0, 0);
  int upper = 0;
  for (const auto& p : reference.trackedPoints) {
    const auto it =
        std::lower_bound(after.begin(), after.end(), p.id, [](const auto& e, std::int64_t id) { return e.first < id; });
    if (it == after.end() || it->first != p.id) continue;
    if (onRigidFace(reference.mesh, p.point)) {
      // About the eyes' middle, in eye-corner distances, so that the equations are well scaled.
      const cv::Vec3d row((p.point.x - place.middle.x) / place.across, (p.point.y - place.middle.y) / place.across, 1);
      ata += row * row.t();
      atx += row * ((it->second.x - place.middle.x) / place.across);
      aty += row * ((it->second.y - place.middle.y) / place.across);
      ++upper;
    } else if (chin && onChin(reference, place, p.point)) {
      chin->emplace_back(p.point, it->second);
    }
  }
  UpperFaceMap map;
  if (upper < 6 || !cv::solve(ata, atx, map.x) || !cv::solve(ata, aty, map.y)) return std::nullopt;
  return map;
}

// Each chin point's drop down the face in `later` against where the upper face's affine map from
// `reference` puts it, median over the points; none with too few points.
std::optional<double> chinDrop(const LivenessFrame& reference, const FacePlace& place, const LivenessFrame& later,
                               const HeadShapeTuning& tuning) {
  std::vector<std::pair<Point, Point>> chin;
  const auto map = upperFaceMap(reference, place, later, &chin);
  if (!map || std::int64_t(chin.size()) < tuning.chinPoints) return std::nullopt;
  std::vector<double> drops;
  drops.reserve(chin.size());
  for (const auto& [from, to] : chin) {
    const cv::Point2d predicted = (*map)(place, cv::Point2d(from.x, from.y));
    drops.push_back((cv::Point2d(to.x, to.y) - predicted).dot(place.normal) / place.across);
  }
  return medianOf(drops);
}

// How far a frame's chin dropped against a reference frame; none when it cannot be read in that frame.
using DropReader = std::function<std::optional<double>(std::size_t frame)>;

// The largest span of the drops read against the oldest frame and against the newest (the reference's own
// drop is 0), each read as the mesh's mouth is: one mean per `slot` of time, and from six slots on without
// the highest and the lowest. A printed chin's reading strays by one frame as far as a word's drop; the
// word holds. `against(reference, place)`, the reference by its place in `frames`, gives the reader for
// one reference, or none when it cannot be read from.
template <typename Against>
std::optional<double> spanAgainstEnds(std::span<const LivenessFrame* const> frames, double slot, Against against) {
  std::optional<double> span;
  if (frames.size() < 2) return span;
  for (const std::size_t r : {std::size_t(0), frames.size() - 1}) {
    const LivenessFrame& reference = *frames[r];
    if (!fullMesh(reference)) continue;
    const auto place = FacePlace::of(reference.mesh);
    if (!place) continue;
    const std::optional<DropReader> dropIn = against(r, *place);
    if (!dropIn) continue;
    Slots drops(slot);
    bool any = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const auto drop = i == r ? std::optional<double>(0) : (*dropIn)(i);
      if (!drop) continue;
      drops.add(frames[i]->timestamp, *drop);
      any = any || i != r;
    }
    if (any) span = std::max(span.value_or(0), steadySpanOf(drops.means()));
  }
  return span;
}

}  // namespace

std::optional<double> chinPixelSpan(std::span<const LivenessFrame* const> frames, const HeadShapeTuning& tuning) {
  const auto reader = [&](std::size_t r, const FacePlace& place) -> std::optional<DropReader> {
    const LivenessFrame& reference = *frames[r];
    if (reference.trackedPoints.empty()) return std::nullopt;
    return
        [&frames, &reference, place, &tuning](std::size_t i) { return chinDrop(reference, place, *frames[i], tuning); };
  };
  return spanAgainstEnds(frames, tuning.changeSlot, reader);
}

namespace {

constexpr int kProfileLength = int((chinProfileEnd - chinProfileStart) / chinProfileStep + 0.5) + 1;
constexpr double kProfileHalfWidth = LivenessKnobs::chinProfileHalfWidth.value;
constexpr int kProfileColumns = int(LivenessKnobs::chinProfileColumns.value);

std::optional<double> bilinear(const cv::Mat& grey, cv::Point2d at) {
  if (!(at.x >= 0 && at.y >= 0 && at.x <= grey.cols - 1 && at.y <= grey.rows - 1)) return std::nullopt;
  const int x = int(at.x), y = int(at.y);
  const double fx = at.x - x, fy = at.y - y;
  const auto v = [&](int dx, int dy) {
    return double(grey.at<unsigned char>(std::min(y + dy, grey.rows - 1), std::min(x + dx, grey.cols - 1)));
  };
  return (1 - fy) * ((1 - fx) * v(0, 0) + fx * v(1, 0)) + fy * ((1 - fx) * v(0, 1) + fx * v(1, 1));
}

// A profile's slope at each sample, over two samples: NaN at its ends and beside a place outside the
// picture.
std::vector<double> slopesOf(std::span<const float> profile) {
  std::vector<double> slopes(profile.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t i = 1; i + 1 < profile.size(); ++i)
    if (profile[i - 1] >= 0 && profile[i + 1] >= 0) slopes[i] = double(profile[i + 1]) - double(profile[i - 1]);
  return slopes;
}

// Between samples, linearly: the slope of the profile read linearly between its samples. None outside the
// profile or the picture.
std::optional<double> slopeAt(std::span<const double> slopes, double at) {
  if (!(at >= 0) || at > double(slopes.size() - 1)) return std::nullopt;
  const auto i = std::min(std::size_t(at), slopes.size() - 2);
  const double f = at - double(i), v = (1 - f) * slopes[i] + f * slopes[i + 1];
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

// The correlation of the reference's slopes with the profile's at the given places shifted by `shift`
// samples; none where a place leaves the profile or meets one outside the picture. Slopes, not grey
// levels: a smooth ramp of shading correlates with itself at any shift, an edge only where it lies.
std::optional<double> correlationAt(std::span<const double> reference, std::span<const double> places,
                                    std::span<const double> slopes, double shift) {
  const auto n = double(reference.size());
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const auto b = slopeAt(slopes, places[i] + shift);
    if (!b) return std::nullopt;
    const double a = reference[i];
    sa += a, sb += *b, saa += a * a, sbb += *b * *b, sab += a * *b;
  }
  const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  if (!(va > 0 && vb > 0)) return std::nullopt;
  return (sab - sa * sb / n) / std::sqrt(va * vb);
}

// Grey levels down the face from `start` eye-corner distances below the eyes' middle, a sample every
// `chinProfileStep`, each the mean across `halfWidth` either side of `centre` along the eye line; the
// samples that leave the picture stay as they are.
void sampleProfile(const cv::Mat& grey, const FacePlace& place, double centre, double halfWidth, double start,
                   std::span<float> out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double down = start + double(i) * chinProfileStep;
    double sum = 0;
    bool inside = true;
    for (int j = 0; j < kProfileColumns && inside; ++j) {
      const double along = centre - halfWidth + 2 * halfWidth * j / (kProfileColumns - 1);
      const auto v = bilinear(grey, place.at(along, down));
      inside = v.has_value();
      if (v) sum += *v;
    }
    if (inside) out[i] = float(sum / kProfileColumns);
  }
}

}  // namespace

std::vector<float> chinProfile(const cv::Mat& grey, std::span<const MeshPoint> points) {
  if (grey.empty() || grey.type() != CV_8UC1 || points.size() != std::size_t(mesh::pointCount)) return {};
  const auto place = FacePlace::of(points);
  if (!place) return {};
  const auto& chin = points[std::size_t(mesh::chin)];
  std::vector<float> profile(std::size_t(kProfileLength), chinOutside);
  sampleProfile(grey, *place, place->along(chin.x, chin.y), kProfileHalfWidth, chinProfileStart, profile);
  return profile;
}

std::optional<double> matchedShift(std::span<const std::optional<double>> match, const HeadShapeTuning& tuning) {
  const int n = int(match.size());
  int best = -1;
  for (int o = 0; o < n; ++o)
    if (match[std::size_t(o)] && (best < 0 || *match[std::size_t(o)] > *match[std::size_t(best)])) best = o;
  if (best < 0 || *match[std::size_t(best)] < tuning.chinMatch) return std::nullopt;
  // A rival peak: as a folded sheet turned, its outline matched 0.05-0.075 up the face about as well
  // as in place in a third of its frames, and the drop jumped between the two. A rise at either end may
  // go on past the reach, and is no peak.
  for (int o = 1; o + 1 < n; ++o) {
    const auto& m = match[std::size_t(o)];
    if (!m || std::abs(o - best) < LivenessKnobs::chinRivalApart.asCount()) continue;
    const auto& before = match[std::size_t(o - 1)];
    const auto& after = match[std::size_t(o + 1)];
    const bool peak = (!before || *m >= *before) && (!after || *m >= *after);
    if (peak && *m >= *match[std::size_t(best)] - tuning.chinRival) return std::nullopt;
  }
  double shift = best - (n - 1) / 2;
  // Between samples: the parabola through the peak and its neighbours.
  if (best > 0 && best + 1 < n && match[std::size_t(best - 1)] && match[std::size_t(best + 1)]) {
    const double l = *match[std::size_t(best - 1)], c = *match[std::size_t(best)], r = *match[std::size_t(best + 1)];
    const double curve = l - 2 * c + r;
    if (curve < 0) shift += std::clamp((l - r) / (2 * curve), -0.5, 0.5);
  }
  return shift;
}

namespace {

// The frames' profile slopes and the upper face's maps between them, each made once for every reading of
// the profile (the chin's outline and the lips' picture read the same frames against the same ends).
class ProfileFrames {
 public:
  explicit ProfileFrames(std::span<const LivenessFrame* const> frames) : frames_(frames) {
    slopes_.reserve(frames.size());
    for (const LivenessFrame* frame : frames)
      slopes_.push_back(frame->chinProfile.size() == std::size_t(kProfileLength) ? slopesOf(frame->chinProfile)
                                                                                 : std::vector<double>());
  }
  std::span<const LivenessFrame* const> frames() const { return frames_; }
  // Empty without a profile.
  std::span<const double> slopes(std::size_t k) const { return slopes_[k]; }
  // Where the upper face's motion carries the reference `r`'s face places into frame `k`'s: the map, with
  // the reference's place it reads and that frame's own; none without them. Both places come from the
  // frames themselves, so a map made once serves every reading.
  struct Carried {
    UpperFaceMap map;
    FacePlace ours, theirs;
  };
  const std::optional<Carried>& carried(std::size_t r, std::size_t k) {
    const auto [it, fresh] = carried_.try_emplace({r, k});
    if (fresh) {
      const LivenessFrame &reference = *frames_[r], &frame = *frames_[k];
      const auto place = FacePlace::of(reference);
      const auto theirs = FacePlace::of(frame);
      const auto map = place && theirs ? upperFaceMap(reference, *place, frame) : std::nullopt;
      if (map) it->second = Carried{*map, *place, *theirs};
    }
    return it->second;
  }

 private:
  std::span<const LivenessFrame* const> frames_;
  std::vector<std::vector<double>> slopes_;
  std::map<std::pair<std::size_t, std::size_t>, std::optional<Carried>> carried_;
};

// A reference's slopes from `from` to `to` eye-corner distances below the eyes, to be matched in other
// frames: the whole part inside the picture, at least nine samples, and an edge of `contrast` in it. A
// part that would start above the profile starts at its first slope.
struct ProfilePart {
  std::vector<double> slopes;
  int first = 0;  // the sample the part starts at
};

std::optional<ProfilePart> profilePart(std::span<const double> slopes, double from, double to, double contrast,
                                       double start = chinProfileStart, int length = kProfileLength) {
  const int first = std::max(1, int(std::ceil((from - start) / chinProfileStep)));
  const int last = std::min(length - 1, int(std::floor((to - start) / chinProfileStep)));
  if (last - first < 8 || slopes.size() != std::size_t(length)) return std::nullopt;
  ProfilePart part;
  part.first = first;
  double edge = 0;
  for (int i = first; i <= last && std::isfinite(slopes[std::size_t(i)]); ++i) {
    part.slopes.push_back(slopes[std::size_t(i)]);
    edge = std::max(edge, std::abs(part.slopes.back()));
  }
  if (part.slopes.size() != std::size_t(last - first + 1) || edge < contrast) return std::nullopt;
  return part;
}

// The correlation of a part with a profile's slopes at each shift within `reach` samples of `places`, where
// the part's samples lie in that profile, in steps of a `perSample`th of a sample; as many shifts either side
// of none.
std::vector<std::optional<double>> matchesAt(const ProfilePart& part, std::span<const double> places,
                                             std::span<const double> slopes, int reach, int perSample = 1) {
  const int steps = reach * perSample;
  std::vector<std::optional<double>> match(std::size_t(2 * steps + 1));
  for (int offset = -steps; offset <= steps; ++offset)
    match[std::size_t(offset + steps)] = correlationAt(part.slopes, places, slopes, double(offset) / perSample);
  return match;
}

// The best of the matches, wherever it lies.
std::optional<double> bestOf(std::span<const std::optional<double>> matches) {
  std::optional<double> best;
  for (const auto& m : matches)
    if (m) best = std::max(best.value_or(-1), *m);
  return best;
}

// The correlation of the reference `r`'s part with frame `k`'s slopes at each shift within `reach` samples,
// where the upper face's motion carries the part into that frame's profile: the mesh's own placement of
// each profile drops out, only the followed points place it. `along` is where the reference's profile
// runs across the face. None without a map.
std::optional<std::vector<std::optional<double>>> matchesIn(ProfileFrames& profiles, std::size_t r,
                                                            const ProfilePart& part, double along, std::size_t k,
                                                            int reach) {
  const auto slopes = profiles.slopes(k);
  if (slopes.empty()) return std::nullopt;
  const auto& carried = profiles.carried(r, k);
  if (!carried) return std::nullopt;
  const FacePlace& place = carried->ours;
  std::vector<double> places(part.slopes.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    const cv::Point2d there =
        carried->map(place, place.at(along, chinProfileStart + double(part.first + int(i)) * chinProfileStep));
    places[i] = (carried->theirs.down(there.x, there.y) - chinProfileStart) / chinProfileStep;
  }
  return matchesAt(part, places, slopes, reach);
}

std::optional<double> outlineSpanIn(ProfileFrames& profiles, const HeadShapeTuning& tuning) {
  const int reach = int(LivenessKnobs::chinReach.value / chinProfileStep + 0.5);
  const auto frames = profiles.frames();
  const auto reader = [&](std::size_t r, const FacePlace& place) -> std::optional<DropReader> {
    const LivenessFrame& reference = *frames[r];
    // From halfway between the lower lip and the chin, and clear of the lip by a mouth hole's reach, to a
    // little below the chin: the outline, and no part of a mouth that a hole in a print could show. The
    // mesh's chin may stand high on such a print, drawn under the live mouth.
    const auto& lip = reference.mesh[std::size_t(mesh::innerLowerLip)];
    const auto& chin = reference.mesh[std::size_t(mesh::chin)];
    const double chinDown = place.down(chin.x, chin.y), lipDown = place.down(lip.x, lip.y);
    const double from = std::max((lipDown + chinDown) / 2, lipDown + LivenessKnobs::chinClearOfLip.value);
    const double to = std::max(chinDown, from) + LivenessKnobs::chinBelow.value;
    auto part = profilePart(profiles.slopes(r), from, to, tuning.chinContrast);
    if (!part) return std::nullopt;
    const double along = place.along(chin.x, chin.y);
    return [&profiles, &tuning, r, part = std::move(*part), along, reach](std::size_t k) -> std::optional<double> {
      const auto match = matchesIn(profiles, r, part, along, k, reach);
      if (!match) return std::nullopt;
      const auto shift = matchedShift(*match, tuning);
      if (!shift) return std::nullopt;
      return *shift * chinProfileStep;
    };
  };
  return spanAgainstEnds(frames, tuning.changeSlot, reader);
}

std::optional<double> lipsSpanIn(ProfileFrames& profiles, const HeadShapeTuning& tuning) {
  const int reach = int(LivenessKnobs::lipsReach.value / chinProfileStep + 0.5);
  const double margin = LivenessKnobs::lipsMargin.value;
  const auto frames = profiles.frames();
  const auto reader = [&](std::size_t r, const FacePlace& place) -> std::optional<DropReader> {
    const LivenessFrame& reference = *frames[r];
    const auto& upper = reference.mesh[std::size_t(mesh::innerUpperLip)];
    const auto& lower = reference.mesh[std::size_t(mesh::innerLowerLip)];
    auto part = profilePart(profiles.slopes(r), place.down(upper.x, upper.y) - margin,
                            place.down(lower.x, lower.y) + margin, tuning.chinContrast);
    if (!part) return std::nullopt;
    // The profile runs through the mesh's chin, below the mouth's middle.
    const auto& chin = reference.mesh[std::size_t(mesh::chin)];
    const double along = place.along(chin.x, chin.y);
    return [&profiles, r, part = std::move(*part), along, reach](std::size_t k) -> std::optional<double> {
      const auto match = matchesIn(profiles, r, part, along, k, reach);
      if (!match) return std::nullopt;
      // The best match anywhere in reach: a sheet's turn misplaces the whole mouth a little, and lips
      // that part match nowhere as well as they did.
      const auto best = bestOf(*match);
      if (!best) return std::nullopt;
      return 1 - *best;
    };
  };
  return spanAgainstEnds(frames, tuning.changeSlot, reader);
}

constexpr int kBrowLength = int((browProfileEnd - browProfileStart) / chinProfileStep + 0.5) + 1;
constexpr double kBrowHalfWidth = LivenessKnobs::browProfileHalfWidth.value;

// Where a part of one frame's brow profile lies in another's at the same distance in pixels from the eyes'
// line, `scale` being the first's eye-corner distance over the other's: the frames' own eye-corner
// distances drop out.
std::vector<double> browPlaces(const ProfilePart& part, double scale) {
  std::vector<double> places(part.slopes.size());
  for (std::size_t i = 0; i < places.size(); ++i) {
    const double down = browProfileStart + double(part.first + int(i)) * chinProfileStep;
    places[i] = (down * scale - browProfileStart) / chinProfileStep;
  }
  return places;
}

std::array<std::vector<double>, 2> browSlopes(const LivenessFrame& frame) {
  std::array<std::vector<double>, 2> slopes;
  if (frame.browProfiles.size() != std::size_t(2 * kBrowLength)) return slopes;
  for (std::size_t side = 0; side < 2; ++side)
    slopes[side] = slopesOf(std::span(frame.browProfiles).subspan(side * std::size_t(kBrowLength), kBrowLength));
  return slopes;
}
}  // namespace

std::vector<float> browProfiles(const cv::Mat& grey, std::span<const MeshPoint> points) {
  if (grey.empty() || grey.type() != CV_8UC1 || points.size() != std::size_t(mesh::pointCount)) return {};
  const auto place = FacePlace::of(points);
  if (!place) return {};
  std::vector<float> profiles(std::size_t(2 * kBrowLength), chinOutside);
  for (int side = 0; side < 2; ++side) {
    // Placed by the eyes' corners alone: the mesh's brow points wander along a turning sheet's brow, and an
    // arched brow stands higher or lower where they go.
    sampleProfile(grey, *place, side == 0 ? -browAlong : browAlong, kBrowHalfWidth, browProfileStart,
                  std::span(profiles).subspan(std::size_t(side * kBrowLength), kBrowLength));
  }
  return profiles;
}

std::optional<double> browPixelSpan(std::span<const LivenessFrame* const> frames, const HeadShapeTuning& tuning) {
  // Each frame's slopes by side, and its eye-corner distance in pixels: its profiles are sampled in it.
  struct Sampled {
    std::array<std::vector<double>, 2> slopes;
    double across = 0;
  };
  std::vector<Sampled> sampled(frames.size());
  std::vector<double> acrosses;
  for (std::size_t k = 0; k < frames.size(); ++k) {
    const LivenessFrame& frame = *frames[k];
    const auto place = FacePlace::of(frame);
    if (!place || frame.browProfiles.size() != std::size_t(2 * kBrowLength)) continue;
    sampled[k].slopes = browSlopes(frame);
    sampled[k].across = place->across;
    acrosses.push_back(place->across);
  }
  if (acrosses.empty()) return std::nullopt;
  // A face's size does not jump between readings; the mesh's eye corners on a turning sheet do.
  const double usualAcross = medianOf(acrosses);
  const int reach = int(LivenessKnobs::browReach.value / chinProfileStep + 0.5);
  const auto reader = [&](std::size_t r, const FacePlace&) -> std::optional<DropReader> {
    if (sampled[r].across == 0) return std::nullopt;
    struct Side {
      std::size_t side;
      ProfilePart brow, eye;
    };
    std::vector<Side> sides;
    for (std::size_t side = 0; side < 2; ++side) {
      const auto& ours = sampled[r].slopes[side];
      auto brow =
          profilePart(ours, browPart.first, browPart.second, tuning.chinContrast, browProfileStart, kBrowLength);
      auto eye = profilePart(ours, eyePart.first, eyePart.second, tuning.chinContrast, browProfileStart, kBrowLength);
      if (brow && eye) sides.push_back({side, std::move(*brow), std::move(*eye)});
    }
    if (sides.empty()) return std::nullopt;
    return
        [&sampled, &tuning, r, reach, usualAcross, sides = std::move(sides)](std::size_t k) -> std::optional<double> {
          const Sampled& theirs = sampled[k];
          if (theirs.across == 0) return std::nullopt;
          // Where a reference sample lies in this frame's profile at the same distance in pixels from the eyes'
          // line: the frames' own eye-corner distances drop out.
          const double scale = sampled[r].across / theirs.across;
          const auto shiftOf = [&](const ProfilePart& part, std::span<const double> slopes) {
            return matchedShift(matchesAt(part, browPlaces(part, scale), slopes, reach), tuning);
          };
          double sum = 0;
          int read = 0;
          for (const Side& s : sides) {
            const auto& slopes = theirs.slopes[s.side];
            const auto brow = shiftOf(s.brow, slopes);
            const auto eye = brow ? shiftOf(s.eye, slopes) : std::nullopt;
            if (!eye) continue;
            sum += (*brow - *eye) * chinProfileStep * theirs.across / usualAcross;
            ++read;
          }
          if (read == 0) return std::nullopt;
          return sum / read;
        };
  };
  return spanAgainstEnds(frames, tuning.changeSlot, reader);
}

std::optional<double> eyePixelChange(std::span<const LivenessFrame* const> frames, const Blink& blink,
                                     const HeadShapeTuning& tuning) {
  if (std::max({blink.before, blink.closed, blink.after}) >= frames.size()) return std::nullopt;
  const auto acrossOf = [](const LivenessFrame& frame) {
    const auto place = FacePlace::of(frame);
    return place ? place->across : 0.0;
  };
  const LivenessFrame& closed = *frames[blink.closed];
  const double closedAcross = acrossOf(closed);
  const auto closedSlopes = browSlopes(closed);
  if (closedAcross == 0 || closedSlopes[0].empty()) return std::nullopt;
  const int reach = int(LivenessKnobs::eyeReach.value / chinProfileStep + 0.5);
  std::optional<double> change;
  for (std::size_t side = 0; side < 2; ++side) {
    std::optional<double> sideChange;
    for (const std::size_t open : {blink.before, blink.after}) {
      // The look's latest frame has no later one to show the lids fully open: it may be halfway there.
      if (open == blink.after && blink.after + 1 == frames.size()) continue;
      const double openAcross = acrossOf(*frames[open]);
      const auto openSlopes = browSlopes(*frames[open]);
      if (openAcross == 0 || openSlopes[side].empty()) continue;
      // The open eye shows the edge: a shut one may show none, and that is the change itself.
      const auto part = profilePart(openSlopes[side], lidPart.first, lidPart.second, tuning.chinContrast,
                                    browProfileStart, kBrowLength);
      if (!part) continue;
      // In quarter samples: a lid's edge is a sample or two wide, and a print that slid by part of a sample
      // would read as changed.
      const auto best =
          bestOf(matchesAt(*part, browPlaces(*part, openAcross / closedAcross), closedSlopes[side], reach, 4));
      if (!best) continue;
      const double covered = 1 - *best;
      sideChange = std::min(sideChange.value_or(covered), covered);
    }
    if (sideChange) change = std::min(change.value_or(*sideChange), *sideChange);
  }
  return change;
}

ProfileReadings profileReadings(std::span<const LivenessFrame* const> frames, const HeadShapeTuning& tuning) {
  ProfileFrames profiles(frames);
  return {outlineSpanIn(profiles, tuning), lipsSpanIn(profiles, tuning)};
}

}  // namespace HeadShape

}  // namespace quorvale
