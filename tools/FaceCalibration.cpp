// Reports how an embedder separates the people of a folder of photographs (one subfolder per
// person): same-person and different-person similarity percentiles, and the false accepts and false
// refusals of each strictness at the model's own thresholds.
// With --groups the folder holds groups of people (GROUP/PERSON/photo.jpg): each person's first
// photos are saved as their face (three, or --saved N), the rest are compared with it and with every
// other face of the group, and the false accepts and refusals are printed group by group at each
// strictness, with the worst group and the thresholds that meet --accepts (every group's false-accept
// rate, 0.001 unless given) and --refusals (everyone's false-refusal rate, 0.03 unless given).
// Usage: face-calibration [--embedder <name>] [--models <folder> [--model-files <folder>]]
//                         [--groups [--saved N] [--accepts RATE] [--refusals RATE]] [--per-person N] <photo folder>
// The embedder is one the engine can load (the default one unless named); the models come from the
// installed resource folder (or QUORVALE_MODELS_DIR) unless folders are given (in a build tree, the
// manifests in models/ and the files in build/model-files). --per-person reads at most N photos of each.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>

#include "QuorvaleUnlockCore/faces/EmbedderCalibration.h"
#include "QuorvaleUnlockCore/faces/GroupFairness.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"

using namespace quorvale;

namespace {

namespace fs = std::filesystem;

template <typename T>
bool parse(const char* text, T& value) {
  const std::string s(text);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size();
}

int measureGroups(const fs::path& root, const FaceRecognizer& recognizer, std::size_t saved, std::size_t perPerson,
                  double accepts, double refusals) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    std::fprintf(stderr, "%s isn\u2019t a folder\n", root.c_str());
    return 1;
  }
  std::vector<fs::path> groups;
  for (const auto& entry : fs::directory_iterator(root, ec))
    if (entry.is_directory(ec)) groups.push_back(entry.path());
  std::sort(groups.begin(), groups.end());
  std::vector<GroupFairness::Photo> photos;
  for (const auto& group : groups) {
    auto collected = EmbedderCalibration::collect(group, recognizer, perPerson);
    if (!collected) {
      std::fprintf(stderr, "%s\n", collected.error().c_str());
      return 1;
    }
    for (const auto& s : collected->skipped)
      std::fprintf(stderr, "skipped %s: %s\n", s.photo.c_str(), s.reason.c_str());
    for (auto& e : collected->embedded)
      photos.push_back({group.filename().string(), std::move(e.person), std::move(e.embedding)});
    std::fprintf(stderr, "%s: %zu photos embedded\n", group.filename().c_str(), collected->embedded.size());
  }
  const auto& embedder = recognizer.embedder();
  const auto scores = GroupFairness::score(photos, saved, embedder.modelIdentifier());
  const auto report =
      GroupFairness::measure(scores, embedder.modelIdentifier(), saved, embedder.matchThresholds(), accepts, refusals);
  std::fputs(GroupFairness::format(report).c_str(), stdout);
  return report.worstGroupThreshold ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string embedderName(FaceModels::embedderNames.front());
  std::optional<ModelFolder> folder;
  std::optional<std::string> files;
  std::string photos;
  bool groups = false;
  std::size_t saved = 3;
  std::size_t perPerson = SIZE_MAX;
  double accepts = 0.001;
  double refusals = 0.03;
  bool usable = true;
  for (int i = 1; i < argc && usable; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--embedder" && hasValue) {
      embedderName = argv[++i];
    } else if (arg == "--models" && hasValue) {
      folder = ModelFolder{argv[i + 1], argv[i + 1]};
      ++i;
    } else if (arg == "--model-files" && hasValue) {
      files = argv[++i];
    } else if (arg == "--groups") {
      groups = true;
    } else if (arg == "--saved" && hasValue) {
      usable = parse(argv[++i], saved) && saved > 0;
    } else if (arg == "--per-person" && hasValue) {
      usable = parse(argv[++i], perPerson) && perPerson > 0;
    } else if (arg == "--accepts" && hasValue) {
      usable = parse(argv[++i], accepts) && accepts >= 0 && accepts <= 1;
    } else if (arg == "--refusals" && hasValue) {
      usable = parse(argv[++i], refusals) && refusals >= 0 && refusals <= 1;
    } else if (photos.empty() && !arg.starts_with("--")) {
      photos = arg;
    } else {
      usable = false;
    }
  }
  if (files && folder) folder->files = *files;
  if (!usable || photos.empty() || (files && !folder)) {
    std::string names;
    for (auto n : FaceModels::embedderNames) names += (names.empty() ? "" : "|") + std::string(n);
    std::fprintf(stderr,
                 "usage: %s [--embedder %s] [--models <folder> [--model-files <folder>]]\n"
                 "       [--groups [--saved N] [--accepts RATE] [--refusals RATE]] [--per-person N] <photo folder>\n",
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
  if (groups) return measureGroups(photos, recognizer, saved, perPerson, accepts, refusals);
  auto collected = EmbedderCalibration::collect(photos, recognizer, perPerson);
  if (!collected) {
    std::fprintf(stderr, "%s\n", collected.error().c_str());
    return 1;
  }
  for (const auto& s : collected->skipped) std::fprintf(stderr, "skipped %s: %s\n", s.photo.c_str(), s.reason.c_str());
  const auto report = EmbedderCalibration::measure(collected->embedded, embedder->matchThresholds());
  std::fputs(EmbedderCalibration::format(report, embedder->modelIdentifier()).c_str(), stdout);
  return report.same.empty() || report.different.empty() ? 1 : 0;
}
