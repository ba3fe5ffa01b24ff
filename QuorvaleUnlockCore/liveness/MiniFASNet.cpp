#include "QuorvaleUnlockCore/liveness/MiniFASNet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>

#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"

namespace quorvale {

namespace {

RealFaceModelError realFaceError(const ModelError& e) {
  return RealFaceModelError{static_cast<RealFaceModelError::Kind>(static_cast<int>(e.kind)), e.detail};
}

std::expected<std::array<float, MiniFASNet::classCount>, RealFaceModelError> softmax(const std::vector<float>& logits,
                                                                                     const char* name) {
  if (logits.size() != std::size_t(MiniFASNet::classCount))
    return std::unexpected(
        RealFaceModelError::unexpectedOutput(fmt::format("{} isn\u2019t {} values", name, MiniFASNet::classCount)));
  const float* v = logits.data();
  float top = v[0];
  for (int k = 0; k < MiniFASNet::classCount; ++k) {
    if (!std::isfinite(v[k]))
      return std::unexpected(RealFaceModelError::unexpectedOutput(fmt::format("{} isn\u2019t finite", name)));
    top = std::max(top, v[k]);
  }
  std::array<float, MiniFASNet::classCount> p{};
  float sum = 0;
  for (int k = 0; k < MiniFASNet::classCount; ++k) sum += p[std::size_t(k)] = std::exp(v[k] - top);
  for (float& x : p) x /= sum;
  return p;
}

// Values 0–255 as they are, blue, green, red.
const ModelManifest::Input kInput = [] {
  ModelManifest::Input in;
  in.channelOrder = "BGR";
  in.scale = 1;
  in.offset = 0;
  return in;
}();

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
                                                             int side, Resampling resampling) {
  const auto r = region(face, pixels.width(), pixels.height(), scale);
  if (!r || side <= 0) return std::nullopt;
  std::vector<std::uint8_t> out(std::size_t(side) * side * 4, 255);
  const auto put = [&](int x, int y, const double(&rgb)[3]) {
    std::uint8_t* dst = out.data() + (std::size_t(y) * side + x) * 4;
    for (int c = 0; c < 3; ++c) dst[2 - c] = std::uint8_t(std::clamp(std::round(rgb[c]), 0.0, 255.0));
  };
  if (resampling == Resampling::area) {
    const cv::Rect within(r->x0, r->y0, r->x1 - r->x0 + 1, r->y1 - r->y0 + 1);
    cv::Mat source;
    int red = pixels.red(), green = pixels.green(), blue = pixels.blue();
    if (pixels.bytesPerPixel() <= 4) {
      // Read in place: the view is only read.
      source = cv::Mat(pixels.height(), pixels.width(), CV_8UC(pixels.bytesPerPixel()),
                       const_cast<std::uint8_t*>(pixels.data().data()), std::size_t(pixels.bytesPerRow()))(within);
    } else {
      source.create(within.height, within.width, CV_8UC3);
      for (int y = 0; y < within.height; ++y)
        for (int x = 0; x < within.width; ++x) {
          const auto p = pixels.rgb(within.x + x, within.y + y);
          source.at<cv::Vec3b>(y, x) = {p[0], p[1], p[2]};
        }
      red = 0, green = 1, blue = 2;
    }
    cv::Mat small;
    cv::resize(source, small, cv::Size(side, side), 0, 0, cv::INTER_AREA);
    for (int y = 0; y < side; ++y) {
      const std::uint8_t* row = small.ptr<std::uint8_t>(y);
      for (int x = 0; x < side; ++x) {
        const std::uint8_t* p = row + std::size_t(x) * small.channels();
        const double rgb[3] = {double(p[red]), double(p[green]), double(p[blue])};
        put(x, y, rgb);
      }
    }
    return out;
  }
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
  for (int y = 0; y < side; ++y) {
    const Tap& ty = rows[std::size_t(y)];
    for (int x = 0; x < side; ++x) {
      const Tap& tx = cols[std::size_t(x)];
      const auto p00 = pixels.rgb(r->x0 + tx.i0, r->y0 + ty.i0), p01 = pixels.rgb(r->x0 + tx.i1, r->y0 + ty.i0);
      const auto p10 = pixels.rgb(r->x0 + tx.i0, r->y0 + ty.i1), p11 = pixels.rgb(r->x0 + tx.i1, r->y0 + ty.i1);
      double v[3];
      for (int c = 0; c < 3; ++c)
        v[c] = (p00[c] * (1 - tx.f) + p01[c] * tx.f) * (1 - ty.f) + (p10[c] * (1 - tx.f) + p11[c] * tx.f) * ty.f;
      put(x, y, v);
    }
  }
  return out;
}

std::optional<AntiSpoofCrop::Quality> AntiSpoofCrop::quality(std::span<const std::uint8_t> crop, int side,
                                                             const std::optional<Region>& part) {
  if (side < 3 || crop.size() != std::size_t(side) * side * 4) return std::nullopt;
  const Region within = part.value_or(Region{0, 0, side - 1, side - 1});
  if (within.x0 < 0 || within.y0 < 0 || within.x1 >= side || within.y1 >= side || within.x1 - within.x0 < 2 ||
      within.y1 - within.y0 < 2)
    return std::nullopt;
  const int w = within.x1 - within.x0 + 1, h = within.y1 - within.y0 + 1;
  std::vector<double> grey(std::size_t(w) * h);
  double sum = 0, squares = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = crop.data() + (std::size_t(within.y0 + y) * side + within.x0 + x) * 4;  // b, g, r
      const double g = 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
      grey[std::size_t(y) * w + x] = g;
      sum += g;
      squares += g * g;
    }
  const double n = double(grey.size());
  const double mean = sum / n, variance = std::max(0.0, squares / n - mean * mean);
  // White noise of deviation s gives the kernel (1 -2 1 / -2 4 -2 / 1 -2 1) a mean absolute response of
  // 6 s sqrt(2 / pi).
  double response = 0;
  for (int y = 1; y < h - 1; ++y) {
    const double* up = grey.data() + std::size_t(y - 1) * w;
    const double* at = up + w;
    const double* down = at + w;
    for (int x = 1; x < w - 1; ++x)
      response += std::abs(up[x - 1] + up[x + 1] + down[x - 1] + down[x + 1] -
                           2 * (up[x] + down[x] + at[x - 1] + at[x + 1]) + 4 * at[x]);
  }
  const double noise = std::sqrt(std::numbers::pi / 2) * response / (6.0 * (w - 2) * (h - 2));
  return Quality{mean, std::sqrt(std::max(0.0, variance - noise * noise)), noise};
}

