#include "QuorvaleUnlockCore/faces/FaceIdentity.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace quorvale {

namespace {
using nlohmann::json;

struct DecodeFailure {
  std::string detail;
};

const json& require(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) throw DecodeFailure{std::string("missing \"") + key + "\""};
  return *it;
}

std::string requireString(const json& object, const char* key) {
  const json& value = require(object, key);
  if (!value.is_string()) throw DecodeFailure{std::string("\"") + key + "\" is not a string"};
  return value.get<std::string>();
}

double requireNumber(const json& value, const char* key) {
  if (!value.is_number()) throw DecodeFailure{std::string("\"") + key + "\" is not a number"};
  return value.get<double>();
}

// A number that does not fit a 32-bit float is refused rather than turned into infinity.
float toFloat(const json& value, const char* key) {
  const double number = requireNumber(value, key);
  const float single = static_cast<float>(number);
  if (!std::isfinite(single)) throw DecodeFailure{std::string("\"") + key + "\" does not fit a 32-bit float"};
  return single;
}

std::optional<std::string> optionalString(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw DecodeFailure{std::string("\"") + key + "\" is not a string"};
  return it->get<std::string>();
}

std::int64_t requireInteger(const json& object, const char* key) {
  const json& value = require(object, key);
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      throw DecodeFailure{std::string("\"") + key + "\" is out of range"};
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::trunc(number) == number && std::abs(number) < 9.0e15) return static_cast<std::int64_t>(number);
  }
  throw DecodeFailure{std::string("\"") + key + "\" is not an integer"};
}

FaceSample decodeSample(const json& object) {
  if (!object.is_object()) throw DecodeFailure{"a sample is not an object"};
  FaceSample sample;
  const json& embedding = require(object, "embedding");
  if (!embedding.is_array()) throw DecodeFailure{"\"embedding\" is not an array"};
  sample.embedding.reserve(embedding.size());
  for (const json& value : embedding) sample.embedding.push_back(toFloat(value, "embedding"));
  sample.pose = optionalString(object, "pose");
  sample.capturedAt = requireNumber(require(object, "capturedAt"), "capturedAt");
  if (auto it = object.find("quality"); it != object.end() && !it->is_null()) sample.quality = toFloat(*it, "quality");
  return sample;
}

FaceIdentity decodeIdentity(const json& object) {
  if (!object.is_object()) throw DecodeFailure{"an identity is not an object"};
  FaceIdentity identity;
  auto id = Uuid::parse(requireString(object, "id"));
  if (!id) throw DecodeFailure{"\"id\" is not a UUID"};
  identity.id = *id;
  identity.name = requireString(object, "name");
  const json& samples = require(object, "samples");
  if (!samples.is_array()) throw DecodeFailure{"\"samples\" is not an array"};
  for (const json& sample : samples) identity.samples.push_back(decodeSample(sample));
  identity.modelIdentifier = requireString(object, "modelIdentifier");
  identity.dimension = requireInteger(object, "dimension");
  identity.createdAt = requireNumber(require(object, "createdAt"), "createdAt");
  const json& enabled = require(object, "isEnabled");
  if (!enabled.is_boolean()) throw DecodeFailure{"\"isEnabled\" is not a boolean"};
  identity.isEnabled = enabled.get<bool>();
  return identity;
}
}  // namespace

std::string FaceCodecError::message() const {
  if (kind == Kind::encoding) return "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
  return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}

std::expected<std::string, FaceCodecError> encodeFaceIdentities(const std::vector<FaceIdentity>& identities) {
  auto fail = [](std::string detail) {
    return std::unexpected(FaceCodecError{FaceCodecError::Kind::encoding, std::move(detail)});
  };
  json list = json::array();
  for (const FaceIdentity& identity : identities) {
    json samples = json::array();
    for (const FaceSample& sample : identity.samples) {
      json embedding = json::array();
      for (float value : sample.embedding) {
        if (!std::isfinite(value)) return fail("an embedding value is not finite");
        // A float widened to double is exact, and the shortest text of that double reads back to it.
        embedding.push_back(static_cast<double>(value));
      }
      if (!std::isfinite(sample.capturedAt)) return fail("\"capturedAt\" is not finite");
      json object = {{"embedding", std::move(embedding)}, {"capturedAt", sample.capturedAt}};
      if (sample.pose) object["pose"] = *sample.pose;
      if (sample.quality) {
        if (!std::isfinite(*sample.quality)) return fail("\"quality\" is not finite");
        object["quality"] = static_cast<double>(*sample.quality);
      }
      samples.push_back(std::move(object));
    }
    if (!std::isfinite(identity.createdAt)) return fail("\"createdAt\" is not finite");
    list.push_back({{"id", identity.id.string()},
                    {"name", identity.name},
                    {"samples", std::move(samples)},
                    {"modelIdentifier", identity.modelIdentifier},
                    {"dimension", identity.dimension},
                    {"createdAt", identity.createdAt},
                    {"isEnabled", identity.isEnabled}});
  }
  try {
    return list.dump();
  } catch (const json::exception& e) {
    // Text that is not UTF-8 cannot be written as JSON.
    return fail(e.what());
  }
}

std::expected<std::vector<FaceIdentity>, FaceCodecError> decodeFaceIdentities(std::string_view text) {
  auto fail = [](std::string detail) {
    return std::unexpected(FaceCodecError{FaceCodecError::Kind::decoding, std::move(detail)});
  };
  json document = json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded()) return fail("not JSON");
  if (!document.is_array()) return fail("not an array");
  std::vector<FaceIdentity> identities;
  try {
    for (const json& element : document) identities.push_back(decodeIdentity(element));
  } catch (const DecodeFailure& failure) {
    return fail(failure.detail);
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  return identities;
}

}  // namespace quorvale
