#include "tests/support/MeshFaces.h"

#include <cmath>
#include <numbers>

#include "QuorvaleUnlockCore/landmarks/MeshTopology.h"

namespace quorvale::test {

double headDepth(double x, double y) {
  const double nose = 0.28 * std::exp(-(x * x / (0.1 * 0.1) + (y - 0.02) * (y - 0.02) / (0.2 * 0.2)));
  return 0.3 * (x / 0.5) * (x / 0.5) + 0.12 * (y / 0.6) * (y / 0.6) - nose;
}

Point projectFacePoint(const MeshFace& face, double x, double y, double z) {
  const double a = face.yaw * std::numbers::pi / 180, b = face.pitch * std::numbers::pi / 180;
  const double x1 = std::cos(a) * x + std::sin(a) * z, z1 = -std::sin(a) * x + std::cos(a) * z;
  const double y2 = std::cos(b) * y - std::sin(b) * z1, z2 = std::sin(b) * y + std::cos(b) * z1;
  const double depth = 6 + z2;
  return {face.centre.x + face.width * 6 * x1 / depth, face.centre.y + face.width * 6 * y2 / depth};
}

std::vector<MeshPoint> meshOf(const MeshFace& face, std::mt19937& rng) {
  std::vector<std::pair<double, double>> at(mesh::pointCount);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::mt19937 layout(7);
  for (auto& p : at) {
    do {
      p = {0.45 * unit(layout), 0.55 * unit(layout)};
    } while ((p.first / 0.45) * (p.first / 0.45) + (p.second / 0.55) * (p.second / 0.55) > 0.8);
  }
  for (std::size_t k = 0; k < mesh::faceOval.size(); ++k) {
    const double angle = 2 * std::numbers::pi * double(k) / double(mesh::faceOval.size());
    at[std::size_t(mesh::faceOval[k])] = {0.5 * std::sin(angle), -0.62 * std::cos(angle)};
  }
  const double eyes = face.eyeOpening, mouth = face.mouthOpening;
  const std::vector<std::pair<int, std::pair<double, double>>> named{{mesh::rightEyeOuter, {-0.3, -0.1}},
                                                                     {mesh::rightEyeInner, {-0.1, -0.1}},
                                                                     {mesh::rightUpperLid, {-0.2, -0.1 - eyes / 2}},
                                                                     {mesh::rightLowerLid, {-0.2, -0.1 + eyes / 2}},
                                                                     {mesh::leftEyeOuter, {0.3, -0.1}},
                                                                     {mesh::leftEyeInner, {0.1, -0.1}},
                                                                     {mesh::leftUpperLid, {0.2, -0.1 - eyes / 2}},
                                                                     {mesh::leftLowerLid, {0.2, -0.1 + eyes / 2}},
                                                                     {mesh::innerUpperLip, {0, 0.25 - mouth / 2}},
                                                                     {mesh::innerLowerLip, {0, 0.25 + mouth / 2}},
                                                                     {mesh::mouthRight, {-0.15, 0.25}},
                                                                     {mesh::mouthLeft, {0.15, 0.25}},
                                                                     {mesh::rightBrow, {-0.2, -0.22}},
                                                                     {mesh::leftBrow, {0.2, -0.22}},
                                                                     {mesh::noseTip, {0, 0.05}},
                                                                     {mesh::chin, {0, 0.62 + mouth}}};
  for (const auto& [index, p] : named) at[std::size_t(index)] = p;
  std::normal_distribution<double> noise(0, face.jitter > 0 ? face.jitter : 1);
  std::vector<MeshPoint> out;
  for (const auto& [x, y] : at) {
    const double z = headDepth(x, y);
    Point p = projectFacePoint(face, x, y, z);
    if (face.jitter > 0) p = {p.x + noise(rng), p.y + noise(rng)};
    out.push_back({p.x, p.y, z * face.width});
  }
  return out;
}

}  // namespace quorvale::test
