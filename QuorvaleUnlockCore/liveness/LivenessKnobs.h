#pragma once
// Every constant of the liveness rule in one table: its name, value, unit and what it was measured on.
// The tunings take their defaults from here; docs/liveness.md prints the table (a test keeps them equal).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvale {

struct LivenessKnob {
  std::string_view name;
  double value = 0;
  std::string_view unit;
  std::string_view measuredOn;

  constexpr float asFloat() const { return static_cast<float>(value); }
  constexpr std::int64_t asCount() const { return static_cast<std::int64_t>(value); }
};

namespace LivenessKnobs {

// The real-face pair (texture).
inline constexpr LivenessKnob liveThreshold{"texture.live", 0.89, "real-face mean",
                                            "live clips as recorded: 0.89 and more; held still, steady"};
inline constexpr LivenessKnob liveMinimumFrames{"texture.liveScores", 4, "scores", "the pair's first second"};
inline constexpr LivenessKnob liveFrameFloor{"texture.liveFloor", 0.5, "real-face score",
                                             "one low score keeps a face from high texture"};
inline constexpr LivenessKnob moderateThreshold{"texture.moderate", 0.4, "real-face mean",
                                                "live clips in soft or dim light read about 0.5; prints under 0.15"};
inline constexpr LivenessKnob spoofThreshold{"texture.spoof", 0.15, "real-face mean",
                                             "grain of 2 brings a live face to 0.35; only a confident denial"};
inline constexpr LivenessKnob spoofMinimumFrames{"texture.spoofScores", 6, "scores", "six scores before a denial"};
inline constexpr LivenessKnob averagedFrames{"texture.averaged", 8, "scores", "the newest scores in the mean"};
inline constexpr LivenessKnob averagedSpan{"texture.averagedSpan", 1.0, "s",
                                           "a fast camera's brief dip is averaged as a slow one's"};
// The pair's crops: what lies outside what its networks were trained on.
inline constexpr LivenessKnob flatCropContrast{"crop.flat", 16, "grey levels (the face's spread in a crop)",
                                               "tuning people's faces 23 and more; in soft light 5-12"};
inline constexpr LivenessKnob exposedCropContrast{"crop.contrast", 23, "grey levels (the face's spread in a crop)",
                                                  "tuning people's flattest faces (5th percentile)"};
inline constexpr LivenessKnob exposedCropBrightness{"crop.brightness", 120, "grey level (the face's mean in a crop)",
                                                    "tuning people's faces: medians 74-130"};
// The mesh's crop: the same for its own training, which saw faces in good light.
inline constexpr LivenessKnob flatMeshCrop{
    "mesh.flat", 12, "grey levels (the deviation over the mesh crop's middle half)",
    "the tuning people's crops: 18 and more as recorded, with grain, at 640×480 and close up (10th percentile); "
    "4.6-10.9 in soft light (10th-90th)"};
inline constexpr LivenessKnob exposedMeshContrast{"mesh.contrast", 18, "grey levels (the same deviation)",
                                                  "the flattest of those in good light (live-d12, 10th percentile)"};
inline constexpr LivenessKnob exposedMeshBrightness{"mesh.brightness", 120, "grey level (the same part's mean)",
                                                    "the tuning people in good light: medians 85-142"};
// The cues that deny.
inline constexpr LivenessKnob planarLevel{"planar.level", 0.5, "reading", "the planar cue's verdict"};
inline constexpr LivenessKnob planarFrames{"planar.analyses", 2, "analyses",
                                           "motion and shape are each read in this many analyses"};
inline constexpr LivenessKnob moireLevel{"moire.level", 0.5, "reading", "a screen's pixel pattern"};
inline constexpr LivenessKnob moireFrames{"moire.analyses", 3, "analyses", "screens in the attack table"};
inline constexpr LivenessKnob glossLevel{"glare.level", 0.08, "reading",
                                         "live skin up to 0.05, a phone's glass 0.13, a real screen 0.27"};
inline constexpr LivenessKnob glossFrames{"glare.analyses", 3, "analyses", "screens in the attack table"};
inline constexpr LivenessKnob deviceLevel{"device.level", 0.15, "of the face inside a frame",
                                          "screens with their frame partly in view"};
inline constexpr LivenessKnob deviceFrames{"device.analyses", 3, "analyses", "screens in the attack table"};
// How the moire and glare cues turn what they measure into a reading from 0 to 1.
inline constexpr LivenessKnob moirePeakFloor{"moire.peakFloor", 6, "peak contrast of the crop's spectrum",
                                             "the peak that reads 0"};
inline constexpr LivenessKnob moirePeakSpan{"moire.peakSpan", 12, "peak contrast",
                                            "from 0 to 1 over this much more: moire.level sits at a peak of 12"};
inline constexpr LivenessKnob glarePixelLuma{"glare.pixelLuma", 235, "grey level (luma)",
                                             "a specular pixel is at least this bright"};
inline constexpr LivenessKnob glarePixelChroma{"glare.pixelChroma", 10, "levels of Cb and Cr from grey",
                                               "and at most this far from white"};
inline constexpr LivenessKnob glareShareFloor{"glare.shareFloor", 0.01, "specular pixels over the crop's",
                                              "the share that reads 0"};
inline constexpr LivenessKnob glareShareSpan{"glare.shareSpan", 0.07, "specular pixels over the crop's",
                                             "from 0 to full over this much more"};
inline constexpr LivenessKnob glareClusterFloor{
    "glare.clusterFloor", 0.3, "the fullest of 8 × 8 cells' specular pixels over all",
    "spread shine (under this) weighs 0.3 of the share, one patch (a sheet of glass) up to all of it"};
inline constexpr LivenessKnob glareCropFrom{"glare.cropFrom", 50, "pixels (the crop's width)",
                                            "a narrower crop is not read"};
inline constexpr LivenessKnob glareCropSpan{"glare.cropSpan", 80, "pixels (the crop's width)",
                                            "the reading's confidence grows to full over this much more"};
// Strict mode's head turn.
inline constexpr LivenessKnob headTurnFrames{"turn.analyses", 2, "analyses",
                                             "a head's depth preferred over every sheet, not one analysis"};
inline constexpr LivenessKnob minimumYawSpan{"turn.yawSpan", 10, "degrees", "the mesh's yaw over the window"};
inline constexpr LivenessKnob headTurnPairs{
    "turn.headPairs", 1, "pairs", "with the planar cue's depth; folded prints turned: no pair preferred the head"};
inline constexpr LivenessKnob headTurnParallax{
    "turn.parallax", 0.8, "score",
    "without followed points: the landmarks' parallax over the turn that counts as a head"};
// The motion of followed points.
inline constexpr LivenessKnob trackedMotionGate{"motion.gate", 0.03, "face widths between a pair's frames",
                                                "enough motion for a head's depth to show"};
inline constexpr LivenessKnob trackedStillMotion{"motion.still", 0.015, "face widths between a pair's frames",
                                                 "a hand-held picture drifts that much in a second"};
inline constexpr LivenessKnob trackedStillSpan{"motion.stillSpan", 1.1, "s", "the longest pair's reach"};
inline constexpr LivenessKnob trackedPlanarResidual{"motion.planarResidual", 0.0025,
                                                    "face widths (median homography miss)",
                                                    "prints moved in every way on the fixtures"};
inline constexpr LivenessKnob trackedDepthResidual{"motion.depthResidual", 0.003,
                                                   "face widths (median homography miss)",
                                                   "live clips turning; folded prints reach it too"};
// A head's depth in the followed points.
inline constexpr LivenessKnob depthResidual{"depth.residual", 0.003, "face widths (median homography miss)",
                                            "less is a plane, or motion too small to show one"};
inline constexpr LivenessKnob headAdvantage{
    "depth.headAdvantage", 0.8, "of the best sheet's miss",
    "the head's fit holding that sheet's bend: moving prints' pairs 1.7 % under it (no analysis), live pairs 13 %"};
inline constexpr LivenessKnob headPairs{"depth.headPairs", 2, "pairs",
                                        "a print folded and turned: one fitted pair preferred the head"};
inline constexpr LivenessKnob shortestGap{"depth.shortestGap", 0.3, "s", "pairs 0.2 s apart serve a fast turn"};
inline constexpr LivenessKnob minimumPoints{"depth.points", 12, "points", "followed points on the upper face"};
// A change of shape.
inline constexpr LivenessKnob changeSpan{"change.span", 1.0, "s", "a blink or a word lasts less"};
inline constexpr LivenessKnob changeFrames{"change.meshes", 4, "meshes", "the fewest meshes a change is read from"};
inline constexpr LivenessKnob slowWindowFrames{"change.slowMeshes", 5, "meshes",
                                               "a word in view for two analyses at three a second"};
inline constexpr LivenessKnob minimumChange{"change.minimum", 0.04, "eye-corner distances",
                                            "prints 0.01-0.015 (eyes, brows); live blinks 0.04-0.08"};
inline constexpr LivenessKnob minimumMouthChange{"change.mouth", 0.06, "eye-corner distances",
                                                 "a print's mesh chin moves 0.04-0.05; speaking 0.07-0.3"};
inline constexpr LivenessKnob changeOverNoise{"change.overJitter", 4, "times the rigid points' jitter",
                                              "prints' jitter 0.001-0.012, live 0.002-0.02"};
inline constexpr LivenessKnob clearChange{
    "change.clear", 0.06, "eye-corner distances",
    "counts in one analysis: every attack change read once was 0.040-0.048 (held-out faces); live blinks 0.05-0.08"};
inline constexpr LivenessKnob changeSlot{
    "change.slot", 0.1, "s",
    "brows and mouth as one mean a tenth: a flexing print's mesh mouth spanned 0.06 over 30 frames, not over 10"};
inline constexpr LivenessKnob steadyingReach{
    "change.steadyingReach", 1.5, "slots",
    "ten a second: neighbours a slot apart steadied, a picked frame's 0.13-0.17 s gap not (steadying it cost 0.1 s "
    "of median)"};
inline constexpr LivenessKnob steadyAllSpacing{
    "change.steadyAll", 1.2, "slots (the brows' readings' median spacing)",
    "ten a second reads 1; seven and a half 1.33, its picked gaps up to 0.23 s, where the pool's folds passed on one "
    "reading's brows"};
inline constexpr LivenessKnob heldFrames{"change.heldSlots", 2, "slots", "a level held, not a flicker"};
inline constexpr LivenessKnob minimumHeldLips{"change.heldLips", 0.12, "eye-corner distances",
                                              "prints' held lips up to 0.113"};
inline constexpr LivenessKnob minimumHeldJaw{"change.heldJaw", 0.04, "eye-corner distances",
                                             "prints' held jaw up to 0.036"};
inline constexpr LivenessKnob chinPixelDrop{
    "change.chinPixels", 0.02, "eye-corner distances",
    "the chin's followed points or outline: a printed chin stays, a live mouth drops it (outline 0.03-0.34 at the "
    "5th-95th percentile of live readings)"};
inline constexpr LivenessKnob chinPoints{"change.chinPoints", 2, "points", "followed points on the chin"};
inline constexpr LivenessKnob chinContrast{
    "change.chinContrast", 6, "grey levels (steepest rise over 0.025 eye-corner distances down the chin)",
    "mouth-hole prints' chins 6.5-44 (one behind a shoulder 2-2.8); live chins 14-24, in soft light 2.7-5.4"};
inline constexpr LivenessKnob chinMatch{"change.chinMatch", 0.8, "correlation of the chin's slopes",
                                        "printed chins 0.91 and more in nine of ten frames"};
inline constexpr LivenessKnob chinRival{
    "change.chinRival", 0.05, "correlation under the best match",
    "a folded print turned (tuning face): against one end of the look a third of the frames matched 0.05-0.075 up "
    "the face, by 0.83-0.91, beside matches in place; the seven people's live looks lose nothing"};
inline constexpr LivenessKnob chinReach{"change.chinReach", 0.3, "eye-corner distances",
                                        "the farthest a chin's outline is looked for from where it was: a mouth "
                                        "opened wide"};
inline constexpr LivenessKnob chinClearOfLip{
    "change.chinClearOfLip", 0.25, "eye-corner distances below the lower lip",
    "where the outline is read from: a hole cut round a printed mouth reaches about 0.1 below the lip, and a live "
    "lip moves inside it"};
inline constexpr LivenessKnob chinBelow{"change.chinBelow", 0.2, "eye-corner distances below the mesh's chin",
                                        "where the outline is read to"};
inline constexpr LivenessKnob chinRivalApart{"change.chinRivalApart", 3,
                                             "profile samples (0.0125 eye-corner distances)",
                                             "a rival peak lies this far from the best: the best peak's own "
                                             "shoulders are nearer"};
inline constexpr LivenessKnob lipsPixels{
    "change.lipsPixels", 0.06, "one minus the correlation of the lips' slopes (span)",
    "pool prints folded, curved or bent that the mesh read speaking 0.023-0.044 (one cut-out 0.076); live mouths "
    "that confirmed 0.086 and more, 0.17-0.2 at the 5th percentile (seven people, 10 and 30 fps)"};
inline constexpr LivenessKnob clearLipsPixels{
    "change.clearLipsPixels", 0.15, "one minus the correlation of the lips' slopes (span)",
    "a mouth a stir does not make: live mouths confirmed with a moderate texture 0.154 and more at 5-30 fps but one "
    "at 0.107 (and three unread); the sheets that passed on a turn's stir with a moderate texture 0.064-0.107"};
inline constexpr LivenessKnob browPixels{
    "change.browPixels", 0.02, "eye-corner distances (the brows' picture against the eyes')",
    "the pool's folds that passed on the mesh's brows 0.007-0.014; of the live looks confirmed on the mesh's "
    "brows at 10 fps, 100 of 139 read 0.02-0.13, and the 32 under it were confirmed later on another sign"};
inline constexpr LivenessKnob browReach{"change.browReach", 0.12, "eye-corner distances",
                                        "the farthest the brows' and the eyes' pictures are looked for from where "
                                        "they were: brows raised high"};
inline constexpr LivenessKnob eyePixels{
    "change.eyePixels", 0.05, "one minus the correlation of the eyes' slopes (the lesser side)",
    "pool and reserve prints bent or folded and cut-outs that passed on the mesh's lids 0.001-0.026; live blinks "
    "0.17 and more at 5 fps, 0.09 and more at 30 but on a head turning fast, the still man's shallow ones 0.051-0.06 "
    "at 10"};
inline constexpr LivenessKnob eyeReach{"change.eyeReach", 0.06, "eye-corner distances",
                                       "the farthest the open eye's picture is looked for in the closing frame"};
inline constexpr LivenessKnob lipsReach{"change.lipsReach", 0.1, "eye-corner distances",
                                        "the farthest the lips' picture is looked for from where it was"};
inline constexpr LivenessKnob lipsMargin{"change.lipsMargin", 0.15, "eye-corner distances",
                                         "above the upper lip and below the lower one: the lips' whole edges"};
inline constexpr LivenessKnob stirMotion{"evidence.stir", 0.004, "face widths between a pair's frames",
                                         "motionless pictures up to 0.0015 (0.0039 with grain of 9); live looks lose "
                                         "nothing up to 0.0055"};
inline constexpr LivenessKnob clearStirMotion{
    "evidence.clearStir", 0.008, "face widths between a pair's frames",
    "with a moderate texture a change under change.clear counts only past this: stands in the attack table tremble "
    "up to 0.007, the tuning faces' prints that passed with a moderate texture moved 0.0039-0.0058; tuning "
    "people's live looks with a moderate texture and such a change moved 0.03 and more"};
inline constexpr LivenessKnob shapeRecency{"evidence.recency", 2.0, "s",
                                           "shape counts only while this recent: one event never unlocks later"};

// Where the profiles of grey levels lie on the face (`HeadShape::chinProfile`, `browProfiles`): fixed
// geometry in eye-corner distances, placed by hand around the parts each reading looks for, never tuned.
inline constexpr LivenessKnob chinProfileStart{"profile.chinFrom", 0.45, "eye-corner distances below the eyes' middle",
                                               "where the profile through the mesh's chin starts: the lips and the "
                                               "chin's outline are read from it"};
inline constexpr LivenessKnob chinProfileEnd{"profile.chinTo", 2.05, "eye-corner distances below the eyes' middle",
                                             "where it ends, past the chin"};
inline constexpr LivenessKnob profileStep{"profile.step", 0.0125, "eye-corner distances",
                                          "one sample of every profile, the chin's and the brows'"};
inline constexpr LivenessKnob chinProfileHalfWidth{
    "profile.chinHalfWidth", 0.12, "eye-corner distances either side of the mesh's chin",
    "what one sample averages across: the outline's curve stays sharp enough, the skin's grain averages out"};
inline constexpr LivenessKnob chinProfileColumns{"profile.chinColumns", 9, "samples",
                                                 "across that width, averaged into one sample"};
inline constexpr LivenessKnob browAlong{"profile.browAlong", 0.35,
                                        "eye-corner distances either side of the eyes' middle",
                                        "each eye's middle, placed by the outer corners alone"};
inline constexpr LivenessKnob browProfileAbove{"profile.browFrom", 0.6, "eye-corner distances above the eye line",
                                               "where the profile over each eye starts, above the brow"};
inline constexpr LivenessKnob browProfileBelow{"profile.browTo", 0.15, "eye-corner distances below the eye line",
                                               "where it ends, below the eye"};
inline constexpr LivenessKnob browProfileHalfWidth{"profile.browHalfWidth", 0.08, "eye-corner distances",
                                                   "what one sample of it averages across"};
inline constexpr LivenessKnob browPartFromAbove{"profile.browPartFrom", 0.5, "eye-corner distances above the eye line",
                                                "the brow's part of that profile, matched in other frames"};
inline constexpr LivenessKnob browPartToAbove{"profile.browPartTo", 0.14, "eye-corner distances above the eye line",
                                              "its lower end, clear of the eye's part"};
inline constexpr LivenessKnob eyePartHalf{"profile.eyePart", 0.12, "eye-corner distances either side of the eye line",
                                          "the eye's part, against which the brow's shift is read"};
inline constexpr LivenessKnob lidPartHalf{"profile.lidPart", 0.09, "eye-corner distances either side of the eye line",
                                          "the lids and what they cover, narrow enough to be looked for "
                                          "change.eyeReach either way in the profile"};

// Which passed-over frame a slow machine analyses (`FramePicker`): a blink's rather than the newest.
inline constexpr LivenessKnob pickStandOut{
    "pick.standOut", 0.05, "one minus correlation, over the candidates' closest eyes",
    "live-d9 at five a second (as recorded, soft light, grain 4): 21 % of analyses took an older frame, whose eyes "
    "stood open 0.078 of the eye-corner distance at the median (0.054 or less in a quarter: a blink) against 0.091"};
inline constexpr LivenessKnob pickScaledAcross{
    "pick.across", 48, "pixels (the eye-corner distance compared at, shrunk by a whole factor)",
    "a lid's edge still two pixels wide; six frames glanced at in 0.35-0.6 ms (BM_PickAmongPassedFrames)"};
inline constexpr LivenessKnob pickReach{"pick.reach", 0.08, "eye-corner distances",
                                        "a still head drifts less between two analyses at five a second"};

std::span<const LivenessKnob> all();
// The table as docs/liveness.md prints it: a Markdown table, one row per knob.
std::string markdown();

}  // namespace LivenessKnobs

}  // namespace quorvale