std::optional<AntiSpoofCrop::Region> AntiSpoofCrop::facePart(const Rect& face, int width, int height, double scale,
                                                             int side) {
  const auto r = region(face, width, height, scale);
  if (!r || side < 3) return std::nullopt;
  const double sx = double(side) / (r->x1 - r->x0 + 1), sy = double(side) / (r->y1 - r->y0 + 1);
  const auto at = [side](double v) { return std::clamp(int(std::floor(v)), 0, side - 1); };
  const Region part{at((face.x - r->x0) * sx), at((face.y - r->y0) * sy),
                    at(std::ceil((face.x + face.width - r->x0) * sx) - 1),
                    at(std::ceil((face.y + face.height - r->y0) * sy) - 1)};
  if (part.x1 - part.x0 < 2 || part.y1 - part.y0 < 2) return std::nullopt;
  return part;
}

AntiSpoofCrop::Domain AntiSpoofCrop::Domain::standard() {
  return {LivenessKnobs::flatCropContrast.value, LivenessKnobs::exposedCropContrast.value,
          LivenessKnobs::exposedCropBrightness.value};
}

void AntiSpoofCrop::expose(std::vector<std::uint8_t>& crop, const Quality& measured, double brightness,
                           double contrast) {
  const double gain = measured.contrast > 0 ? contrast / measured.contrast : 1.0;
  for (std::size_t i = 0; i < crop.size(); ++i) {
    if (i % 4 == 3) continue;
    crop[i] = std::uint8_t(std::clamp(std::round((crop[i] - measured.brightness) * gain + brightness), 0.0, 255.0));
  }
}

std::optional<AntiSpoofCrop::Prepared> AntiSpoofCrop::prepared(const RGBPixels& pixels, const Rect& face, double scale,
                                                               int side, const Domain& domain) {
  auto made = crop(pixels, face, scale, side);
  if (!made) return std::nullopt;
  // Judged on the face: a plain wall around it is no sign of the light.
  const auto part = facePart(face, pixels.width(), pixels.height(), scale, side);
  const auto measured = quality(*made, side, part);
  if (!measured || !(measured->contrast < domain.flatContrast)) return Prepared{std::move(*made), false};
  // The flat crop's grain, which exposing it would raise with the picture, is averaged away first.
  auto averaged = crop(pixels, face, scale, side, Resampling::area);
  if (!averaged) return std::nullopt;
  const auto again = quality(*averaged, side, part);
  if (again) expose(*averaged, *again, domain.brightness, domain.contrast);
  return Prepared{std::move(*averaged), true};
}

