#include <benchmark/benchmark.h>

#include "QuorvaleUnlockCore/unlock/UnlockMachine.h"

namespace {

using quorvale::LivenessDecision;
using quorvale::LivenessNeeds;
using quorvale::MatchedFace;
using quorvale::ScanObservation;
using quorvale::UnlockMachine;
using quorvale::UnlockSnapshot;
using quorvale::UnlockTrigger;

UnlockSnapshot readyAt(quorvale::TimePoint now) {
  UnlockSnapshot s;
  s.now = now;
  s.isLocked = true;
  s.isEnabled = true;
  s.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
  s.scanDuration = 5.0;
  s.vaultUnlocked = true;
  s.passwordSaved = true;
  s.hasFace = true;
  s.accessibilityTrusted = true;
  s.spaceKeyAccess = true;
  return s;
}

// A machine in the middle of a look (look 1, deadline at 15 s).
UnlockMachine scanningMachine() {
  UnlockMachine machine({}, {UnlockTrigger::onReturn});
  machine.handle(UnlockMachine::Event::lock(quorvale::LockEvent::screenLocked), readyAt(0));
  machine.handle(UnlockMachine::Event::activity({10, 5}), readyAt(10));
  return machine;
}

// One step for a frame that keeps the look running, as happens for most frames of a look.
void BM_FrameStep(benchmark::State& state, ScanObservation observation) {
  UnlockMachine machine = scanningMachine();
  const UnlockMachine::Event frame = UnlockMachine::Event::frame(1, std::move(observation));
  const UnlockSnapshot snapshot = readyAt(11);
  for (auto _ : state) {
    auto effects = machine.handle(frame, snapshot);
    benchmark::DoNotOptimize(effects);
  }
  if (!machine.isScanning()) state.SkipWithError("the frame ended the look");
}

const MatchedFace kOwner{quorvale::Uuid{}, "Ada", 0.8F};

BENCHMARK_CAPTURE(BM_FrameStep, noFace, ScanObservation::noFace());
BENCHMARK_CAPTURE(BM_FrameStep, matchedWaiting, ScanObservation::face(kOwner, LivenessDecision::initial()));
BENCHMARK_CAPTURE(BM_FrameStep, matchedHeadTurn,
                  ScanObservation::face(kOwner, LivenessDecision::waiting(LivenessNeeds::headTurn())));

}  // namespace
