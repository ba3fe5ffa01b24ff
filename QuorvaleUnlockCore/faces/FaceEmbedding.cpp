#include "QuorvaleUnlockCore/faces/FaceEmbedding.h"

#include <cmath>

namespace quorvale {

bool FaceEmbedding::isUsable(const std::vector<float>& v) {
  if (v.empty()) return false;
  bool anyNonZero = false;
  for (float x : v) {
    if (!std::isfinite(x)) return false;
    if (x != 0.0F) anyNonZero = true;
  }
  return anyNonZero;
}

std::vector<float> FaceEmbedding::normalized(const std::vector<float>& v) {
  if (v.empty()) return v;
  float s = 0;
  for (float x : v) s += x * x;
  const float n = std::sqrt(s);
  if (!(s > 0) || !std::isfinite(n)) return v;
  std::vector<float> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] / n;
  return out;
}

float FaceEmbedding::cosine(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.empty() || a.size() != b.size()) return 0;
  float d = 0, p = 0, q = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    d += a[i] * b[i];
    p += a[i] * a[i];
    q += b[i] * b[i];
  }
  if (p > 0 && q > 0) return d / (std::sqrt(q) * std::sqrt(p));
  return 0;
}

std::optional<std::vector<float>> FaceEmbedding::templateOf(const std::vector<std::vector<float>>& vectors) {
  if (vectors.empty() || vectors.front().empty()) return std::nullopt;
  const std::size_t n = vectors.front().size();
  std::vector<float> sum(n, 0.0F);
  float count = 0;
  for (const auto& v : vectors) {
    if (v.size() != n) continue;
    const auto unit = normalized(v);
    for (std::size_t i = 0; i < n; ++i) sum[i] += unit[i];
    count += 1;
  }
  for (float& x : sum) x /= count;
  return normalized(sum);
}

std::string FaceModelError::message() const {
  switch (kind) {
    case Kind::notFound:
      return "The face model isn\u2019t in the app (" + detail + "). Reinstall Quorvale Unlock.";
    case Kind::loadFailed:
      return "The face model couldn\u2019t be loaded: " + detail;
    case Kind::wrongModel:
      return "The face model isn\u2019t the one this version expects: " + detail;
    case Kind::unexpectedInput:
      return "The face model takes the wrong input: " + detail;
    case Kind::unexpectedOutput:
      return "The face model gave something unexpected: " + detail;
    case Kind::pixelBuffer:
      return "The face couldn\u2019t be prepared for the model.";
  }
  return detail;
}

}  // namespace quorvale
