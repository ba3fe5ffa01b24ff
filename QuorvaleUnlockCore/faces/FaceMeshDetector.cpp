#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <utility>

#include "QuorvaleUnlockCore/landmarks/MeshTopology.h"

namespace quorvale {

namespace {

// Mesh point numbers per region. "left" and "right" are the person's own (the left eye is on the
// image's right in an unmirrored picture); eyes and lips run round their outline.
const std::map<LandmarkRegion, std::vector<int>> kRegions = {
    {LandmarkRegion::leftEye, {263, 249, 390, 373, 374, 380, 381, 382, 362, 398, 384, 385, 386, 387, 388, 466}},
    {LandmarkRegion::rightEye, {33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246}},
    {LandmarkRegion::leftEyebrow, {276, 283, 282, 295, 285, 300, 293, 334, 296, 336}},
    {LandmarkRegion::rightEyebrow, {46, 53, 52, 65, 55, 70, 63, 105, 66, 107}},
    {LandmarkRegion::nose, {98, 97, 2, 326, 327, 294, 278, 1, 48, 64}},
    {LandmarkRegion::noseCrest, {168, 6, 197, 195, 5, 4}},
    {LandmarkRegion::outerLips,
     {61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185}},
    {LandmarkRegion::innerLips,
     {78, 95, 88, 178, 87, 14, 317, 402, 318, 324, 308, 415, 310, 311, 312, 13, 82, 81, 80, 191}},
    {LandmarkRegion::faceContour, {mesh::faceOval.begin(), mesh::faceOval.end()}},
    {LandmarkRegion::medianLine,
     {10, 151, 9, 8, 168, 6, 197, 195, 5, 4, 1, 19, 94, 2, 164, 0, 11, 12, 13, 14, 15, 16, 17, 18, 200, 199, 175, 152}},
};

constexpr int kRightEyeOuter = mesh::rightEyeOuter, kLeftEyeOuter = mesh::leftEyeOuter,
              kRightEyeInner = mesh::rightEyeInner, kLeftEyeInner = mesh::leftEyeInner, kForehead = mesh::forehead,
              kChin = mesh::chin;

// Calibrated once on the 13 portraits of the face fixtures: the forehead-to-chin line's mean tilt in
// depth (the mesh's forehead sits behind its chin on a face looking straight ahead), and the mean
// mapping of the finder's box onto the mesh's box (x and y offsets, width and height, as fractions of
// the finder's box), so that faces without a mesh keep the same proportions.
constexpr float kNeutralPitch = 0.07f;
constexpr std::array<double, 4> kFinderToMesh{0.045, 0.10, 0.91, 0.90};

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-std::clamp(x, -80.0f, 80.0f))); }

}  // namespace

const cv::Mat& FaceMeshDetector::asBgr(const cv::Mat& image) {
  if (image.type() == CV_8UC3) return image;
  if (image.type() == CV_8UC4)
    cv::cvtColor(image, bgr_, cv::COLOR_BGRA2BGR);
  else if (image.type() == CV_8UC1)
    cv::cvtColor(image, bgr_, cv::COLOR_GRAY2BGR);
  else
    bgr_.release();
  return bgr_;
}

FaceModelError faceModelError(const ModelError& e) {
  return FaceModelError{static_cast<FaceModelError::Kind>(static_cast<int>(e.kind)), e.detail};
}

struct FaceMeshDetector::Candidate {
  float score = 0;
  cv::Rect2f box;                        // image pixels
  std::array<cv::Point2f, 6> keypoints;  // right eye, left eye, nose, mouth, right ear, left ear
};

const std::vector<int>& FaceMeshDetector::regionPoints(LandmarkRegion region) { return kRegions.at(region); }

