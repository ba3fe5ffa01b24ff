#include "QuorvaleUnlockCore/unlock/FaceModels.h"

#include <mutex>

#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/faces/FaceresEmbedder.h"
#include "QuorvaleUnlockCore/faces/MobileFaceNetEmbedder.h"
#include "QuorvaleUnlockCore/faces/ResnetEmbedder.h"
#include "QuorvaleUnlockCore/liveness/MiniFASNet.h"

namespace quorvale {

namespace {

// The mesh detector behind the recognizer's detector interface; one detection at a time.
class MeshDetector final : public FaceDetecting {
 public:
  explicit MeshDetector(std::unique_ptr<FaceMeshDetector> detector) : detector_(std::move(detector)) {}
  std::expected<std::vector<DetectedFace>, FaceModelError> detectFaces(const cv::Mat& image) override {
    std::lock_guard lock(lock_);
    return detector_->detect(image);
  }
  std::expected<std::optional<DetectedFace>, FaceModelError> refindFace(const cv::Mat& frame,
                                                                        const Rect& near) override {
    std::lock_guard lock(lock_);
    return detector_->refind(frame, near);
  }

 private:
  std::mutex lock_;
  std::unique_ptr<FaceMeshDetector> detector_;
};

}  // namespace

std::expected<RecognitionModels, FaceModelError> FaceModels::loadRecognition(const ModelFolder& folder,
                                                                             std::string_view embedderName) {
  auto detector = FaceMeshDetector::load(folder);
  if (!detector) return std::unexpected(detector.error());
  auto embedder = loadEmbedder(folder, embedderName);
  if (!embedder) return std::unexpected(embedder.error());
  return RecognitionModels{std::make_shared<MeshDetector>(std::move(*detector)), std::move(*embedder)};
}

std::string_view FaceModels::embedderIdentifier(std::string_view name) {
  if (name == MobileFaceNetEmbedder::resourceName) return MobileFaceNetEmbedder::expectedIdentifier;
  if (name == ResnetEmbedder::resourceName) return ResnetEmbedder::expectedIdentifier;
  if (name == FaceresEmbedder::resourceName) return FaceresEmbedder::expectedIdentifier;
  return {};
}

std::optional<std::int64_t> FaceModels::embedderDimension(std::string_view name) {
  if (name == MobileFaceNetEmbedder::resourceName) return MobileFaceNetEmbedder::expectedDimension;
  if (name == ResnetEmbedder::resourceName) return ResnetEmbedder::expectedDimension;
  if (name == FaceresEmbedder::resourceName) return FaceresEmbedder::expectedDimension;
  return std::nullopt;
}

std::expected<std::shared_ptr<FaceEmbedder>, FaceModelError> FaceModels::loadEmbedder(const ModelFolder& folder,
                                                                                      std::string_view name) {
  const auto shared = [](auto loaded) -> std::expected<std::shared_ptr<FaceEmbedder>, FaceModelError> {
    if (!loaded) return std::unexpected(loaded.error());
    return std::shared_ptr<FaceEmbedder>(std::move(*loaded));
  };
  if (name == MobileFaceNetEmbedder::resourceName) return shared(MobileFaceNetEmbedder::load(folder));
  if (name == ResnetEmbedder::resourceName) return shared(ResnetEmbedder::load(folder));
  if (name == FaceresEmbedder::resourceName) return shared(FaceresEmbedder::load(folder));
  return std::unexpected(FaceModelError{FaceModelError::Kind::notFound, std::string(name)});
}

std::expected<std::shared_ptr<AntiSpoofScoring>, RealFaceModelError> FaceModels::loadAntiSpoof(
    const ModelFolder& folder) {
  auto scorer = MiniFASNet::load(folder);
  if (!scorer) return std::unexpected(scorer.error());
  return std::shared_ptr<AntiSpoofScoring>(std::move(*scorer));
}

CameraFaceScanner::AntiSpoofLoader FaceModels::antiSpoofLoader(ModelFolder folder) {
  return [folder] { return loadAntiSpoof(folder); };
}

}  // namespace quorvale
