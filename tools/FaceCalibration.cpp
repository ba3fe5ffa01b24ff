// Reports how an embedder separates the people of a folder of photographs (one subfolder per
// person): same-person and different-person similarity percentiles, and the false accepts and false
// refusals of each strictness at the model's own thresholds.
// Usage: face-calibration [--embedder <name>] [--models <folder> [--model-files <folder>]] <photo folder>
// The embedder is one the engine can load (the default one unless named); the models come from the
// installed resource folder (or QUORVALE_MODELS_DIR) unless folders are given (in a build tree, the
// manifests in models/ and the files in build/model-files).

#include <cstdio>
#include <string>

#include "QuorvaleUnlockCore/faces/EmbedderCalibration.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"

using namespace quorvale;

int main(int argc, char** argv) {
  std::string embedderName(FaceModels::embedderNames.front());
  std::optional<ModelFolder> folder;
  std::optional<std::string> files;
  std::string photos;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--embedder" && i + 1 < argc) {
      embedderName = argv[++i];
    } else if (arg == "--models" && i + 1 < argc) {
      folder = ModelFolder{argv[i + 1], argv[i + 1]};
      ++i;
    } else if (arg == "--model-files" && i + 1 < argc) {
      files = argv[++i];
    } else if (photos.empty() && !arg.starts_with("--")) {
      photos = arg;
    } else {
      photos.clear();
      break;
    }
  }
  if (files && folder) folder->files = *files;
  if (photos.empty() || (files && !folder)) {
    std::string names;
    for (auto n : FaceModels::embedderNames) names += (names.empty() ? "" : "|") + std::string(n);
    std::fprintf(stderr, "usage: %s [--embedder %s] [--models <folder> [--model-files <folder>]] <photo folder>\n",
                 argv[0], names.c_str());
    return 2;
  }
  const ModelFolder models = folder.value_or(ModelFolder::installed());
  auto recognition = FaceModels::loadRecognition(models, embedderName);
  if (!recognition) {
    std::fprintf(stderr, "%s\n", recognition.error().message().c_str());
    return 1;
  }
  const auto& embedder = recognition->embedder;
  // Photographs are not camera frames: any face size counts.
  const FaceRecognizer recognizer(recognition->detector, embedder, 0.0);
  auto collected = EmbedderCalibration::collect(photos, recognizer);
  if (!collected) {
    std::fprintf(stderr, "%s\n", collected.error().c_str());
    return 1;
  }
  for (const auto& s : collected->skipped) std::fprintf(stderr, "skipped %s: %s\n", s.photo.c_str(), s.reason.c_str());
  const auto report = EmbedderCalibration::measure(collected->embedded, embedder->matchThresholds());
  std::fputs(EmbedderCalibration::format(report, embedder->modelIdentifier()).c_str(), stdout);
  return report.same.empty() || report.different.empty() ? 1 : 0;
}