std::expected<std::unique_ptr<FaceMeshDetector>, FaceModelError> FaceMeshDetector::load(const ModelFolder& folder) {
  std::unique_ptr<FaceMeshDetector> d(new FaceMeshDetector());
  auto finder = openModelResource(
      folder, "blazeface-front",
      {finderIdentifier,
       finderSide,
       finderSide,
       {{"regressors16", 512 * 16}, {"classificators16", 512}, {"regressors8", 384 * 16}, {"classificators8", 384}}});
  if (!finder) return std::unexpected(faceModelError(finder.error()));
  auto mesh = openModelResource(folder, "facemesh",
                                {meshIdentifier, meshSide, meshSide, {{"mesh", meshPointCount * 3}, {"faceFlag", 1}}});
  if (!mesh) return std::unexpected(faceModelError(mesh.error()));
  d->finderManifest_ = *finder;
  d->meshManifest_ = *mesh;
  // Outputs in the order the decoder reads them.
  ModelManifest f = *finder;
  f.outputs = {*finder->output("regressors16"), *finder->output("classificators16"), *finder->output("regressors8"),
               *finder->output("classificators8")};
  d->finderManifest_ = f;
  auto finderModel = TfjsGraphModel::load(folder.files, f);
  if (!finderModel) return std::unexpected(faceModelError(finderModel.error()));
  ModelManifest m = *mesh;
  m.outputs = {*mesh->output("mesh"), *mesh->output("faceFlag")};
  d->meshManifest_ = m;
  auto meshModel = TfjsGraphModel::load(folder.files, m);
  if (!meshModel) return std::unexpected(faceModelError(meshModel.error()));
  auto iris = openModelResource(folder, "iris", {irisIdentifier, irisSide, irisSide, {{"eyeAndIris", 228}}});
  if (!iris) return std::unexpected(faceModelError(iris.error()));
  auto irisModel = TfjsGraphModel::load(folder.files, *iris);
  if (!irisModel) return std::unexpected(faceModelError(irisModel.error()));
  d->irisManifest_ = *iris;
  d->iris_ = std::move(*irisModel);
  d->finder_ = std::move(*finderModel);
  d->mesh_ = std::move(*meshModel);
  // Two anchors per cell of the 16 × 16 grid, then six per cell of the 8 × 8 grid.
  for (const auto& [grid, perCell] : {std::pair{16, 2}, std::pair{8, 6}})
    for (int y = 0; y < grid; ++y)
      for (int x = 0; x < grid; ++x)
        for (int a = 0; a < perCell; ++a)
          d->anchors_.push_back({(x + 0.5f) * finderSide / grid, (y + 0.5f) * finderSide / grid});
  return d;
}

void FaceMeshDetector::findIn(const cv::Mat& bgr, const cv::Rect& region, std::vector<Candidate>& found) {
  // The region goes in whole, padded to a square at the bottom or right.
  const int side = std::max(region.width, region.height);
  square_.create(side, side, CV_8UC3);
  square_.setTo(cv::Scalar::all(0));
  bgr(region).copyTo(square_(cv::Rect(0, 0, region.width, region.height)));
  cv::resize(square_, small_, cv::Size(finderSide, finderSide), 0, 0,
             side > finderSide ? cv::INTER_AREA : cv::INTER_LINEAR);
  auto out = finder_->predict(small_, finderManifest_.input);
  if (!out) return;
  const float scale = float(side) / finderSide;
  std::size_t anchor = 0;
  for (int part = 0; part < 2; ++part) {
    const auto& reg = (*out)[2 * part].values;
    const auto& cls = (*out)[2 * part + 1].values;
    for (std::size_t i = 0; i < cls.size(); ++i, ++anchor) {
      const float score = sigmoid(cls[i]);
      if (score < minimumScore) continue;
      const float* r = reg.data() + i * 16;
      const auto [ax, ay] = anchors_[anchor];
      Candidate c;
      c.score = score;
      const float cx = ax + r[0], cy = ay + r[1], w = r[2], h = r[3];
      c.box = cv::Rect2f((cx - w / 2) * scale + region.x, (cy - h / 2) * scale + region.y, w * scale, h * scale);
      for (int k = 0; k < 6; ++k)
        c.keypoints[k] = {(ax + r[4 + 2 * k]) * scale + region.x, (ay + r[5 + 2 * k]) * scale + region.y};
      found.push_back(c);
    }
  }
}

std::optional<cv::Point2f> FaceMeshDetector::pupil(const cv::Mat& crop, cv::Point2f outer, cv::Point2f inner,
                                                   bool flip) {
  // A square 2.3 × the eye's width about its middle; the model knows one eye, so the other is mirrored.
  const cv::Point2f mid = (outer + inner) * 0.5f;
  const float side = 2.3f * float(cv::norm(outer - inner));
  if (!(side > 2)) return std::nullopt;
  const float e = side / irisSide;
  const float x0 = mid.x - side / 2, y0 = mid.y - side / 2;
  // Eye crop (u, v) to mesh crop: x = x0 + e u (or x0 + side − e u mirrored), y = y0 + e v.
  const cv::Matx23f toCrop(flip ? -e : e, 0, flip ? x0 + side : x0, 0, e, y0);
  cv::warpAffine(crop, eye_, cv::Mat(toCrop), cv::Size(irisSide, irisSide), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_CONSTANT, cv::Scalar::all(0));
  auto out = iris_->predict(eye_, irisManifest_.input);
  if (!out) return std::nullopt;
  const auto& v = out->at(0).values;
  const float u = v[213], w = v[214];  // the first of the five iris points is its centre
  return cv::Point2f(toCrop(0, 0) * u + toCrop(0, 2), toCrop(1, 1) * w + toCrop(1, 2));
}

