#include "QuorvaleUnlockCore/faces/EnrollmentSession.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "QuorvaleUnlockCore/faces/FaceEmbedding.h"

namespace quorvale {

int rawValue(EnrollmentPose pose) { return static_cast<int>(pose); }

std::optional<EnrollmentPose> enrollmentPoseFromRaw(int raw) {
  if (raw < 0 || raw >= static_cast<int>(EnrollmentPoses::allCases.size())) return std::nullopt;
  return EnrollmentPoses::allCases[static_cast<std::size_t>(raw)];
}

std::string_view instruction(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::center:
      return "Look straight at the camera";
    case EnrollmentPose::left:
      return "Turn your head a little to the left";
    case EnrollmentPose::topLeft:
      return "Now up and to the left";
    case EnrollmentPose::top:
      return "Tilt your head up a little";
    case EnrollmentPose::topRight:
      return "Now up and to the right";
    case EnrollmentPose::right:
      return "Turn your head a little to the right";
    case EnrollmentPose::bottomRight:
      return "Now down and to the right";
    case EnrollmentPose::bottom:
      return "Tilt your head down a little";
    case EnrollmentPose::bottomLeft:
      return "Now down and to the left";
  }
  return "";
}

std::optional<double> angle(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::center:
      return std::nullopt;
    case EnrollmentPose::left:
      return 270.0;
    case EnrollmentPose::topLeft:
      return 315.0;
    case EnrollmentPose::top:
      return 0.0;
    case EnrollmentPose::topRight:
      return 45.0;
    case EnrollmentPose::right:
      return 90.0;
    case EnrollmentPose::bottomRight:
      return 135.0;
    case EnrollmentPose::bottom:
      return 180.0;
    case EnrollmentPose::bottomLeft:
      return 225.0;
  }
  return std::nullopt;
}

std::string_view sampleLabel(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::center:
      return "centre";
    case EnrollmentPose::left:
      return "left";
    case EnrollmentPose::topLeft:
      return "top-left";
    case EnrollmentPose::top:
      return "top";
    case EnrollmentPose::topRight:
      return "top-right";
    case EnrollmentPose::right:
      return "right";
    case EnrollmentPose::bottomRight:
      return "bottom-right";
    case EnrollmentPose::bottom:
      return "bottom";
    case EnrollmentPose::bottomLeft:
      return "bottom-left";
  }
  return "";
}

namespace {
enum class Column { centre, left, right };
enum class Row { middle, top, bottom };

Column columnOf(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::left:
    case EnrollmentPose::topLeft:
    case EnrollmentPose::bottomLeft:
      return Column::left;
    case EnrollmentPose::right:
    case EnrollmentPose::topRight:
    case EnrollmentPose::bottomRight:
      return Column::right;
    default:
      return Column::centre;
  }
}

Row rowOf(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::topLeft:
    case EnrollmentPose::top:
    case EnrollmentPose::topRight:
      return Row::top;
    case EnrollmentPose::bottomLeft:
    case EnrollmentPose::bottom:
    case EnrollmentPose::bottomRight:
      return Row::bottom;
    default:
      return Row::middle;
  }
}
}  // namespace

EnrollmentSession::EnrollmentSession(TimePoint now, EnrollmentMode mode)
    : mode_(mode),
      hint_(mode == EnrollmentMode::recording ? Hint::recording() : Hint::pose(EnrollmentPose::center)),
      startedAt_(now),
      poseStartedAt_(now) {}

std::optional<EnrollmentPose> EnrollmentSession::currentPose() const {
  if (isComplete()) return std::nullopt;
  if (mode_ == EnrollmentMode::recording) return holding_;
  return enrollmentPoseFromRaw(poseIndex_);
}

double EnrollmentSession::progress() const {
  const double total = static_cast<double>(poseCount * samplesPerPose);
  return std::min(1.0, static_cast<double>(samplesPerPose * poseIndex_ + capturedForPose_) / total);
}

