#pragma once
// Measures how an embedder separates people on a folder of photographs (one subfolder per person):
// same-person and different-person similarity percentiles, and what each strictness would accept
// and refuse, so that anyone can check the model's thresholds on their own photographs.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/faces/FaceRecognizer.h"
#include "QuorvaleUnlockCore/faces/MatchThresholds.h"

namespace quorvale::EmbedderCalibration {

struct Embedded {
  std::string person;
  std::filesystem::path photo;
  std::vector<float> embedding;
};

struct Skipped {
  std::filesystem::path photo;
  std::string reason;
};

struct Collection {
  std::vector<Embedded> embedded;
  std::vector<Skipped> skipped;
};

// Every picture file (.jpg, .jpeg, .png) in each immediate subfolder of `root`, in name order, through
// the recognizer (its largest face, aligned and embedded), at most `perPerson` files of each. Unreadable
// pictures (links, oversized files and pictures included) and pictures without a usable face are skipped
// with their reason. A root that isn't a folder gives a sentence.
std::expected<Collection, std::string> collect(const std::filesystem::path& root, const FaceRecognizer& recognizer,
                                               std::size_t perPerson = SIZE_MAX);

struct StrictnessRates {
  MatchStrictness strictness = MatchStrictness::standard;
  float threshold = 0;            // as the matcher uses it (clamped to the model's range)
  std::size_t falseAccepts = 0;   // different-person pairs at or above the threshold
  std::size_t falseRefusals = 0;  // same-person pairs below it
  std::size_t differentPairs = 0;
  std::size_t samePairs = 0;
  double falseAcceptRate() const { return differentPairs ? double(falseAccepts) / double(differentPairs) : 0; }
  double falseRefusalRate() const { return samePairs ? double(falseRefusals) / double(samePairs) : 0; }
};

struct Report {
  std::size_t people = 0;
  std::size_t photos = 0;
  std::vector<float> same;             // cosine of every same-person pair, ascending
  std::vector<float> different;        // of every different-person pair, ascending
  std::vector<StrictnessRates> rates;  // in the strictnesses' order
};

// Every pair of embeddings scored by cosine and counted against the model's thresholds.
Report measure(const std::vector<Embedded>& embedded, const MatchThresholds& thresholds);

// The value below which the fraction `p` (0…1) of the ascending values lies, interpolating between
// neighbours; 0 for no values.
float percentile(const std::vector<float>& ascending, double p);

// The report as the tool prints it.
std::string format(const Report& report, const std::string& modelIdentifier);

}  // namespace quorvale::EmbedderCalibration
