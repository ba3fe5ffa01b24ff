#include "QuorvaleUnlockCore/scan/FacePointTracker.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <optional>

#include "QuorvaleUnlockCore/landmarks/LandmarkGeometry.h"
#include "QuorvaleUnlockCore/landmarks/LeastMedianHomography.h"

namespace quorvale {

const FacePointTrackerTuning& FacePointTrackerTuning::standard() {
  static const FacePointTrackerTuning tuning{};
  return tuning;
}

FacePointTracker::FacePointTracker(const FacePointTrackerTuning& tuning) : tuning_(tuning) {}

void FacePointTracker::reset() {
  previous_.release();
  lightKey_.release();
  lightKeyPoints_.clear();
  light_ = 1;
  keyAge_ = 0;
  previousLevels_.clear();
  points_.clear();
  ids_.clear();
}

namespace {

// An 8-bit grey picture is kept as it is (the caller's own grey copy, made once per frame), not copied again.
cv::Mat grey(const cv::Mat& image) {
  cv::Mat out;
  switch (image.channels()) {
    case 1:
      out = image;
      break;
    case 3:
      cv::cvtColor(image, out, cv::COLOR_BGR2GRAY);
      break;
    case 4:
      cv::cvtColor(image, out, cv::COLOR_BGRA2GRAY);
      break;
    default:
      break;
  }
  if (!out.empty() && out.depth() != CV_8U) out.convertTo(out, CV_8U);
  return out;
}

// Below this many pixels of window deformation a second, warped pass changes nothing worth its cost.
constexpr double kUndeformed = 0.02;

// A light that differs from the last by less than this share is taken as the same (the frames are not
// brought to the reference light again): far below what biases a point.
constexpr double kSameLight = 0.0005;
// Fewest places the light is read at.
constexpr std::size_t kLightPlaces = 5;
// Frames a key frame of the light serves at most.
constexpr int kLightKeyFrames = 30;
// A face that moved more than this share of its width since the key frame, and whose places' ratios
// spread wider than this, turned to the light: the light is not read on it.
constexpr double kLightStill = 0.02;
constexpr double kLightSpread = 0.01;
// Half the side of the square whose mean grey is read about a point.
constexpr int kLightHalf = 8;

// Points followed first to measure the motion of the whole set.
constexpr std::size_t kProbePoints = 20;

// How far, at most, a homography moves the corners of a window (±half pixels about a point) against
// its centre, beyond the window's own offsets: what it bends a square window by.
double windowDeformation(const cv::Mat& h, const std::vector<cv::Point2f>& points, double half) {
  const cv::Matx33d m(h);
  const auto map = [&](double x, double y) {
    const double w = m(2, 0) * x + m(2, 1) * y + m(2, 2);
    return cv::Point2d((m(0, 0) * x + m(0, 1) * y + m(0, 2)) / w, (m(1, 0) * x + m(1, 1) * y + m(1, 2)) / w);
  };
  double worst = 0;
  for (const auto& p : points) {
    const cv::Point2d centre = map(p.x, p.y);
    for (const double dx : {-half, half})
      for (const double dy : {-half, half}) {
        const cv::Point2d corner = map(p.x + dx, p.y + dy) - centre;
        worst = std::max(worst, std::hypot(corner.x - dx, corner.y - dy));
      }
  }
  return std::isfinite(worst) ? worst : std::numeric_limits<double>::infinity();
}

struct LightReading {
  double ratio = 1;
  double spread = 0;  // the ratios' robust standard deviation, over the ratio
  std::size_t places = 0;
  // The median's own standard error, over the ratio: how far grain alone moves it (√(π/2) times the
  // spread over √n for a median).
  double standardError() const { return 1.2533 * spread / std::sqrt(double(places)); }
};

// How much brighter `now` is than `before`: the median, over places showing the same pixels in the two
// frames, of the ratio of the mean grey over a square about each, and how far the ratios spread; none
// for too few places. Means about the same pixels, not over the same region: a face moving across a
// region changes what it holds.
std::optional<LightReading> lightRatio(const cv::Mat& before, const cv::Mat& now, const std::vector<cv::Point2f>& from,
                                       const std::vector<cv::Point2f>& to) {
  const cv::Rect frame(0, 0, before.cols, before.rows);
  const auto meanAbout = [&](const cv::Mat& image, const cv::Point2f& at) {
    const cv::Rect around = cv::Rect(int(std::lround(at.x)) - kLightHalf, int(std::lround(at.y)) - kLightHalf,
                                     2 * kLightHalf + 1, 2 * kLightHalf + 1) &
                            frame;
    return around.area() > 0 ? cv::mean(image(around))[0] : 0.0;
  };
  std::vector<double> ratios;
  for (std::size_t k = 0; k < from.size(); ++k) {
    const double was = meanAbout(before, from[k]), is = meanAbout(now, to[k]);
    if (was > 8 && is > 8) ratios.push_back(is / was);
  }
  if (ratios.size() < kLightPlaces) return std::nullopt;
  LightReading reading;
  reading.ratio = LandmarkGeometry::upperMedian(ratios);
  reading.places = ratios.size();
  // The median absolute deviation, scaled to a standard deviation (1.4826 for normal noise).
  for (double& r : ratios) r = std::abs(r - reading.ratio);
  reading.spread = 1.4826 * LandmarkGeometry::upperMedian(ratios) / reading.ratio;
  return reading;
}

// `image` in the reference light, when it was taken in `light` times that.
cv::Mat inReferenceLight(const cv::Mat& image, double light) {
  if (light == 1) return image;
  cv::Mat out;
  image.convertTo(out, -1, 1 / light);
  return out;
}

}  // namespace

std::vector<TrackedPoint> FacePointTracker::track(const cv::Mat& image, const Rect& face) {
  const cv::Mat current = grey(image);
  if (current.empty() || !(face.width > 1) || !(face.height > 1)) {
    reset();
    return {};
  }
  if (!previous_.empty() && previous_.size() != current.size()) reset();
  const cv::Rect2d box(face.x, face.y, face.width, face.height);
  const auto inside = [&](const cv::Point2f& p) {
    return p.x >= box.x && p.y >= box.y && p.x < box.x + box.width && p.y < box.y + box.height && p.x >= 0 &&
           p.y >= 0 && p.x < float(current.cols) && p.y < float(current.rows);
  };

  if (!previous_.empty() && !points_.empty()) {
    // Only the region around the face is searched: the points and the face box, grown by half.
    cv::Rect2f around = cv::boundingRect(points_);
    around |= cv::Rect2f(float(box.x), float(box.y), float(box.width), float(box.height));
    const float grow = 0.5F * std::max(around.width, around.height);
    const cv::Rect region =
        cv::Rect(int(std::floor(around.x - grow)), int(std::floor(around.y - grow)),
                 int(std::ceil(around.width + 2 * grow)), int(std::ceil(around.height + 2 * grow))) &
        cv::Rect(0, 0, current.cols, current.rows);
    const cv::Point2f origin(float(region.x), float(region.y));
    const cv::Mat now = current(region);
    const cv::Size window(tuning_.windowSide, tuning_.windowSide);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
    // Each image's pyramid is built once and read by every pass that tracks on it.
    const auto pyramid = [&](const cv::Mat& image) {
      std::vector<cv::Mat> levels;
      cv::buildOpticalFlowPyramid(image, levels, window, tuning_.pyramidLevels);
      return levels;
    };
    // The room's light or the camera's exposure changing between frames breaks the tracker's premise that
    // a point keeps its brightness: each point drifts by its own pattern's bias, tenths of a pixel a frame,
    // and a picture nothing moves seems to stir. So every frame is followed as if taken in the light the
    // points were first found in (the reference), the previous frame's light the first guess. Frames are
    // brought to it, not to each other: at 30 frames a second the light changes by a few tenths of a grey
    // level a frame, which the rounding to whole grey levels would swallow.
    double light = light_;
    std::vector<cv::Mat> nowLevels = pyramid(inReferenceLight(now, light));
    // Tracks `from` (region pixels) on `before` into this frame's region, starting where `to` says;
    // true for each point that comes back to where it started.
    const auto follow = [&](const std::vector<cv::Mat>& before, const std::vector<cv::Point2f>& from,
                            std::vector<cv::Point2f>& to) {
      std::vector<cv::Point2f> back = from;
      std::vector<unsigned char> okForward, okBackward;
      std::vector<float> error;
      cv::calcOpticalFlowPyrLK(before, nowLevels, from, to, okForward, error, window, tuning_.pyramidLevels, criteria,
                               cv::OPTFLOW_USE_INITIAL_FLOW);
      cv::calcOpticalFlowPyrLK(nowLevels, before, to, back, okBackward, error, window, tuning_.pyramidLevels, criteria,
                               cv::OPTFLOW_USE_INITIAL_FLOW);
      std::vector<bool> ok(from.size());
      for (std::size_t k = 0; k < from.size(); ++k)
        ok[k] = okForward[k] && okBackward[k] && cv::norm(back[k] - from[k]) < tuning_.forwardBackwardLimit;
      return ok;
    };
    std::vector<cv::Point2f> start;
    for (const auto& p : points_) start.push_back(p - origin);
    std::vector<cv::Point2f> moved = start;
    const std::vector<cv::Mat> beforeLevels =
        !previousLevels_.empty() && previousRegion_ == region ? previousLevels_ : pyramid(previous_(region));
    // A few points spread over the face tell how the whole set moved; the rest are followed only once it
    // is known whether the previous frame must be warped first, so that a moving face's points are not
    // all followed twice. Each point is followed on its own, so without the warp every point ends where
    // one pass over all of them puts it.
    std::vector<std::size_t> probe, rest;
    const std::size_t stride = start.size() >= 2 * kProbePoints ? start.size() / kProbePoints : 1;
    for (std::size_t k = 0; k < start.size(); ++k) (k % stride == 0 ? probe : rest).push_back(k);
    const auto followSome = [&](const std::vector<cv::Mat>& before, const std::vector<std::size_t>& which,
                                std::vector<bool>& ok) {
      if (which.empty()) return;
      std::vector<cv::Point2f> from, to;
      for (std::size_t k : which) {
        from.push_back(start[k]);
        to.push_back(moved[k]);
      }
      const std::vector<bool> fine = follow(before, from, to);
      for (std::size_t i = 0; i < which.size(); ++i) {
        moved[which[i]] = to[i];
        ok[which[i]] = fine[i];
      }
    };
    std::vector<bool> ok(start.size(), false);
    followSome(beforeLevels, probe, ok);
    // The light is read where the probes put the same pixels as in the key frame (in the reference light);
    // read again once changed, as a step throws the first probes off.
    const auto readLight = [&] {
      if (lightKey_.empty()) return false;
      std::vector<cv::Point2f> was, is;
      for (const std::size_t k : probe) {
        const auto it = ok[k] ? lightKeyPoints_.find(ids_[k]) : lightKeyPoints_.end();
        if (it == lightKeyPoints_.end()) continue;
        was.push_back(it->second);
        is.push_back(moved[k] + origin);
      }
      const auto read = lightRatio(lightKey_, current, was, is);
      // Within three standard errors of the light the frames are brought to, it is that light: a camera's
      // grain moves each square's mean too. Read against the key frame, a slow change is caught up with
      // once it is that large, and the frames' small mismatches until then cancel.
      if (!read || std::abs(read->ratio / light - 1) < std::max(kSameLight, 3 * read->standardError())) return false;
      // A face that turned since the key frame turned its shading to the light, each part its own way:
      // its ratios spread, and what a change of light would bias is small against its motion anyway.
      std::vector<double> moves;
      for (std::size_t k = 0; k < was.size(); ++k) moves.push_back(cv::norm(is[k] - was[k]));
      if (read->spread > kLightSpread && LandmarkGeometry::upperMedian(moves) > kLightStill * face.width) return false;
      light = read->ratio;
      nowLevels = pyramid(inReferenceLight(now, light));
      followSome(beforeLevels, probe, ok);
      return true;
    };
    if (readLight()) readLight();
    // A window on a rotating or scaling picture is deformed, which biases the tracking by a few tenths of
    // a pixel. Warping the previous frame by the motion those points measured first leaves only what no
    // single homography explains, and every point is followed on it without that bias.
    std::vector<cv::Point2f> a, b;
    const auto followedSoFar = [&] {
      a.clear();
      b.clear();
      for (std::size_t k = 0; k < start.size(); ++k) {
        if (!ok[k]) continue;
        a.push_back(start[k]);
        b.push_back(moved[k]);
      }
    };
    followedSoFar();
    // Too few of them came back (blur, grain): the motion is measured on every point, as one pass gives.
    const bool restFollowed = a.size() < 8 && !rest.empty();
    if (restFollowed) {
      followSome(beforeLevels, rest, ok);
      followedSoFar();
    }
    cv::Mat h;
    if (a.size() >= 8)
      if (const auto fitted = LeastMedianHomography::fit(a, b)) h = cv::Mat(*fitted);
    // A motion that barely turns or scales a window (a still head, a picture held still) biases
    // nothing: the first pass stands and the warp is skipped.
    if (!h.empty() && windowDeformation(h, a, 0.5 * tuning_.windowSide) >= kUndeformed) {
      // Region pixels of the previous frame to region pixels of this one.
      const cv::Mat shift = (cv::Mat_<double>(3, 3) << 1, 0, -origin.x, 0, 1, -origin.y, 0, 0, 1);
      cv::Mat warped;
      cv::warpPerspective(previous_, warped, h * shift, region.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
      std::vector<cv::Point2f> predicted;
      cv::perspectiveTransform(start, predicted, h);
      moved = predicted;
      ok = follow(pyramid(warped), predicted, moved);
    } else if (!restFollowed) {
      followSome(beforeLevels, rest, ok);
    }
    std::vector<cv::Point2f> kept;
    std::vector<std::int64_t> keptIds;
    for (std::size_t k = 0; k < points_.size(); ++k) {
      const cv::Point2f at = moved[k] + origin;
      if (!ok[k] || !inside(at)) continue;
      kept.push_back(at);
      keptIds.push_back(ids_[k]);
    }
    points_ = std::move(kept);
    ids_ = std::move(keptIds);
    previousRegion_ = region;
    previousLevels_ = nowLevels;
    light_ = light;
  } else {
    points_.clear();
    ids_.clear();
    previousLevels_.clear();
    light_ = 1;
    lightKey_.release();
  }

  const int missing = tuning_.maximumPoints - int(points_.size());
  const cv::Rect area =
      cv::Rect(int(std::floor(box.x)), int(std::floor(box.y)), int(std::ceil(box.width)), int(std::ceil(box.height))) &
      cv::Rect(0, 0, current.cols, current.rows);
  // Topping up only when a good share is gone keeps most tracks long enough to pair frames far apart.
  if (missing > tuning_.maximumPoints / 4 && area.width > 4 && area.height > 4) {
    const double spacing = std::max(2.0, tuning_.cornerSpacing * face.width);
    // Searched inside the box only, away from the points already followed.
    const cv::Point2f origin(float(area.x), float(area.y));
    cv::Mat mask(area.size(), CV_8U, cv::Scalar(255));
    for (const auto& p : points_) cv::circle(mask, p - origin, int(std::ceil(spacing)), cv::Scalar(0), -1);
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(current(area), corners, missing, tuning_.cornerQuality, spacing, mask);
    for (const auto& c : corners) {
      points_.push_back(c + origin);
      ids_.push_back(nextId_++);
    }
  }
  previous_ = inReferenceLight(current, light_);
  // A new key frame once the old one is a second old or shares too few points with this one.
  std::size_t shared = 0;
  for (const auto id : ids_) shared += lightKeyPoints_.contains(id);
  if (lightKey_.empty() || ++keyAge_ >= kLightKeyFrames || shared < 2 * kLightPlaces) {
    lightKey_ = previous_;
    lightKeyPoints_.clear();
    for (std::size_t k = 0; k < points_.size(); ++k) lightKeyPoints_[ids_[k]] = points_[k];
    keyAge_ = 0;
  }

  std::vector<TrackedPoint> out;
  out.reserve(points_.size());
  for (std::size_t k = 0; k < points_.size(); ++k) out.push_back({ids_[k], {points_[k].x, points_[k].y}});
  return out;
}

}  // namespace quorvale