std::vector<FaceMeshDetector::Candidate> FaceMeshDetector::find(const cv::Mat& bgr) {
  std::vector<Candidate> all;
  findIn(bgr, cv::Rect(0, 0, bgr.cols, bgr.rows), all);
  // The finder is made for faces that fill much of the picture. Pictures larger than a camera frame
  // are searched again in overlapping tiles half their long side, so that people in a group are found.
  const int longSide = std::max(bgr.cols, bgr.rows);
  if (longSide > largestFrameSide) {
    const int tile = std::min({longSide / 2, bgr.cols, bgr.rows});
    const int step = std::max(1, tile / 2);
    // Tile origins every half tile, the last one flush with the far edge.
    const auto origins = [&](int length) {
      std::vector<int> at;
      for (int o = 0; o + tile < length; o += step) at.push_back(o);
      at.push_back(length - tile);
      return at;
    };
    for (int y : origins(bgr.rows))
      for (int x : origins(bgr.cols)) findIn(bgr, cv::Rect(x, y, tile, tile), all);
  }
  std::vector<cv::Rect2d> boxes;
  std::vector<float> scores;
  for (const auto& c : all) {
    boxes.emplace_back(c.box.x, c.box.y, c.box.width, c.box.height);
    scores.push_back(c.score);
  }
  std::vector<int> keep;
  cv::dnn::NMSBoxes(boxes, scores, minimumScore, 0.3f, keep);
  std::vector<Candidate> found;
  for (int i : keep) found.push_back(all[i]);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  return found;
}

void FaceMeshDetector::exposeFlatCrop() {
  if (crop_.empty() || crop_.type() != CV_8UC3) return;
  // The face fills the crop's middle half; the corners hold hair, background or the black past the frame.
  cv::Mat grey;
  cv::cvtColor(crop_(cv::Rect(meshSide / 4, meshSide / 4, meshSide / 2, meshSide / 2)), grey, cv::COLOR_BGR2GRAY);
  cv::Scalar mean, spread;
  cv::meanStdDev(grey, mean, spread);
  // A crop of one grey level holds no face to bring out.
  if (!(spread[0] < flatMeshCrop) || !(spread[0] > 1)) return;
  const double gain = exposedMeshContrast / spread[0];
  crop_.convertTo(crop_, -1, gain, exposedMeshBrightness - gain * mean[0]);
}

