#include "QuorvaleUnlockCore/liveness/LivenessDecision.h"

#include <benchmark/benchmark.h>

namespace {

void BM_LivenessDecisionPrompt(benchmark::State& state) {
  const auto decision = quorvale::LivenessDecision::waiting(quorvale::LivenessNeeds::headTurn());
  for (auto _ : state) benchmark::DoNotOptimize(decision.prompt());
}
BENCHMARK(BM_LivenessDecisionPrompt);

}  // namespace
