#include "QuorvaleUnlockCore/scan/FramePicker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "QuorvaleUnlockCore/landmarks/LandmarkGeometry.h"
#include "QuorvaleUnlockCore/landmarks/MeshTopology.h"

namespace quorvale {

const FramePickTuning& FramePickTuning::standard() {
  static const FramePickTuning tuning{};
  return tuning;
}

FramePicker::FramePicker(const FramePickTuning& tuning) : tuning_(tuning) {}

void FramePicker::reset() {
  patches_.reset();
  analysedImage_.release();
  analysedMesh_.clear();
}

void FramePicker::analysed(const cv::Mat& image, std::span<const MeshPoint> mesh) {
  reset();
  if (mesh.size() != std::size_t(mesh::pointCount) || image.empty()) return;
  analysedImage_ = image;
  analysedMesh_.assign(mesh.begin(), mesh.end());
}

bool FramePicker::ready() const {
  cutPatches();
  return patches_.has_value();
}

namespace {

// The region's grey levels, shrunk by a whole factor (each pixel the mean of a square of them, which
// costs a tenth of a fractional scaling); empty when the region leaves the picture or the picture is not
// BGR or grey. The region is cut down to whole squares.
cv::Mat greyOf(const cv::Mat& image, cv::Rect region, int factor) {
  if (image.empty() || image.depth() != CV_8U || (image.channels() != 3 && image.channels() != 1)) return {};
  region.width -= region.width % factor;
  region.height -= region.height % factor;
  if ((region & cv::Rect(0, 0, image.cols, image.rows)) != region || region.area() == 0) return {};
  cv::Mat grey;
  if (image.channels() == 3)
    cv::cvtColor(image(region), grey, cv::COLOR_BGR2GRAY);
  else
    grey = image(region).clone();
  if (factor == 1) return grey;
  cv::Mat scaled;
  cv::resize(grey, scaled, cv::Size(region.width / factor, region.height / factor), 0, 0, cv::INTER_AREA);
  return scaled;
}

}  // namespace

void FramePicker::cutPatches() const {
  if (analysedImage_.empty()) return;
  const cv::Mat image = std::exchange(analysedImage_, cv::Mat());
  const std::vector<MeshPoint> mesh = std::exchange(analysedMesh_, {});
  const auto at = [&](int i) { return cv::Point2d(mesh[std::size_t(i)].x, mesh[std::size_t(i)].y); };
  // A mesh is outside input too: a point far off or not a number places no patch.
  for (const int i : {mesh::rightEyeOuter, mesh::rightEyeInner, mesh::leftEyeOuter, mesh::leftEyeInner,
                      mesh::noseBridge, mesh::noseTip})
    if (!(std::abs(at(i).x) < 1e5 && std::abs(at(i).y) < 1e5)) return;
  const double across = cv::norm(at(mesh::leftEyeOuter) - at(mesh::rightEyeOuter));
  if (!(across >= 8) || !std::isfinite(across)) return;
  factor_ = std::max(1, int(std::lround(across / tuning_.scaledAcross)));
  reachPixels_ = std::max(1, int(std::lround(tuning_.reach * across / factor_)));
  // An eye's patch holds both lids with some skin round them; the nose's, which a blink leaves as it is,
  // lies below them.
  const auto eyeBox = [&](int outer, int inner) {
    const cv::Point2d c = (at(outer) + at(inner)) / 2;
    const double w = 1.4 * cv::norm(at(outer) - at(inner)), h = 0.7 * w;
    return cv::Rect(int(std::lround(c.x - w / 2)), int(std::lround(c.y - h / 2)), int(std::lround(w)),
                    int(std::lround(h)));
  };
  const cv::Point2d bridge = at(mesh::noseBridge), tip = at(mesh::noseTip);
  // From below the eyes' inner corners down past the tip to the nostrils: the bridge alone is too smooth
  // to match well under grain, and a lid must not reach into it.
  const cv::Point2d down = tip - bridge;
  const cv::Point2d noseMiddle = bridge + 0.825 * down;
  const double noseW = 0.45 * across, noseH = std::max(0.2 * across, 0.95 * cv::norm(down));
  const cv::Rect nose(int(std::lround(noseMiddle.x - noseW / 2)), int(std::lround(noseMiddle.y - noseH / 2)),
                      int(std::lround(noseW)), int(std::lround(noseH)));
  std::array<Patch, 3> patches{Patch{eyeBox(mesh::rightEyeOuter, mesh::rightEyeInner), {}},
                               Patch{eyeBox(mesh::leftEyeOuter, mesh::leftEyeInner), {}}, Patch{nose, {}}};
  for (auto& p : patches) {
    p.grey = greyOf(image, p.box, factor_);
    if (p.grey.rows < 3 || p.grey.cols < 3) return;
    // A patch of one grey level matches anything as well as nothing.
    const double n = double(p.grey.total());
    p.sum = cv::sum(p.grey)[0];
    p.spread = p.grey.dot(p.grey) - p.sum * p.sum / n;
    if (!(p.spread >= n)) return;
  }
  patches_ = std::move(patches);
}

std::optional<FramePicker::Glance> FramePicker::glance(const cv::Mat& image) const {
  cutPatches();
  if (!patches_) return std::nullopt;
  const int grow = reachPixels_ * factor_;
  const cv::Rect inside(0, 0, image.cols, image.rows);
  cv::Rect area;
  for (const auto& p : *patches_)
    area |= cv::Rect(p.box.x - grow, p.box.y - grow, p.box.width + 2 * grow, p.box.height + 2 * grow) & inside;
  // One grey copy of the eyes and the nose together, and its running sums, so that each window's mean
  // and spread cost four reads.
  const cv::Mat grey = greyOf(image, area, factor_);
  if (grey.empty()) return std::nullopt;
  cv::Mat sums, squares;
  cv::integral(grey, sums, squares, CV_32S, CV_64F);
  // Where the patch stood in the analysed frame, in the grey copy's pixels.
  const auto nominal = [&](const Patch& p) {
    return cv::Point(int(std::lround(double(p.box.x - area.x) / factor_)),
                     int(std::lround(double(p.box.y - area.y) / factor_)));
  };
  // The patch's normalised correlation with the window at `at`; none outside the copy or for a flat window.
  const auto correlation = [&](const Patch& p, cv::Point at) -> std::optional<double> {
    const int w = p.grey.cols, h = p.grey.rows;
    if (at.x < 0 || at.y < 0 || at.x + w > grey.cols || at.y + h > grey.rows) return std::nullopt;
    const double n = double(w) * h;
    const auto box = [&](const cv::Mat& m, auto zero) {
      using T = decltype(zero);
      return double(m.at<T>(at.y + h, at.x + w) - m.at<T>(at.y, at.x + w) - m.at<T>(at.y + h, at.x) +
                    m.at<T>(at.y, at.x));
    };
    const double sumI = box(sums, std::int32_t{}), spreadI = box(squares, double{}) - sumI * sumI / n;
    if (!(spreadI > 1e-6)) return std::nullopt;
    std::int64_t shared = 0;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* t = p.grey.ptr<std::uint8_t>(y);
      const std::uint8_t* i = grey.ptr<std::uint8_t>(at.y + y) + at.x;
      std::int32_t row = 0;
      for (int x = 0; x < w; ++x) row += int(t[x]) * int(i[x]);
      shared += row;
    }
    return (double(shared) - p.sum * sumI / n) / std::sqrt(p.spread * spreadI);
  };
  // The best match within `reach` of `centre` at every `step`th pixel, and where.
  using Match = std::pair<double, cv::Point>;
  const auto bestNear = [&](const Patch& p, cv::Point centre, int reach, int step) -> std::optional<Match> {
    std::optional<Match> best;
    for (int dy = -reach; dy <= reach; dy += step)
      for (int dx = -reach; dx <= reach; dx += step)
        if (const auto c = correlation(p, centre + cv::Point(dx, dy)); c && (!best || *c > best->first))
          best = Match{*c, centre + cv::Point(dx, dy)};
    return best;
  };
  // The nose finds how the head moved, every other pixel and then round the best; each eye is looked for
  // a pixel round where that takes it, as a lid moving shifts an eye's best match a little.
  const Patch& nose = (*patches_)[2];
  auto noseMatch = bestNear(nose, nominal(nose), reachPixels_, 2);
  if (!noseMatch) return std::nullopt;
  if (const auto finer = bestNear(nose, noseMatch->second, 1, 1); finer && finer->first > noseMatch->first)
    noseMatch = finer;
  const cv::Point moved = noseMatch->second - nominal(nose);
  std::array<double, 2> eyes{};
  for (std::size_t k = 0; k < 2; ++k) {
    const Patch& eye = (*patches_)[k];
    const auto match = bestNear(eye, nominal(eye) + moved, 1, 1);
    if (!match) return std::nullopt;
    eyes[k] = 1 - match->first;
  }
  return Glance{std::min(eyes[0], eyes[1]), 1 - noseMatch->first};
}

