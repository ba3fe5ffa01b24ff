#include "QuorvaleUnlockCore/faces/GroupFairness.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "QuorvaleUnlockCore/faces/FaceMatcher.h"

namespace quorvale::GroupFairness {

namespace {

constexpr float kUnusable = -2;

// How many of `total` a rate of `target` allows; a hair of slack so 0.1 % of 1000 allows one.
std::size_t allowed(double target, std::size_t total) {
  if (!(target > 0)) return 0;
  return std::size_t(std::floor(target * double(total) + 1e-9));
}

std::string percent(std::size_t count, std::size_t total) {
  return total ? fmt::format("{} ({:.2f} %)", count, 100.0 * double(count) / double(total)) : "-";
}

}  // namespace

float matcherScore(const std::vector<float>& probe, const FaceIdentity& face, const std::string& modelIdentifier) {
  const auto scored = FaceMatcher::score(probe, {face}, modelIdentifier);
  if (scored.empty()) return kUnusable;
  return std::min(scored.front().templateSimilarity, scored.front().bestSampleSimilarity);
}

std::vector<GroupScores> score(const std::vector<Photo>& photos, std::size_t saved,
                               const std::string& modelIdentifier) {
  std::map<std::string, std::map<std::string, std::vector<const std::vector<float>*>>> byGroup;
  for (const auto& photo : photos) byGroup[photo.group][photo.person].push_back(&photo.embedding);

  std::vector<GroupScores> out;
  for (const auto& [group, people] : byGroup) {
    struct Person {
      FaceIdentity face;
      std::vector<const std::vector<float>*> probes;
    };
    std::vector<Person> enrolled;
    for (const auto& [name, embeddings] : people) {
      if (embeddings.size() <= saved) continue;
      Person p;
      p.face.name = name;
      p.face.modelIdentifier = modelIdentifier;
      p.face.dimension = std::int64_t(embeddings.front()->size());
      for (std::size_t i = 0; i < saved; ++i) p.face.samples.push_back(FaceSample{*embeddings[i], {}, 0, {}});
      p.probes.assign(embeddings.begin() + std::ptrdiff_t(saved), embeddings.end());
      enrolled.push_back(std::move(p));
    }
    GroupScores g;
    g.group = group;
    g.people = enrolled.size();
    for (std::size_t i = 0; i < enrolled.size(); ++i)
      for (const auto* probe : enrolled[i].probes)
        for (std::size_t j = 0; j < enrolled.size(); ++j)
          (i == j ? g.genuine : g.strangers).push_back(matcherScore(*probe, enrolled[j].face, modelIdentifier));
    std::sort(g.genuine.begin(), g.genuine.end());
    std::sort(g.strangers.begin(), g.strangers.end());
    out.push_back(std::move(g));
  }
  return out;
}

std::vector<GroupRates> ratesAt(const std::vector<GroupScores>& groups, float threshold) {
  std::vector<GroupRates> out;
  for (const auto& g : groups) {
    GroupRates r;
    r.group = g.group;
    r.people = g.people;
    r.genuine = g.genuine.size();
    r.strangers = g.strangers.size();
    r.falseRefusals = std::size_t(std::lower_bound(g.genuine.begin(), g.genuine.end(), threshold) - g.genuine.begin());
    r.falseAccepts =
        std::size_t(g.strangers.end() - std::lower_bound(g.strangers.begin(), g.strangers.end(), threshold));
    out.push_back(std::move(r));
  }
  return out;
}

GroupRates pooled(const std::vector<GroupRates>& rates, const std::string& name) {
  GroupRates sum;
  sum.group = name;
  for (const auto& r : rates) {
    sum.people += r.people;
    sum.genuine += r.genuine;
    sum.falseRefusals += r.falseRefusals;
    sum.strangers += r.strangers;
    sum.falseAccepts += r.falseAccepts;
  }
  return sum;
}

std::optional<std::size_t> worstGroup(const std::vector<GroupRates>& rates) {
  std::optional<std::size_t> worst;
  for (std::size_t i = 0; i < rates.size(); ++i) {
    if (!rates[i].strangers) continue;
    if (!worst || rates[i].falseAcceptRate() > rates[*worst].falseAcceptRate()) worst = i;
  }
  return worst;
}

std::optional<float> thresholdForWorstGroup(const std::vector<GroupScores>& groups, double target) {
  std::optional<float> lowest;
  for (const auto& g : groups) {
    const std::size_t n = g.strangers.size();
    if (!n) continue;
    const std::size_t k = allowed(target, n);
    // Accepting at or above: just above the (k+1)-th highest stranger lets exactly k through.
    const float bound = k >= n ? -1.0F : std::nextafter(g.strangers[n - 1 - k], 2.0F);
    lowest = std::max(lowest.value_or(-1.0F), bound);
  }
  return lowest;
}

std::optional<float> thresholdForRefusals(const std::vector<GroupScores>& groups, double target) {
  std::vector<float> genuine;
  for (const auto& g : groups) genuine.insert(genuine.end(), g.genuine.begin(), g.genuine.end());
  if (genuine.empty()) return std::nullopt;
  std::sort(genuine.begin(), genuine.end());
  const std::size_t k = allowed(target, genuine.size());
  // Refusing below: at the (k+1)-th lowest genuine score at most k lie below.
  return k >= genuine.size() ? 1.0F : genuine[k];
}

Report measure(const std::vector<GroupScores>& groups, const std::string& modelIdentifier, std::size_t saved,
               const MatchThresholds& thresholds, double acceptTarget, double refuseTarget) {
  Report report;
  report.modelIdentifier = modelIdentifier;
  report.saved = saved;
  const auto row = [&](std::string label, float threshold) {
    Row r;
    r.label = std::move(label);
    r.threshold = threshold;
    r.groups = ratesAt(groups, threshold);
    r.everyone = pooled(r.groups, "everyone");
    r.worst = worstGroup(r.groups);
    report.rows.push_back(std::move(r));
  };
  for (MatchStrictness s : MatchStrictnesses::allCases)
    row(std::string(rawValue(s)), thresholds.clamped(thresholds.threshold(s)));
  report.worstGroupThreshold = thresholdForWorstGroup(groups, acceptTarget);
  if (report.worstGroupThreshold)
    row(fmt::format("every group's false accepts at most {:g} %", 100 * acceptTarget), *report.worstGroupThreshold);
  report.refusalsThreshold = thresholdForRefusals(groups, refuseTarget);
  if (report.refusalsThreshold)
    row(fmt::format("everyone's false refusals at most {:g} %", 100 * refuseTarget), *report.refusalsThreshold);
  return report;
}

std::string format(const Report& report) {
  std::string out = fmt::format(
      "{}: {} photos saved per person, the rest compared with their own face and with "
      "every other face of their group\n",
      report.modelIdentifier, report.saved);
  for (const auto& row : report.rows) {
    out += fmt::format("\n{} (threshold {:.4f})\n\n", row.label, row.threshold);
    out += "| group | people | own-face comparisons | false refusals | stranger comparisons | false accepts |\n";
    out += "|---|---:|---:|---:|---:|---:|\n";
    std::vector<const GroupRates*> lines;
    for (const auto& g : row.groups) lines.push_back(&g);
    lines.push_back(&row.everyone);
    for (const auto* g : lines)
      out += fmt::format("| {} | {} | {} | {} | {} | {} |\n", g->group, g->people, g->genuine,
                         percent(g->falseRefusals, g->genuine), g->strangers, percent(g->falseAccepts, g->strangers));
    if (row.worst) {
      const auto& w = row.groups[*row.worst];
      out += fmt::format("\nworst group: {}, {} of {} strangers accepted ({:.2f} %)\n", w.group, w.falseAccepts,
                         w.strangers, 100 * w.falseAcceptRate());
    }
  }
  return out;
}

}  // namespace quorvale::GroupFairness