std::string EnrollmentSession::prompt() const {
  struct Visitor {
    std::string operator()(const Hint::Pose& h) const { return std::string(instruction(h.pose)); }
    std::string operator()(const Hint::TooFar& h) const { return h.text; }
    std::string operator()(const Hint::NoFace&) const { return "Look at the camera"; }
    std::string operator()(const Hint::Closer&) const { return "Come a little closer"; }
    std::string operator()(const Hint::Done&) const { return "Got it"; }
    std::string operator()(const Hint::Recording&) const { return "Taking the turns the recording shows"; }
  };
  return std::visit(Visitor{}, hint_.value);
}

float EnrollmentSession::poseFactor(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::bottomLeft:
    case EnrollmentPose::bottomRight:
      return 1.5F;
    case EnrollmentPose::bottom:
      return 1.2F;
    default:
      return 1.0F;
  }
}

// Yaw and pitch stay 32-bit, as the detector reports them, so a turn of exactly the outer limit
// is outside the window and over-turned alike.
bool EnrollmentSession::isInside(EnrollmentPose pose, float yaw, float pitch, float factor) {
  bool yawInside = false;
  switch (columnOf(pose)) {
    case Column::centre:
      yawInside = std::abs(yaw) < centreYaw * factor;
      break;
    case Column::left:
      yawInside = yaw > innerYaw / factor && yaw < outerYaw;
      break;
    case Column::right:
      yawInside = yaw < -innerYaw / factor && yaw > -outerYaw;
      break;
  }
  bool pitchInside = false;
  switch (rowOf(pose)) {
    case Row::middle:
      pitchInside = std::abs(pitch) < middlePitch * factor;
      break;
    case Row::top:
      pitchInside = pitch < -innerPitch / factor && pitch > -outerPitch;
      break;
    case Row::bottom:
      pitchInside = pitch > innerPitch / factor && pitch < outerPitch;
      break;
  }
  return yawInside && pitchInside;
}

std::optional<std::string> EnrollmentSession::overTurnMessage(float yaw, float pitch) {
  const float a = std::abs(yaw) / outerYaw;
  const float b = std::abs(pitch) / outerPitch;
  if (std::max(a, b) < 1) return std::nullopt;
  if (a >= 1 && b >= 1) return "Not quite so far";
  if (b > a) return pitch < 0 ? "Not so far up" : "Not so far down";
  return yaw > 0 ? "Not so far to the left" : "Not so far to the right";
}

std::optional<EnrollmentSession::HeadTurn> EnrollmentSession::headTurnCue(EnrollmentPose pose, float yaw, float pitch) {
  if (pose == EnrollmentPose::center) return std::nullopt;
  const double k = poseFactor(pose);
  const double u = static_cast<double>(yaw) / (-static_cast<double>(innerYaw) / k);
  const double v = static_cast<double>(pitch) / (-static_cast<double>(innerPitch) / k);
  const double r = std::sqrt(u * u + v * v);
  if (!(r > headTurnDeadZone)) return std::nullopt;
  double degrees = std::atan2(u, v) * 180.0 / std::numbers::pi;
  if (degrees < 0) degrees += 360;
  return HeadTurn{degrees, std::min(r, 1.0)};
}

void EnrollmentSession::dropHold() {
  streak_ = 0;
  holdStartedAt_.reset();
}

bool EnrollmentSession::takeSample(EnrollmentPose pose, const EnrollmentFrame::Face& face, TimePoint now,
                                   Duration held) {
  if (!holdStartedAt_) holdStartedAt_ = now;
  if (now - *holdStartedAt_ < held) return false;

  streak_ += 1;
  if (streak_ < framesPerSample) return false;

  streak_ = 0;
  samples_.push_back(FaceSample{face.embedding, std::string(sampleLabel(pose)), now, face.quality});
  capturedForPose_ += 1;
  samplesOf_[static_cast<std::size_t>(rawValue(pose))] = capturedForPose_;
  if (capturedForPose_ < samplesPerPose) return false;

  if (pose != EnrollmentPose::center) capturedPoses_.insert(pose);
  takenPoses_.insert(pose);
  poseIndex_ += 1;
  capturedForPose_ = 0;
  poseStartedAt_ = now;
  holdStartedAt_.reset();
  return true;
}

