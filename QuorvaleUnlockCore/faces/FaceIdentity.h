#pragma once
// A saved person and the enrolment samples captured for them. Sealed on disk as JSON.

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace quorvale
