#pragma once
// The engine's three face models loaded from the model resource folder, and the loaders the
// camera face scanner takes. Each load reads and checks the files afresh.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/scan/CameraFaceScanner.h"

namespace quorvale {

namespace FaceModels {

// The embedders the engine can load, by resource name; the first is the one it uses.
inline constexpr std::array<std::string_view, 3> embedderNames{"mobilefacenet", "resnet-descriptor", "faceres"};

// The mesh detector and an embedder by resource name, the default one unless named.
std::expected<RecognitionModels, FaceModelError> loadRecognition(const ModelFolder& folder,
                                                                 std::string_view embedder = embedderNames.front());
// The model identifier an embedder's resource must carry; empty for a name not listed above.
std::string_view embedderIdentifier(std::string_view name);
// The length of the named embedder's descriptors, which its loader checks; none for an unknown name.
std::optional<std::int64_t> embedderDimension(std::string_view name);
// One embedder by resource name; a name not listed above is not found.
std::expected<std::shared_ptr<FaceEmbedder>, FaceModelError> loadEmbedder(const ModelFolder& folder,
                                                                          std::string_view name);
std::expected<std::shared_ptr<AntiSpoofScoring>, RealFaceModelError> loadAntiSpoof(const ModelFolder& folder);

CameraFaceScanner::AntiSpoofLoader antiSpoofLoader(ModelFolder folder);

}  // namespace FaceModels

}  // namespace quorvale
