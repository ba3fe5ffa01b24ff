#include "QuorvaleUnlockCore/models/ModelManifest.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleUnlockCore/models/TfliteGraph.h"

namespace quorvale {

namespace fs = std::filesystem;

std::optional<std::int64_t> ModelManifest::Output::count() const {
  std::int64_t n = 1;
  for (const int d : shape) {
    if (d <= 0 || __builtin_mul_overflow(n, static_cast<std::int64_t>(d), &n)) return std::nullopt;
  }
  return n;
}

const ModelManifest::Output* ModelManifest::output(const std::string& name) const {
  for (const auto& o : outputs)
    if (o.name == name) return &o;
  return nullptr;
}

std::expected<ModelManifest, ModelError> ModelManifest::read(const fs::path& path) {
  auto bytes = readModelFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  try {
    const auto j = nlohmann::json::parse(bytes->begin(), bytes->end());
    ModelManifest m;
    m.identifier = j.value("identifier", std::string());
    m.model = j.at("model").get<std::string>();
    for (const auto& [file, digest] : j.at("sha256").items()) m.sha256[file] = digest.get<std::string>();
    const auto& in = j.at("input");
    m.input.name = in.at("name").get<std::string>();
    m.input.node = in.at("node").get<std::string>();
    m.input.shape = in.at("shape").get<std::vector<int>>();
    m.input.channelOrder = in.value("channelOrder", std::string("RGB"));
    m.input.scale = in.value("scale", 1.0f);
    m.input.offset = in.value("offset", 0.0f);
    for (const auto& o : j.at("outputs"))
      m.outputs.push_back(
          {o.at("name").get<std::string>(), o.at("node").get<std::string>(), o.at("shape").get<std::vector<int>>()});
    if (j.contains("calibrationMean"))
      m.calibrationMean = CalibrationMean{j["calibrationMean"].at("file").get<std::string>(),
                                          j["calibrationMean"].at("sha256").get<std::string>()};
    if (m.input.shape.size() != 3 || (m.input.channelOrder != "RGB" && m.input.channelOrder != "BGR"))
      return std::unexpected(
          ModelError{ModelError::Kind::loadFailed, "the manifest's input isn\u2019t height, width, 3 channels"});
    for (const auto& o : m.outputs) {
      if (!o.count())
        return std::unexpected(ModelError{ModelError::Kind::loadFailed,
                                          fmt::format("the manifest's output {} has no possible size", o.name)});
    }
    return m;
  } catch (const std::exception& e) {
    return std::unexpected(
        ModelError{ModelError::Kind::loadFailed,
                   fmt::format("{} isn\u2019t a readable manifest ({})", path.filename().string(), e.what())});
  }
}

ModelFolder ModelFolder::installed() {
  if (const char* dir = std::getenv("QUORVALE_MODELS_DIR"); dir && *dir) return {dir, dir};
#ifdef QUORVALE_INSTALLED_MODELS_DIR
  return {QUORVALE_INSTALLED_MODELS_DIR, QUORVALE_INSTALLED_MODELS_DIR};
#else
  return {"/usr/local/share/quorvale-unlock/models", "/usr/local/share/quorvale-unlock/models"};
#endif
}

bool isTfliteModel(const std::string& model) { return model.ends_with(".tflite"); }

std::string sha256Hex(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

std::expected<std::vector<std::uint8_t>, ModelError> readModelFile(const fs::path& path) {
  // The build tree links its model files in place; what a link names must still be a plain file,
  // so a FIFO or device swapped in never holds the loader.
  auto bytes = readWholeFile(path, kMaxModelFileBytes, LinkPolicy::follow);
  if (bytes) return std::move(*bytes);
  // Missing, a folder, or anything that is not a plain file: not the model this version installed.
  const int code = bytes.error().code;
  if (code == ENOENT || code == EISDIR || code == EINVAL)
    return std::unexpected(ModelError{ModelError::Kind::notFound, path.filename().string()});
  return std::unexpected(
      ModelError{ModelError::Kind::loadFailed, fmt::format("{} can\u2019t be read", path.filename().string())});
}

namespace {

std::expected<void, ModelError> checkDigest(const fs::path& path, const std::string& expected) {
  auto bytes = readModelFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (sha256Hex(*bytes) != expected)
    return std::unexpected(
        ModelError{ModelError::Kind::wrongModel,
                   fmt::format("{} doesn\u2019t have the expected SHA-256", path.filename().string())});
  return {};
}

std::vector<int> placeholderShape(const nlohmann::json& graph, const std::string& node) {
  for (const auto& n : graph.at("modelTopology").at("node")) {
    if (n.value("name", std::string()) != node) continue;
    std::vector<int> dims;
    if (!n.contains("attr") || !n["attr"].contains("shape")) return dims;
    for (const auto& d : n["attr"]["shape"]["shape"].value("dim", nlohmann::json::array()))
      dims.push_back(std::stoi(d.value("size", std::string("-1"))));
    return dims;
  }
  return {};
}

}  // namespace

std::expected<ModelManifest, ModelError> openModelResource(const ModelFolder& folder, const std::string& name,
                                                           const ModelExpectation& expected) {
  auto manifest = ModelManifest::read(folder.manifests / (name + ".manifest.json"));
  if (!manifest) return manifest;
  const auto& m = *manifest;
  if (m.identifier != expected.identifier)
    return std::unexpected(
        ModelError{ModelError::Kind::wrongModel,
                   fmt::format("identifier {}, expected {}", m.identifier.empty() ? "missing" : m.identifier,
                               expected.identifier)});
  if (!m.sha256.contains(m.model))
    return std::unexpected(ModelError{ModelError::Kind::wrongModel, fmt::format("no SHA-256 for {}", m.model)});
  for (const auto& [file, digest] : m.sha256)
    if (auto ok = checkDigest(folder.files / file, digest); !ok) return std::unexpected(ok.error());

  const auto wrongSize = [&](int w, int h) {
    return std::unexpected(ModelError{
        ModelError::Kind::unexpectedInput,
        fmt::format("{} \u00d7 {}, expected {} \u00d7 {}", w, h, expected.inputWidth, expected.inputHeight)});
  };
  if (m.input.shape[1] != expected.inputWidth || m.input.shape[0] != expected.inputHeight)
    return wrongSize(m.input.shape[1], m.input.shape[0]);
  try {
    auto bytes = readModelFile(folder.files / m.model);
    if (!bytes) return std::unexpected(bytes.error());
    nlohmann::json graph;
    if (isTfliteModel(m.model)) {
      auto read = TfliteGraph::read(*bytes);
      if (!read)
        return std::unexpected(
            ModelError{ModelError::Kind::loadFailed, fmt::format("{} ({})", m.model, read.error().detail)});
      graph = std::move(read->graph);
    } else {
      graph = nlohmann::json::parse(bytes->begin(), bytes->end());
    }
    const auto dims = placeholderShape(graph, m.input.node);
    if (dims.size() != 4 || dims[3] != 3)
      return std::unexpected(
          ModelError{ModelError::Kind::unexpectedInput, fmt::format("no image input named {}", m.input.node)});
    // A graph with a fixed size must agree; a free size takes the manifest's.
    const int height = dims[1] > 0 ? dims[1] : expected.inputHeight;
    const int width = dims[2] > 0 ? dims[2] : expected.inputWidth;
    if (width != expected.inputWidth || height != expected.inputHeight) return wrongSize(width, height);
  } catch (const std::exception& e) {
    return std::unexpected(
        ModelError{ModelError::Kind::loadFailed, fmt::format("{} isn\u2019t a graph model ({})", m.model, e.what())});
  }
  for (const auto& [outName, count] : expected.outputs) {
    const auto* o = m.output(outName);
    if (!o)
      return std::unexpected(
          ModelError{ModelError::Kind::unexpectedOutput, fmt::format("no output named {}", outName)});
    if (o->count() != count)
      return std::unexpected(ModelError{ModelError::Kind::unexpectedOutput,
                                        fmt::format("{} values, expected {}", o->count().value_or(0), count)});
  }
  return manifest;
}

std::expected<std::vector<float>, ModelError> readCalibrationMean(const ModelFolder& folder,
                                                                  const ModelManifest& manifest, std::size_t count) {
  if (!manifest.calibrationMean)
    return std::unexpected(ModelError{ModelError::Kind::wrongModel, "no calibration mean"});
  const auto path = folder.manifests / manifest.calibrationMean->file;
  auto bytes = readModelFile(path);
  if (!bytes) return std::unexpected(bytes.error());
  if (sha256Hex(*bytes) != manifest.calibrationMean->sha256)
    return std::unexpected(
        ModelError{ModelError::Kind::wrongModel,
                   fmt::format("{} doesn\u2019t have the expected SHA-256", path.filename().string())});
  if (bytes->size() != count * sizeof(float))
    return std::unexpected(ModelError{
        ModelError::Kind::wrongModel,
        fmt::format("{} holds {} bytes, expected {}", path.filename().string(), bytes->size(), count * sizeof(float))});
  std::vector<float> mean(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits = std::uint32_t((*bytes)[4 * i]) | std::uint32_t((*bytes)[4 * i + 1]) << 8 |
                         std::uint32_t((*bytes)[4 * i + 2]) << 16 | std::uint32_t((*bytes)[4 * i + 3]) << 24;
    std::memcpy(&mean[i], &bits, sizeof(float));
  }
  return mean;
}

}  // namespace quorvale