std::expected<std::unique_ptr<MiniFASNet>, RealFaceModelError> MiniFASNet::load(const ModelFolder& folder) {
  std::unique_ptr<MiniFASNet> scorer(new MiniFASNet());
  for (std::size_t k = 0; k < networks.size(); ++k) {
    const auto& network = networks[k];
    const std::string manifestName = std::string(network.resource) + ".manifest.json";
    auto manifest = ModelManifest::read(folder.manifests / manifestName);
    if (!manifest) return std::unexpected(realFaceError(manifest.error()));
    if (manifest->identifier != network.identifier)
      return std::unexpected(RealFaceModelError::wrongModel(
          fmt::format("identifier {}, expected {}", manifest->identifier.empty() ? "missing" : manifest->identifier,
                      network.identifier)));
    if (manifest->input.shape != std::vector<int>{side, side, 3})
      return std::unexpected(RealFaceModelError::unexpectedInput(
          fmt::format("{} isn\u2019t {} \u00d7 {}", manifest->input.name, side, side)));
    const auto digest = manifest->sha256.find(manifest->model);
    if (digest == manifest->sha256.end())
      return std::unexpected(RealFaceModelError::wrongModel(fmt::format("no SHA-256 for {}", manifest->model)));
    auto bytes = readModelFile(folder.manifests / manifest->model);
    if (!bytes) return std::unexpected(realFaceError(bytes.error()));
    if (sha256Hex(*bytes) != digest->second)
      return std::unexpected(
          RealFaceModelError::wrongModel(fmt::format("{} doesn\u2019t have the expected SHA-256", manifest->model)));
    auto net = TfjsGraphModel::loadOnnx(*bytes);
    if (!net)
      return std::unexpected(
          RealFaceModelError::loadFailed(fmt::format("{} ({})", manifest->model, net.error().detail)));
    if ((*net)->inputHeight() != side || (*net)->inputWidth() != side || (*net)->inputChannels() != 3)
      return std::unexpected(
          RealFaceModelError::unexpectedInput(fmt::format("{} isn\u2019t {} \u00d7 {}", manifest->model, side, side)));
    scorer->nets_[k] = std::move(*net);
  }
  // A blank pair of crops must give two sets of three class values.
  const std::vector<std::uint8_t> blank(std::size_t(side) * side * 4, 128);
  if (auto tried = scorer->predict(blank, blank); !tried) return std::unexpected(tried.error());
  return scorer;
}

std::expected<std::array<std::array<float, MiniFASNet::classCount>, 2>, RealFaceModelError> MiniFASNet::predict(
    const std::vector<std::uint8_t>& crop27, const std::vector<std::uint8_t>& crop40) {
  const std::size_t bytes = std::size_t(side) * side * 4;
  if (crop27.size() != bytes || crop40.size() != bytes)
    return std::unexpected(RealFaceModelError::unexpectedInput("crops of the wrong size"));
  static constexpr const char* names[2] = {"logits27", "logits40"};
  const std::vector<std::uint8_t>* crops[2] = {&crop27, &crop40};
  std::array<std::array<float, classCount>, 2> out{};
  for (std::size_t k = 0; k < 2; ++k) {
    // The networks take the crop's blue, green, red values 0–255 as they are.
    const cv::Mat bgra(side, side, CV_8UC4, const_cast<std::uint8_t*>(crops[k]->data()));
    auto logits = nets_[k]->predict(bgra, kInput);
    if (!logits) return std::unexpected(RealFaceModelError::unexpectedInput(logits.error().detail));
    if (logits->empty()) return std::unexpected(RealFaceModelError::unexpectedOutput(fmt::format("no {}", names[k])));
    auto p = softmax(logits->front().values, names[k]);
    if (!p) return std::unexpected(p.error());
    out[k] = *p;
  }
  return out;
}

std::expected<AntiSpoofScore, RealFaceModelError> MiniFASNet::score(const RGBPixels& pixels, const Rect& face) {
  auto c27 = AntiSpoofCrop::prepared(pixels, face, scale27, side);
  std::optional<AntiSpoofCrop::Prepared> c40;
  if (c27) c40 = AntiSpoofCrop::prepared(pixels, face, scale40, side);
  if (!c27 || !c40) return std::unexpected(RealFaceModelError::unexpectedInput("the face's box doesn't fit the frame"));
  auto p = predict(c27->bytes, c40->bytes);
  if (!p) return std::unexpected(p.error());
  const float live27 = (*p)[0][liveIndex], live40 = (*p)[1][liveIndex];
  return AntiSpoofScore{(live27 + live40) / 2, live27, live40, c27->outside || c40->outside};
}

}  // namespace quorvale
