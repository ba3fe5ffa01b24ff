#include "QuorvaleUnlockCore/liveness/LivenessNetScorer.h"

#include <fmt/format.h>

#include <cmath>

namespace quorvale {

namespace {
RealFaceModelError realFaceError(const ModelError& e) {
  return RealFaceModelError{static_cast<RealFaceModelError::Kind>(static_cast<int>(e.kind)), e.detail};
}
}  // namespace

std::optional<AntiSpoofCrop::Region> AntiSpoofCrop::region(const Rect& face, int width, int height, double scale) {
  const double w = face.width, h = face.height;
  if (!(w > 0) || !(h > 0) || width < 2 || height < 2 || !std::isfinite(face.x) || !std::isfinite(face.y))
    return std::nullopt;
  const double s = std::min({scale, (width - 1) / w, (height - 1) / h});
  const double cx = face.x + w / 2, cy = face.y + h / 2;
  double left = cx - s * w / 2, top = cy - s * h / 2, right = cx + s * w / 2, bottom = cy + s * h / 2;
  if (left < 0) right += -left, left = 0;
  if (top < 0) bottom += -top, top = 0;
  if (right > width - 1) left -= right - (width - 1), right = width - 1;
  if (bottom > height - 1) top -= bottom - (height - 1), bottom = height - 1;
  const Region r{int(std::trunc(left)), int(std::trunc(top)), int(std::trunc(right)), int(std::trunc(bottom))};
  if (r.x0 < 0 || r.y0 < 0 || r.x0 >= r.x1 || r.y0 >= r.y1 || r.x1 >= width || r.y1 >= height) return std::nullopt;
  return r;
}

std::optional<std::vector<std::uint8_t>> AntiSpoofCrop::crop(const RGBPixels& pixels, const Rect& face, double scale,
                                                             int side) {
  const auto r = region(face, pixels.width(), pixels.height(), scale);
  if (!r || side <= 0) return std::nullopt;
  struct Tap {
    int i0, i1;
    double f;
  };
  // Per-axis source indices and weights, pixel centres at half-integers.
  const auto taps = [side](int n) {
    std::vector<Tap> t(static_cast<std::size_t>(side));
    for (int i = 0; i < side; ++i) {
      const double u = (i + 0.5) * n / side - 0.5;
      int i0 = int(std::floor(u));
      double f;
      if (i0 < 0)
        i0 = 0, f = 0;
      else if (i0 >= n - 1)
        i0 = n - 1, f = 0;
      else
        f = u - i0;
      t[std::size_t(i)] = {i0, std::min(i0 + 1, n - 1), f};
    }
    return t;
  };
  const auto cols = taps(r->x1 - r->x0 + 1), rows = taps(r->y1 - r->y0 + 1);
  std::vector<std::uint8_t> out(std::size_t(side) * side * 4, 255);
  for (int y = 0; y < side; ++y) {
    const Tap& ty = rows[std::size_t(y)];
    for (int x = 0; x < side; ++x) {
      const Tap& tx = cols[std::size_t(x)];
      const auto p00 = pixels.rgb(r->x0 + tx.i0, r->y0 + ty.i0), p01 = pixels.rgb(r->x0 + tx.i1, r->y0 + ty.i0);
      const auto p10 = pixels.rgb(r->x0 + tx.i0, r->y0 + ty.i1), p11 = pixels.rgb(r->x0 + tx.i1, r->y0 + ty.i1);
      std::uint8_t* dst = out.data() + (std::size_t(y) * side + x) * 4;
      for (int c = 0; c < 3; ++c) {  // red, green, blue in, blue, green, red out
        const double v =
            (p00[c] * (1 - tx.f) + p01[c] * tx.f) * (1 - ty.f) + (p10[c] * (1 - tx.f) + p11[c] * tx.f) * ty.f;
        dst[2 - c] = std::uint8_t(std::clamp(std::round(v), 0.0, 255.0));
      }
    }
  }
  return out;
}

std::expected<std::unique_ptr<LivenessNetScorer>, RealFaceModelError> LivenessNetScorer::load(
    const ModelFolder& folder) {
  auto manifest = openModelResource(folder, resourceName, {expectedIdentifier, side, side, {{outputName, classCount}}});
  if (!manifest) return std::unexpected(realFaceError(manifest.error()));
  ModelManifest only = *manifest;
  only.outputs = {*manifest->output(outputName)};
  auto model = TfjsGraphModel::load(folder.files, only);
  if (!model) return std::unexpected(realFaceError(model.error()));
  std::unique_ptr<LivenessNetScorer> s(new LivenessNetScorer());
  s->identifier_ = manifest->identifier;
  s->manifest_ = only;
  s->model_ = std::move(*model);
  return s;
}

std::expected<std::vector<float>, RealFaceModelError> LivenessNetScorer::probabilities(
    const std::vector<std::uint8_t>& crop) {
  if (crop.size() != std::size_t(side) * side * 4)
    return std::unexpected(RealFaceModelError::unexpectedInput("crops of the wrong size"));
  // The blob is made outside the lock, from the crop's blue, green and red bytes.
  cv::Mat bgr(side, side, CV_8UC3);
  for (int i = 0; i < side * side; ++i)
    bgr.at<cv::Vec3b>(i / side, i % side) = {crop[4 * i], crop[4 * i + 1], crop[4 * i + 2]};
  const cv::Mat blob = modelInputBlob(bgr, manifest_.input);
  std::lock_guard guard(lock_);
  auto out = model_->predict(blob);
  if (!out) return std::unexpected(realFaceError(out.error()));
  const auto& values = out->at(0).values;
  if (values.size() != std::size_t(classCount))
    return std::unexpected(
        RealFaceModelError::unexpectedOutput(fmt::format("{} isn\u2019t {} values", outputName, classCount)));
  for (float v : values)
    if (!std::isfinite(v) || v < -0.001f || v > 1.001f)
      return std::unexpected(
          RealFaceModelError::unexpectedOutput(fmt::format("{} isn\u2019t probabilities", outputName)));
  return values;
}

std::expected<float, RealFaceModelError> LivenessNetScorer::predict(const std::vector<std::uint8_t>& crop) {
  auto p = probabilities(crop);
  if (!p) return std::unexpected(p.error());
  return (*p)[liveIndex];
}

std::expected<AntiSpoofScore, RealFaceModelError> LivenessNetScorer::score(const RGBPixels& pixels, const Rect& face) {
  const auto crop = AntiSpoofCrop::crop(pixels, face, cropScale, side);
  if (!crop) return std::unexpected(RealFaceModelError::unexpectedInput("the face's box doesn't fit the frame"));
  auto live = predict(*crop);
  if (!live) return std::unexpected(live.error());
  return AntiSpoofScore{*live, *live, *live};
}

}  // namespace quorvale
