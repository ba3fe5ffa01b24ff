#pragma once
// The face detector: a short-range face finder (boxes and six keypoints) followed by the 468-point
// face mesh on each face, turned into DetectedFace values in the image's pixels.

#include <array>
#include <expected>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <vector>

#include "QuorvaleUnlockCore/faces/DetectedFace.h"
#include "QuorvaleUnlockCore/faces/FaceEmbedding.h"
#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

namespace quorvale {

class FaceMeshDetector {
 public:
  static constexpr const char* finderIdentifier = "blazeface-front-tfjs-1";
  static constexpr const char* meshIdentifier = "facemesh-tfjs-1";
  static constexpr const char* irisIdentifier = "iris-tfjs-1";
  static constexpr int irisSide = 64;
  static constexpr int finderSide = 128;
  static constexpr int meshSide = 192;
  static constexpr int meshPointCount = 468;
  static constexpr int largestFrameSide = 640;  // camera frames are never larger

  static std::expected<std::unique_ptr<FaceMeshDetector>, FaceModelError> load(const ModelFolder& folder);

  // Every face in an 8-bit picture (BGR, BGRA or grey as OpenCV holds them), best first.
  // Boxes follow the face from the brow line to the chin and across the face's outline (see the source).
  // The faces with a mesh are remembered for `refind`.
  std::expected<std::vector<DetectedFace>, FaceModelError> detect(const cv::Mat& image);

  // The face of the last detect or refind whose normalised box is `near`, found again in the next frame
  // of a sequence from its last mesh, without the finder: none when no such face is remembered, when its
  // mesh is no longer confident (the face is lost), or when the finder is due (every `finderInterval`
  // frames, so that a crop that drifted is set right). The `detect` that follows a finder's turn runs the
  // mesh of that face on its followed crop when the finder's lies near it (`meshContinued`).
  std::expected<std::optional<DetectedFace>, FaceModelError> refind(const cv::Mat& frame, const Rect& near);

  // The mesh point numbers of each region, in drawing order; the counts never change.
  static const std::vector<int>& regionPoints(LandmarkRegion region);

  float minimumScore = 0.75f;         // the finder's face probability
  float minimumMeshScore = 0.5f;      // the mesh's own face probability; below it the face has no landmarks
  float minimumMeshFaceScore = 0.1f;  // below it the mesh says the finder saw no face at all
  // Pupils from the iris model. Off by default: two more runs per face (about 40 % of the detector's
  // time) and, measured on the photographs, no better alignment for the embedder than the eye outlines.
  bool findsPupils = false;
  // The mesh's own face probability that keeps a face followed without the finder.
  float minimumFollowScore = 0.75f;
  // Frames followed from the mesh between two runs of the finder: half a second of a 30 fps camera.
  // The finder costs about as much as the mesh, so this keeps it under a tenth of a frame's budget
  // on average, while a crop that drifts off the face is corrected well within a look.
  int finderInterval = 15;
  // On the finder's frame a followed face keeps its crop while its centre and its side lie within this
  // share of the finder's crop side of the finder's. The two differ by 5 % of the side at the median and
  // 15 % at the 90th percentile on the live clips: the finder's box and the mesh's outline are not one
  // shape; a crop that drifted off the face lies further.
  float keptCropDrift = 0.15f;
  float keptCropTurn = 0.1f;  // radians, the crops' eye lines apart
  // A crop whose face is flatter than `flatMeshCrop` (the grey levels' deviation over its middle half:
  // soft light, a dim room) is shown to the mesh with its levels mapped, one gain and offset for all three
  // colours, to `exposedMeshContrast` about `exposedMeshBrightness`, as a camera's exposure would: the
  // mesh places a flat face's lids timidly, and a blink reads shallower than the same blink in good light.
  double flatMeshCrop = LivenessKnobs::flatMeshCrop.value;
  double exposedMeshContrast = LivenessKnobs::exposedMeshContrast.value;
  double exposedMeshBrightness = LivenessKnobs::exposedMeshBrightness.value;

 private:
  FaceMeshDetector() = default;
  struct Candidate;
  // The square the mesh looks at: its centre and side in image pixels, turned by `angle`.
  struct MeshCrop {
    cv::Point2f centre;
    float side = 0;
    float angle = 0;
  };
  struct MeshRun {
    float score = 0;
    std::optional<DetectedFace> face;  // with landmarks, when the mesh is sure of it
    std::optional<MeshCrop> next;      // the crop that the mesh's face gives for the next frame
  };
  // `crop_` brought into the mesh's light when its face is flat.
  void exposeFlatCrop();
  struct Remembered {
    Rect normalizedBox;
    MeshCrop crop;
  };
  const cv::Mat& asBgr(const cv::Mat& image);
  std::vector<Candidate> find(const cv::Mat& bgr);
  void findIn(const cv::Mat& bgr, const cv::Rect& region, std::vector<Candidate>& found);
  std::expected<MeshRun, FaceModelError> runMesh(const cv::Mat& bgr, const MeshCrop& crop);
  // Reused from frame to frame, so that a frame allocates no pictures of its own.
  cv::Mat bgr_, square_, small_, crop_, eye_;
  std::vector<Remembered> remembered_;
  std::optional<Remembered> due_;  // the followed face when `refind` left its frame to the finder
  int followedFrames_ = 0;
  std::unique_ptr<TfjsGraphModel> finder_;
  std::unique_ptr<TfjsGraphModel> mesh_;
  std::unique_ptr<TfjsGraphModel> iris_;
  ModelManifest irisManifest_;
  // The pupil of one eye, from the eye's corners in the level mesh crop; in crop pixels.
  std::optional<cv::Point2f> pupil(const cv::Mat& crop, cv::Point2f outer, cv::Point2f inner, bool flip);
  ModelManifest finderManifest_;
  ModelManifest meshManifest_;
  std::vector<std::array<float, 2>> anchors_;  // finder anchor centres in its input pixels
};

FaceModelError faceModelError(const ModelError& e);

}  // namespace quorvale
