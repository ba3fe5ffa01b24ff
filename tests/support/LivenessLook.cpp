#include "tests/support/LivenessLook.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <utility>

#include "QuorvaleUnlockCore/liveness/MiniFASNet.h"
#include "QuorvaleUnlockCore/scan/FaceScan.h"
#include "QuorvaleUnlockCore/scan/FramePicker.h"
#include "QuorvaleUnlockCore/unlock/FaceModels.h"
#include "tests/support/ModelTestSupport.h"

namespace quorvale::test {

namespace {

const char* nameOf(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::none:
      return "none";
    case ChangeKind::eyes:
      return "eyes";
    case ChangeKind::brows:
      return "brows";
    case ChangeKind::mouth:
      return "mouth";
    case ChangeKind::heldMouth:
      return "held mouth";
  }
  return "none";
}

}  // namespace

std::optional<LookModels> LookModels::load(std::string* why) {
  if (!modelFilesPresent()) {
    if (why) *why = "the face model files (scripts/bootstrap installs them)";
    return std::nullopt;
  }
  auto recognition = FaceModels::loadRecognition(buildModelFolder());
  if (!recognition) {
    if (why) *why = recognition.error().message();
    return std::nullopt;
  }
  auto antiSpoof = FaceModels::loadAntiSpoof(buildModelFolder());
  if (!antiSpoof) {
    if (why) *why = antiSpoof.error().message();
    return std::nullopt;
  }
  return LookModels{*recognition, *antiSpoof};
}

std::string describe(const LivenessDecision& decision) {
  if (decision.isConfirmed()) return "confirmed";
  if (const auto* d = std::get_if<LivenessDecision::Denied>(&decision.value))
    return fmt::format("denied by {}", rawValue(d->by));
  const auto needs = std::get<LivenessDecision::Waiting>(decision.value).needs;
  std::string text = "waiting for";
  if (needs.contains(LivenessNeeds::realFace())) text += " a real face";
  if (needs.contains(LivenessNeeds::motion())) text += " the motion's verdict";
  if (needs.contains(LivenessNeeds::headTurn())) text += " a head turn";
  return text;
}

LookOutcome judgeLook(const LookModels& models, const std::function<std::optional<LookFrame>()>& nextFrame,
                      double duration, LivenessMode mode, bool wholeLook) {
  return judgeLookModes(models, nextFrame, duration, {mode}, wholeLook).front();
}