std::size_t FramePicker::pick(std::span<const cv::Mat> candidates, std::vector<std::optional<Glance>>* seen) const {
  if (seen) seen->clear();
  if (candidates.empty()) return 0;
  const std::size_t newest = candidates.size() - 1;
  if (candidates.size() == 1 || !ready()) return newest;
  std::vector<std::optional<Glance>> glances;
  std::vector<double> eyes, noses;
  for (const auto& image : candidates) {
    glances.push_back(glance(image));
    if (glances.back()) {
      eyes.push_back(glances.back()->eyes);
      noses.push_back(glances.back()->nose);
    }
  }
  if (seen) *seen = glances;
  if (eyes.size() < 2) return newest;
  // Against the candidates' own, not a fixed level: how well a patch matches depends on the light, the
  // grain and the face. The eyes against their best match, since a blink may fill half the candidates.
  const double usualEyes = *std::min_element(eyes.begin(), eyes.end());
  const double usualNose = LandmarkGeometry::median(noses);
  std::size_t best = newest;
  double bestScore = tuning_.standOut;
  for (std::size_t k = 0; k < glances.size(); ++k) {
    if (!glances[k]) continue;
    // A frame blurred by a shake, or lit otherwise, changes the nose as much as the eyes.
    const double score = (glances[k]->eyes - usualEyes) - std::max(0.0, glances[k]->nose - usualNose);
    if (score > bestScore) {
      best = k;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace quorvale