void EnrollmentSession::waitInRecording(Hint hint, TimePoint now) {
  hint_ = std::move(hint);
  holding_.reset();
  dropHold();
  headTurn_.reset();
  // Ended by the poses it had once a long stretch brought no new one.
  if (poseIndex_ >= recordingMinimumPoses && now - poseStartedAt_ >= recordingQuiet) {
    ended_ = true;
    hint_ = Hint::done();
  }
}

void EnrollmentSession::observeRecording(const EnrollmentFrame& frame, TimePoint now) {
  // No prompt reaches a recording, so nothing is drawn to follow either.
  headTurn_.reset();
  if (std::holds_alternative<EnrollmentFrame::NoFace>(frame.value)) return waitInRecording(Hint::noFace(), now);
  if (std::holds_alternative<EnrollmentFrame::TooFar>(frame.value)) return waitInRecording(Hint::closer(), now);
  const auto& face = std::get<EnrollmentFrame::Face>(frame.value);
  const auto wait = [&] { waitInRecording(Hint::recording(), now); };
  if (!face.yaw || !face.pitch) return wait();
  const float yaw = *face.yaw;
  const float pitch = *face.pitch;
  if (overTurnMessage(yaw, pitch) || now - startedAt_ < warmUp || (face.quality && *face.quality < minimumQuality) ||
      !face.fivePointAligned || !FaceEmbedding::isUsable(face.embedding))
    return wait();
  // The first pose not yet taken whose window, as widened as a slow guided pose's, holds the face.
  std::optional<EnrollmentPose> pose;
  for (const auto candidate : EnrollmentPoses::allCases) {
    if (takenPoses_.contains(candidate)) continue;
    if (isInside(candidate, yaw, pitch, widening * poseFactor(candidate))) {
      pose = candidate;
      break;
    }
  }
  if (!pose) return wait();
  if (pose != holding_) {
    // Frames of another pose do not count towards this one; its samples taken on an earlier pass do.
    dropHold();
    capturedForPose_ = samplesOf_[static_cast<std::size_t>(rawValue(*pose))];
    holding_ = pose;
  }
  hint_ = Hint::recording();
  if (!takeSample(*pose, face, now, 0)) return;
  holding_.reset();
  if (poseIndex_ >= poseCount) hint_ = Hint::done();
}

void EnrollmentSession::observe(const EnrollmentFrame& frame, TimePoint now) {
  if (isComplete()) {
    hint_ = Hint::done();
    headTurn_.reset();
    return;
  }
  if (mode_ == EnrollmentMode::recording) return observeRecording(frame, now);
  const auto pose = currentPose();
  if (std::holds_alternative<EnrollmentFrame::NoFace>(frame.value)) {
    hint_ = Hint::noFace();
    dropHold();
    headTurn_.reset();
    return;
  }
  if (std::holds_alternative<EnrollmentFrame::TooFar>(frame.value)) {
    hint_ = Hint::closer();
    dropHold();
    headTurn_.reset();
    return;
  }
  const auto& face = std::get<EnrollmentFrame::Face>(frame.value);
  if (!face.yaw || !face.pitch) {
    hint_ = Hint::pose(*pose);
    dropHold();
    headTurn_.reset();
    return;
  }
  const float yaw = *face.yaw;
  const float pitch = *face.pitch;

  headTurn_ = headTurnCue(*pose, yaw, pitch);
  if (auto message = overTurnMessage(yaw, pitch)) {
    hint_ = Hint::tooFar(std::move(*message));
    dropHold();
    headTurn_.reset();
    return;
  }

  hint_ = Hint::pose(*pose);
  const float factor = (now - poseStartedAt_ > widenAfter ? widening : 1.0F) * poseFactor(*pose);
  const bool rejected = now - startedAt_ < warmUp || (face.quality && *face.quality < minimumQuality) ||
                        !face.fivePointAligned || !FaceEmbedding::isUsable(face.embedding) ||
                        !isInside(*pose, yaw, pitch, factor);
  if (rejected) {
    dropHold();
    return;
  }

  if (!takeSample(*pose, face, now, hold)) return;
  if (const auto next = currentPose()) {
    hint_ = Hint::pose(*next);
  } else {
    hint_ = Hint::done();
    headTurn_.reset();
  }
}

}  // namespace quorvale
