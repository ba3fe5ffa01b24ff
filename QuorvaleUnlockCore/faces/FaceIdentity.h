#pragma once
// A saved person and the enrolment samples captured for them. Sealed on disk as JSON.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"

namespace quorvale {

struct FaceSample {
  std::vector<float> embedding;
  std::optional<std::string> pose;
  TimePoint capturedAt = 0;
  std::optional<float> quality;

  friend bool operator==(const FaceSample&, const FaceSample&) = default;
};

struct FaceIdentity {
  Uuid id;
  std::string name;
  std::vector<FaceSample> samples;
  std::string modelIdentifier;
  std::int64_t dimension = 0;
  TimePoint createdAt = 0;
  bool isEnabled = true;

  bool isFromAnotherModel(const std::string& identifier) const { return modelIdentifier != identifier; }

  friend bool operator==(const FaceIdentity&, const FaceIdentity&) = default;
};

// Why the saved-face document could not be written or read.
struct FaceCodecError {
  enum class Kind { encoding, decoding };
  Kind kind = Kind::decoding;
  std::string detail;  // for developers: which key or value failed; never shown

  std::string message() const;
  friend bool operator==(const FaceCodecError&, const FaceCodecError&) = default;
};

// The stored form: a compact JSON array of identity objects. Floats round-trip to the same 32-bit
// value, dates are seconds since 2001-01-01 UTC, ids upper-case. A non-finite float fails the write.
std::expected<std::string, FaceCodecError> encodeFaceIdentities(const std::vector<FaceIdentity>& identities);
// All or nothing: one element or key that does not decode fails the whole document.
std::expected<std::vector<FaceIdentity>, FaceCodecError> decodeFaceIdentities(std::string_view json);

}  // namespace quorvale