std::expected<FaceMeshDetector::MeshRun, FaceModelError> FaceMeshDetector::runMesh(const cv::Mat& bgr,
                                                                                   const MeshCrop& at) {
  const double W = bgr.cols, H = bgr.rows;
  const float s = at.side / meshSide, cs = std::cos(at.angle) * s, sn = std::sin(at.angle) * s;
  const float half = meshSide / 2.0f;
  const cv::Matx23f toImage(cs, -sn, at.centre.x - (cs * half - sn * half), sn, cs,
                            at.centre.y - (sn * half + cs * half));
  cv::warpAffine(bgr, crop_, cv::Mat(toImage), cv::Size(meshSide, meshSide), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                 cv::BORDER_CONSTANT, cv::Scalar::all(0));
  exposeFlatCrop();
  auto out = mesh_->predict(crop_, meshManifest_.input);
  if (!out) return std::unexpected(faceModelError(out.error()));
  const auto& raw = (*out)[0].values;
  MeshRun run;
  run.score = (*out)[1].values.at(0);
  const bool meshFinite = std::all_of(raw.begin(), raw.end(), [](float v) { return std::isfinite(v); });
  if (!(run.score >= minimumMeshScore) || !meshFinite) return run;

  std::vector<cv::Point3f> p(meshPointCount);
  for (int i = 0; i < meshPointCount; ++i) {
    const float u = raw[3 * i], v = raw[3 * i + 1];
    p[i] = {toImage(0, 0) * u + toImage(0, 1) * v + toImage(0, 2),
            toImage(1, 0) * u + toImage(1, 1) * v + toImage(1, 2), raw[3 * i + 2] * s};
  }
  DetectedFace face;
  face.imageSize = {W, H};
  FaceLandmarks landmarks;
  for (LandmarkRegion region : LandmarkRegions::allCases) {
    auto& points = landmarks.regions[region];
    for (int i : kRegions.at(region)) points.push_back({p[i].x, p[i].y});
  }
  // Pupils from the iris model on each eye of the level crop, when asked for.
  const auto toImagePoint = [&](cv::Point2f q) {
    return Point{toImage(0, 0) * q.x + toImage(0, 1) * q.y + toImage(0, 2),
                 toImage(1, 0) * q.x + toImage(1, 1) * q.y + toImage(1, 2)};
  };
  const auto inCrop = [&](int i) { return cv::Point2f(raw[3 * i], raw[3 * i + 1]); };
  if (findsPupils) {
    if (const auto r = pupil(crop_, inCrop(kRightEyeOuter), inCrop(kRightEyeInner), false))
      landmarks.rightPupil = toImagePoint(*r);
    if (const auto l = pupil(crop_, inCrop(kLeftEyeOuter), inCrop(kLeftEyeInner), true))
      landmarks.leftPupil = toImagePoint(*l);
  }
  landmarks.mesh.reserve(p.size());
  for (const auto& q : p) landmarks.mesh.push_back({q.x, q.y, q.z});
  face.landmarks = std::move(landmarks);

  // Angles from the mesh's 3-D points (depth grows away from the camera): roll is the eye line's
  // slope in the image, yaw how far the face's right-hand side (on the image) lies behind its
  // left, pitch how far the chin lies behind the forehead. A positive yaw is the nose moving
  // toward larger x; a negative pitch is the head raised.
  const cv::Point3f across = p[kLeftEyeOuter] - p[kRightEyeOuter];
  const cv::Point3f down = p[kChin] - p[kForehead];
  face.roll = std::atan2(across.y, across.x);
  face.yaw = std::atan2(across.z, std::hypot(across.x, across.y));
  face.pitch = std::atan2(down.z, std::hypot(down.x, down.y)) - kNeutralPitch;

  // The box reaches across the face's outline and from the brow line to the chin.
  const auto box = [&](float turn) {
    // In a frame turned by `turn` about the origin: x0, y0, x1, y1.
    const float c = std::cos(turn), sn2 = std::sin(turn);
    const auto level = [&](int i) { return cv::Point2f(c * p[i].x + sn2 * p[i].y, -sn2 * p[i].x + c * p[i].y); };
    double x0 = 1e30, x1 = -1e30, y1 = -1e30, y0 = 1e30;
    for (int i : kRegions.at(LandmarkRegion::faceContour)) {
      const auto q = level(i);
      x0 = std::min<double>(x0, q.x);
      x1 = std::max<double>(x1, q.x);
      y1 = std::max<double>(y1, q.y);
    }
    for (auto region : {LandmarkRegion::leftEyebrow, LandmarkRegion::rightEyebrow})
      for (int i : kRegions.at(region)) y0 = std::min<double>(y0, level(i).y);
    return std::array<double, 4>{x0, y0, x1, y1};
  };
  const auto [x0, y0, x1, y1] = box(0);
  face.boundingBox = Rect{x0, y0, x1 - x0, y1 - y0};
  face.normalizedBoundingBox = Rect{x0 / W, 1 - y1 / H, (x1 - x0) / W, (y1 - y0) / H};
  run.face = face;

  // The next frame's crop as the finder would place it: the same box taken level with the eyes and
  // mapped back to the finder's proportions, 1.5 × its longer side, turned by the eye line.
  const float roll = std::atan2(p[kLeftEyeOuter].y - p[kRightEyeOuter].y, p[kLeftEyeOuter].x - p[kRightEyeOuter].x);
  const auto [lx0, ly0, lx1, ly1] = box(roll);
  const double fw = (lx1 - lx0) / kFinderToMesh[2], fh = (ly1 - ly0) / kFinderToMesh[3];
  const double cx = lx0 - kFinderToMesh[0] * fw + fw / 2, cy = ly0 - kFinderToMesh[1] * fh + fh / 2;
  const float c = std::cos(roll), sn2 = std::sin(roll);
  MeshCrop next;
  next.centre = {float(c * cx - sn2 * cy), float(sn2 * cx + c * cy)};
  next.side = float(1.5 * std::max(fw, fh));
  next.angle = roll;
  if (std::isfinite(next.centre.x) && std::isfinite(next.centre.y) && next.side > 2) run.next = next;
  return run;
}

