// Computes the embedder's calibration mean: the average raw descriptor of the listed face photographs
// (largest face of each, aligned at the model's side), written as little-endian 32-bit floats.
// Usage: faceres-calibration-mean <model folder> <input list> <photo folder> <output.f32>
// The model folder holds the manifests and the model files; the input list names one photograph
// per line, relative to the photo folder. Prints the output's SHA-256 for the manifest.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "QuorvaleUnlockCore/faces/FaceAligner.h"
#include "QuorvaleUnlockCore/faces/FaceMeshDetector.h"
#include "QuorvaleUnlockCore/faces/FaceresEmbedder.h"
#include "QuorvaleUnlockCore/models/ModelManifest.h"
#include "QuorvaleUnlockCore/models/TfjsGraphModel.h"

using namespace quorvale;

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: %s <model folder> <input list> <photo folder> <output.f32> [<model files folder>]\n",
                 argv[0]);
    return 2;
  }
  const ModelFolder folder{argv[1], argc == 6 ? argv[5] : argv[1]};
  auto detector = FaceMeshDetector::load(folder);
  if (!detector) {
    std::fprintf(stderr, "%s\n", detector.error().message().c_str());
    return 1;
  }
  auto manifest = ModelManifest::read(folder.manifests / "faceres.manifest.json");
  if (!manifest) {
    std::fprintf(stderr, "faceres.manifest.json: %s\n", manifest.error().detail.c_str());
    return 1;
  }
  auto model = TfjsGraphModel::load(folder.files, *manifest);
  if (!model) {
    std::fprintf(stderr, "%s\n", model.error().detail.c_str());
    return 1;
  }
  const int side = FaceresEmbedder::side;
  std::vector<double> sum;
  int count = 0;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    const cv::Mat photo = cv::imread(std::string(argv[3]) + "/" + line, cv::IMREAD_COLOR);
    auto faces = photo.empty() ? decltype((*detector)->detect(photo)){} : (*detector)->detect(photo);
    if (!faces || faces->empty()) {
      std::fprintf(stderr, "%s: no face\n", line.c_str());
      return 1;
    }
    const auto largest = std::max_element(faces->begin(), faces->end(), [](const auto& a, const auto& b) {
      return a.boundingBox.width < b.boundingBox.width;
    });
    const auto aligned = FaceAligner::align(*largest, photo, side);
    if (!aligned) {
      std::fprintf(stderr, "%s: no landmarks\n", line.c_str());
      return 1;
    }
    auto out = (*model)->predict(modelInputBlob(aligned->image, manifest->input));
    if (!out) {
      std::fprintf(stderr, "%s: %s\n", line.c_str(), out.error().detail.c_str());
      return 1;
    }
    const auto& v = (*out)[0].values;
    sum.resize(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) sum[i] += v[i];
    ++count;
  }
  if (count == 0) {
    std::fprintf(stderr, "no photographs listed\n");
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  for (double s : sum) {
    const float f = float(s / count);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int k = 0; k < 4; ++k) bytes.push_back(std::uint8_t(bits >> (8 * k)));
  }
  std::ofstream(argv[4], std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  std::printf("%d faces, %zu values, sha256 %s\n", count, sum.size(), sha256Hex(bytes).c_str());
  return 0;
}
