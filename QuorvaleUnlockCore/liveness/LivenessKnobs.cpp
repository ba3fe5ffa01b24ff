#include "QuorvaleUnlockCore/liveness/LivenessKnobs.h"

#include <fmt/format.h>

#include <array>

namespace quorvale::LivenessKnobs {

namespace {

constexpr std::array kAll{
    liveThreshold,
    liveMinimumFrames,
    liveFrameFloor,
    moderateThreshold,
    spoofThreshold,
    spoofMinimumFrames,
    averagedFrames,
    averagedSpan,
    flatCropContrast,
    exposedCropContrast,
    exposedCropBrightness,
    flatMeshCrop,
    exposedMeshContrast,
    exposedMeshBrightness,
    planarLevel,
    planarFrames,
    moireLevel,
    moireFrames,
    glossLevel,
    glossFrames,
    deviceLevel,
    deviceFrames,
    moirePeakFloor,
    moirePeakSpan,
    glarePixelLuma,
    glarePixelChroma,
    glareShareFloor,
    glareShareSpan,
    glareClusterFloor,
    glareCropFrom,
    glareCropSpan,
    headTurnFrames,
    minimumYawSpan,
    headTurnPairs,
    headTurnParallax,
    trackedMotionGate,
    trackedStillMotion,
    trackedStillSpan,
    trackedPlanarResidual,
    trackedDepthResidual,
    depthResidual,
    headAdvantage,
    headPairs,
    shortestGap,
    minimumPoints,
    changeSpan,
    changeFrames,
    slowWindowFrames,
    minimumChange,
    minimumMouthChange,
    changeOverNoise,
    clearChange,
    changeSlot,
    steadyingReach,
    steadyAllSpacing,
    heldFrames,
    minimumHeldLips,
    minimumHeldJaw,
    chinPixelDrop,
    chinPoints,
    chinContrast,
    chinMatch,
    chinRival,
    chinReach,
    chinClearOfLip,
    chinBelow,
    chinRivalApart,
    lipsPixels,
    clearLipsPixels,
    browPixels,
    browReach,
    eyePixels,
    eyeReach,
    lipsReach,
    lipsMargin,
    stirMotion,
    clearStirMotion,
    shapeRecency,
    chinProfileStart,
    chinProfileEnd,
    profileStep,
    chinProfileHalfWidth,
    chinProfileColumns,
    browAlong,
    browProfileAbove,
    browProfileBelow,
    browProfileHalfWidth,
    browPartFromAbove,
    browPartToAbove,
    eyePartHalf,
    lidPartHalf,
    pickStandOut,
    pickScaledAcross,
    pickReach,
};

}  // namespace

std::span<const LivenessKnob> all() { return kAll; }

std::string markdown() {
  std::string out = "| knob | value | unit | measured on |\n|---|---|---|---|\n";
  for (const auto& k : kAll) out += fmt::format("| `{}` | {} | {} | {} |\n", k.name, k.value, k.unit, k.measuredOn);
  return out;
}

}  // namespace quorvale::LivenessKnobs
