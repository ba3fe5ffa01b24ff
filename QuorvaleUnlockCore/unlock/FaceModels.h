#pragma once
// The engine's three face models loaded from the model resource folder, and the loaders the
// camera face scanner takes. Each load reads and checks the files afresh.

#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"

namespace quorvale {

namespace FaceModels {

std::expected<RecognitionModels, FaceModelError> loadRecognition(const ModelFolder& folder);
std::expected<std::shared_ptr<AntiSpoofScoring>, RealFaceModelError> loadAntiSpoof(const ModelFolder& folder);

CameraFaceScanner::AntiSpoofLoader antiSpoofLoader(ModelFolder folder);

}  // namespace FaceModels

}  // namespace quorvale