std::vector<LookOutcome> judgeLookModes(const LookModels& models,
                                        const std::function<std::optional<LookFrame>()>& nextFrame, double duration,
                                        const std::vector<LivenessMode>& modes, bool wholeLook) {
  const FaceRecognizer recognizer(models.recognition.detector, models.recognition.embedder,
                                  FaceRecognizer::defaultMinimumFaceWidth);
  std::vector<LivenessAnalyzer> analyzers;
  for (const LivenessMode mode : modes) analyzers.emplace_back(mode);
  FacePointTracker tracker;
  // Nobody is matched here, so the descriptor runs on every frame; the anti-spoof pair keeps the engine's pace.
  LookSchedule schedule;
  const Uuid subject = Uuid::random();
  std::optional<Rect> near;
  std::vector<LookOutcome> outcomes(modes.size());
  std::vector<bool> finished(modes.size(), false);
  std::vector<std::string> shapeShown(modes.size());  // each mode's newest shape evidence
  FramePicker picker;
  std::optional<double> start;
  std::uint64_t id = 0;
  while (auto next = nextFrame()) {
    if (!start) start = next->time;
    // As the scanner does: of the frames since the last analysis, the one the picker takes.
    std::vector<cv::Mat> images;
    std::vector<double> times;
    if (!next->passed.empty() && picker.ready()) {
      for (const auto& p : next->passed) {
        images.push_back(CameraManager::makeFrameImage(p.image, 640));
        times.push_back(p.time);
      }
    }
    images.push_back(CameraManager::makeFrameImage(next->image, 640));
    times.push_back(next->time);
    std::vector<std::optional<FramePicker::Glance>> glances;
    const std::size_t picked = picker.pick(images, &glances);
    std::string pickTrace;
    if (!glances.empty()) {
      pickTrace = fmt::format(" picked {}/{} of", picked + 1, images.size());
      for (const auto& g : glances) {
        const auto shown = g.value_or(FramePicker::Glance{-9, -9});
        pickTrace += fmt::format(" {:.3f}/{:.3f}", shown.eyes, shown.nose);
      }
    }
    const double t = times[picked] - *start;
    if (t > duration) break;
    CameraFrame frame;
    frame.id = ++id;
    frame.image = images[picked];
    frame.sourceSize = {double(next->image.cols), double(next->image.rows)};
    frame.timestamp = t;
    const auto step = FaceScan::step(frame, recognizer, models.antiSpoof.get(), near, &tracker, &schedule);
    if (!step) {
      near.reset();
      schedule.lost();
      picker.reset();
    } else {
      near = step->recognition.face.normalizedBoundingBox;
      picker.analysed(frame.image, step->liveness.mesh);
    }
    for (std::size_t m = 0; m < modes.size(); ++m) {
      if (finished[m]) continue;
      LookOutcome& outcome = outcomes[m];
      LivenessAnalyzer& analyzer = analyzers[m];
      ++outcome.analysedFrames;
      if (!step) {
        outcome.trace += fmt::format("{:5.2f} no face\n", t);
        continue;
      }
      ++outcome.framesWithFace;
      const auto snapshot = analyzer.analyze(step->liveness, subject);
      const auto& p = analyzer.lastPlanarity();
      const auto& h = analyzer.lastHeadShape();
      const auto misses = h.median.value_or(SurfaceMisses{-1, -1, -1, 0});
      const auto open = HeadShape::openings(step->liveness).value_or(Openings{-1, -1, -1, -1, -1});
      outcome.trace += fmt::format(
          "{:5.2f} live {:.3f} mean {:.3f} points {:2} pairs {}/{} any {:.4f} largest {:.4f} whole {:.4f} over {:.1f} "
          "s "
          "residual {:.5f} verdict {} head {}/{} plane {:.4f} sheet {:.4f} head {:.4f} change {:.3f}/{:.3f} chin "
          "{:.3f} outline {:.3f} lips {:.3f} brow {:.3f} eye {:.3f} "
          "open {:.3f} {:.3f} {:.3f} {:.3f} across {:.1f} yaw {:.1f} "
          "glare {:.4f}/{:.2f} device {:.2f} moire {:.1f}{} -> {}\n",
          t, step->liveness.antiSpoof ? step->liveness.antiSpoof->live : -1.0F, snapshot.realFace.mean.value_or(-1.0F),
          step->liveness.trackedPoints.size(), p.pairs, p.measuredPairs, p.anyMotion.value_or(-1),
          p.largestMotion.value_or(-1), p.largestWholeMotion.value_or(-1), p.measuredSpan, p.residual.value_or(-1),
          rawValue(p.verdict), h.headPairs, h.fittedPairs, misses.plane, misses.sheet, misses.head,
          h.change.value_or(-1), h.noise.value_or(-1), h.chinPixels.value_or(-1), h.chinOutline.value_or(-1),
          h.lipsPixels.value_or(-1), h.browPixels.value_or(-1), h.eyePixels.value_or(-1), open.eyes, open.lips,
          open.brows, open.jaw, open.across, step->liveness.yaw ? *step->liveness.yaw * 180 / std::numbers::pi : -999.0,
          step->liveness.glare ? step->liveness.glare->specularFraction : -1.0F,
          step->liveness.glare ? step->liveness.glare->specularClusterRatio : -1.0F,
          step->liveness.deviceOverlapFraction.value_or(-1),
          step->liveness.moire ? step->liveness.moire->peakContrast : -1.0F, pickTrace, describe(snapshot.decision));
      if (h.changed && h.change)
        shapeShown[m] = fmt::format(
            "{} {:.3f} at {:.2f} s{}", nameOf(h.changeKind), *h.change, t,
            isMouth(h.changeKind)               ? fmt::format(" (lips' picture {:.3f}, chin's outline {:.3f})",
                                                              h.lipsPixels.value_or(-1), h.chinOutline.value_or(-1))
            : h.changeKind == ChangeKind::brows ? fmt::format(" (brows' picture {:.3f})", h.browPixels.value_or(-1))
            : h.changeKind == ChangeKind::eyes  ? fmt::format(" (eyes' picture {:.3f})", h.eyePixels.value_or(-1))
                                                : "");
      else if (h.showsHead())
        shapeShown[m] = fmt::format("a head's depth in {} of {} pairs at {:.2f} s", h.headPairs, h.fittedPairs, t);
      if (!outcome.decidedAt && snapshot.decision.isConfirmed())
        outcome.confirmedBy =
            fmt::format("{}; moved {:.4f}; real-face mean {:.2f}", shapeShown[m].empty() ? "no shape" : shapeShown[m],
                        p.largestWholeMotion.value_or(-1), snapshot.realFace.mean.value_or(-1.0F));
      outcome.everConfirmed = outcome.everConfirmed || snapshot.decision.isConfirmed();
      outcome.everDenied = outcome.everDenied || snapshot.decision.isDenied();
      if (outcome.decidedAt) continue;
      outcome.decision = snapshot.decision;
      if (snapshot.decision.isConfirmed() || snapshot.decision.isDenied()) {
        outcome.decidedAt = t;
        if (const auto* d = std::get_if<LivenessDecision::Denied>(&snapshot.decision.value)) outcome.deniedBy = d->by;
        // A fired denial stays; only a confirmation can still change.
        if (!wholeLook || snapshot.decision.isDenied()) finished[m] = true;
      }
    }
    if (std::all_of(finished.begin(), finished.end(), [](bool f) { return f; })) break;
  }
  return outcomes;
}

