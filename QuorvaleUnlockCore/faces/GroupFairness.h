#pragma once
// How a descriptor treats each group of people: every person's first photographs are saved as one face,
// the rest are shown to that face and, as strangers of the owner's own group, to every other face of it.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/faces/FaceIdentity.h"
#include "QuorvaleUnlockCore/faces/MatchThresholds.h"

namespace quorvale::GroupFairness {

struct Photo {
  std::string group;
  std::string person;
  std::vector<float> embedding;
};

// One group's comparisons, each the matcher's score: the lower of the template and best-sample
// similarities, since both must reach the threshold (an unusable embedding scores -2, below any).
struct GroupScores {
  std::string group;
  std::size_t people = 0;
  std::vector<float> genuine;    // each probe against its own face, ascending
  std::vector<float> strangers;  // each probe against every other face of its group, ascending

  friend bool operator==(const GroupScores&, const GroupScores&) = default;
};

// The matcher's score of one embedding against one saved face: it matches at any threshold at or below.
float matcherScore(const std::vector<float>& probe, const FaceIdentity& face, const std::string& modelIdentifier);

// The first `saved` photos of each person, in the given order, make their face; the rest probe. People
// with no photo left to probe are left out. Groups in name order.
std::vector<GroupScores> score(const std::vector<Photo>& photos, std::size_t saved, const std::string& modelIdentifier);

struct GroupRates {
  std::string group;
  std::size_t people = 0;
  std::size_t genuine = 0;
  std::size_t falseRefusals = 0;
  std::size_t strangers = 0;
  std::size_t falseAccepts = 0;

  double falseRefusalRate() const { return genuine ? double(falseRefusals) / double(genuine) : 0; }
  double falseAcceptRate() const { return strangers ? double(falseAccepts) / double(strangers) : 0; }
  friend bool operator==(const GroupRates&, const GroupRates&) = default;
};

// What the matcher does at `threshold` (accepting at or above it), group by group.
std::vector<GroupRates> ratesAt(const std::vector<GroupScores>& groups, float threshold);
// The groups' counts added up, named `name`.
GroupRates pooled(const std::vector<GroupRates>& rates, const std::string& name);
// The index of the group with the highest false-accept rate (the first of equals); none without strangers.
std::optional<std::size_t> worstGroup(const std::vector<GroupRates>& rates);

// The lowest threshold at which no group accepts more than the fraction `target` of its strangers;
// none when no group has strangers.
std::optional<float> thresholdForWorstGroup(const std::vector<GroupScores>& groups, double target);
// The highest threshold at which the groups together refuse at most the fraction `target` of their
// genuine comparisons; none when there are none.
std::optional<float> thresholdForRefusals(const std::vector<GroupScores>& groups, double target);

struct Row {
  std::string label;  // the strictness, or the target that chose the threshold
  float threshold = 0;
  std::vector<GroupRates> groups;
  GroupRates everyone;
  std::optional<std::size_t> worst;
};

struct Report {
  std::string modelIdentifier;
  std::size_t saved = 0;
  std::vector<Row> rows;  // the strictnesses (clamped as the matcher clamps them), then each target's
  std::optional<float> worstGroupThreshold;
  std::optional<float> refusalsThreshold;
};

// Every strictness of the model, the lowest threshold holding every group's false accepts at or
// below `acceptTarget` and the highest holding everyone's false refusals at or below `refuseTarget`.
Report measure(const std::vector<GroupScores>& groups, const std::string& modelIdentifier, std::size_t saved,
               const MatchThresholds& thresholds, double acceptTarget, double refuseTarget);

// The report as the tool prints it: a Markdown table per row.
std::string format(const Report& report);

}  // namespace quorvale::GroupFairness