std::expected<std::vector<DetectedFace>, FaceModelError> FaceMeshDetector::detect(const cv::Mat& image) {
  const cv::Mat& bgr = asBgr(image);
  if (bgr.empty() || bgr.cols < 2 || bgr.rows < 2)
    return std::unexpected(FaceModelError{FaceModelError::Kind::pixelBuffer, {}});
  const double W = bgr.cols, H = bgr.rows;
  std::vector<DetectedFace> faces;
  std::vector<Remembered> remembered;
  // Only the face the caller was following when the finder fell due: a picture searched on its own is
  // read the same whatever came before it.
  std::optional<Remembered> followed = std::exchange(due_, std::nullopt);
  const auto undrifted = [&](const MeshCrop& kept, const MeshCrop& found) {
    return std::hypot(kept.centre.x - found.centre.x, kept.centre.y - found.centre.y) <= keptCropDrift * found.side &&
           std::abs(kept.side - found.side) <= keptCropDrift * found.side &&
           std::abs(std::remainder(kept.angle - found.angle, 2 * CV_PI)) <= keptCropTurn;
  };
  for (const auto& c : find(bgr)) {
    // The mesh looks at a square 1.5 × the finder's box, turned so that the eyes are level.
    const MeshCrop crop{{c.box.x + c.box.width / 2, c.box.y + c.box.height / 2},
                        1.5f * std::max(c.box.width, c.box.height),
                        std::atan2(c.keypoints[1].y - c.keypoints[0].y, c.keypoints[1].x - c.keypoints[0].x)};
    // The mesh stands a face's eyes, brows and mouth a little differently in another crop of the same
    // frame: a followed face whose crop has not drifted keeps it, so that the finder's frame reads the
    // face as the followed frames around it do. A crop that drifted is set right by the finder's.
    std::optional<MeshRun> run;
    if (followed && undrifted(followed->crop, crop)) {
      auto again = runMesh(bgr, followed->crop);
      if (!again) return std::unexpected(again.error());
      if (again->face && again->next && again->score >= minimumFollowScore) {
        run = std::move(*again);
        run->face->meshContinued = true;
      }
      followed.reset();
    }
    if (!run) {
      auto fresh = runMesh(bgr, crop);
      if (!fresh) return std::unexpected(fresh.error());
      run = std::move(*fresh);
    }
    // The mesh is the sharper judge: what it plainly rejects was not a face (the finder's tiles see
    // patterns in hair and backgrounds now and then).
    if (!(run->score >= minimumMeshFaceScore)) continue;
    if (run->face) {
      if (run->next) remembered.push_back({run->face->normalizedBoundingBox, *run->next});
      faces.push_back(*run->face);
      continue;
    }
    // Without a mesh the finder's box is mapped to the same proportions (measured on the fixtures).
    DetectedFace face;
    face.imageSize = {W, H};
    const Rect box{c.box.x + kFinderToMesh[0] * c.box.width, c.box.y + kFinderToMesh[1] * c.box.height,
                   kFinderToMesh[2] * c.box.width, kFinderToMesh[3] * c.box.height};
    face.boundingBox = box;
    face.normalizedBoundingBox = Rect{box.x / W, 1 - (box.y + box.height) / H, box.width / W, box.height / H};
    faces.push_back(face);
  }
  remembered_ = std::move(remembered);
  followedFrames_ = 0;
  return faces;
}

std::expected<std::optional<DetectedFace>, FaceModelError> FaceMeshDetector::refind(const cv::Mat& frame,
                                                                                    const Rect& near) {
  const cv::Mat& bgr = asBgr(frame);
  if (bgr.empty() || bgr.cols < 2 || bgr.rows < 2)
    return std::unexpected(FaceModelError{FaceModelError::Kind::pixelBuffer, {}});
  due_.reset();
  // Only the face the caller follows: the box it was given back, give or take rounding.
  const Remembered* followed = nullptr;
  for (const auto& r : remembered_)
    if (std::hypot(r.normalizedBox.midX() - near.midX(), r.normalizedBox.midY() - near.midY()) < 1e-6 &&
        std::abs(r.normalizedBox.width - near.width) < 1e-6)
      followed = &r;
  if (!followed) return std::nullopt;
  if (followedFrames_ + 1 >= finderInterval) {
    due_ = *followed;
    return std::nullopt;
  }
  auto run = runMesh(bgr, followed->crop);
  if (!run) return std::unexpected(run.error());
  if (!run->face || !run->next || !(run->score >= minimumFollowScore)) {
    remembered_.clear();
    return std::nullopt;
  }
  remembered_ = {{run->face->normalizedBoundingBox, *run->next}};
  ++followedFrames_;
  return run->face;
}

}  // namespace quorvale