std::function<std::optional<LookFrame>()> clipFrames(const std::filesystem::path& path, double spacing) {
  auto video = std::make_shared<cv::VideoCapture>(path.string());
  if (!video->isOpened()) return [] { return std::optional<LookFrame>(); };
  const double fps = video->get(cv::CAP_PROP_FPS) > 0 ? video->get(cv::CAP_PROP_FPS) : 25;
  auto index = std::make_shared<long>(-1);
  auto due = std::make_shared<double>(0);
  auto passed = std::make_shared<std::vector<PassedFrame>>();
  return [video, fps, index, due, passed, spacing]() -> std::optional<LookFrame> {
    for (;;) {
      if (!video->grab()) return std::nullopt;
      ++*index;
      const double t = double(*index) / fps;
      cv::Mat image;
      if (!video->retrieve(image) || image.empty()) return std::nullopt;
      if (t + 1e-9 < *due) {
        passed->push_back({image, t});
        continue;
      }
      *due = t + spacing;
      return LookFrame{image, t, std::exchange(*passed, {})};
    }
  };
}

std::function<std::optional<LookFrame>()> drawnFrames(std::function<cv::Mat(int index)> draw, int count,
                                                      double framesPerSecond, double spacing) {
  auto index = std::make_shared<int>(0);
  auto due = std::make_shared<double>(0);
  auto passed = std::make_shared<std::vector<PassedFrame>>();
  return [draw = std::move(draw), count, index, due, passed, framesPerSecond, spacing]() -> std::optional<LookFrame> {
    while (*index < count) {
      const int k = (*index)++;
      const double t = k / framesPerSecond;
      if (t + 1e-9 < *due) {
        passed->push_back({draw(k), t});
        continue;
      }
      *due = t + spacing;
      return LookFrame{draw(k), t, std::exchange(*passed, {})};
    }
    return std::nullopt;
  };
}

std::optional<DetectedFace> primaryFaceIn(const LookModels& models, const cv::Mat& image) {
  const auto faces = models.recognition.detector->detectFaces(image);
  if (!faces) return std::nullopt;
  return FaceRecognizer::primaryFace(*faces);
}

std::optional<attack::FacePoints> featurePointsOf(const DetectedFace& face) {
  if (!face.landmarks) return std::nullopt;
  const auto left = face.landmarks->leftEyeCentre(), right = face.landmarks->rightEyeCentre();
  const auto lips = face.landmarks->pointsIn(LandmarkRegion::outerLips);
  if (!left || !right || lips.empty()) return std::nullopt;
  cv::Point2d mouth;
  for (const auto& p : lips) mouth += cv::Point2d(p.x, p.y);
  mouth /= double(lips.size());
  return attack::FacePoints{{left->x, left->y}, {right->x, right->y}, mouth};
}

cv::Mat addGrain(const cv::Mat& image, double grain, std::uint64_t seed) {
  if (!(grain > 0)) return image;
  cv::Mat noise(image.size(), CV_16SC3), wide, out;
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0, grain);
  image.convertTo(wide, CV_16SC3);
  wide += noise;
  wide.convertTo(out, CV_8U);
  return out;
}

cv::Mat soften(const cv::Mat& image, const SoftLight& light) {
  cv::Mat out;
  const cv::Scalar mean = cv::mean(image);
  image.convertTo(out, CV_32F);
  out = (out - mean) * light.contrast + mean;
  out.convertTo(out, CV_8U, light.brightness);
  if (light.blur > 0) cv::GaussianBlur(out, out, cv::Size(0, 0), light.blur * image.cols / 640.0);
  if (light.scale > 0 && light.scale < 1) {
    cv::Mat small;
    cv::resize(out, small, cv::Size(), light.scale, light.scale, cv::INTER_AREA);
    cv::resize(small, out, out.size(), 0, 0, cv::INTER_LINEAR);
  }
  return addGrain(out, light.noise, static_cast<std::uint64_t>(cv::sum(image)[0]));
}

}  // namespace quorvale::test
