#pragma once
// The guided nine-pose enrolment as a pure value: fed one frame and the time per analysed picture,
// it decides when a held pose yields a sample and what the window should say and draw. A recording
// standing in for the camera cannot follow the prompts, so its enrolment takes the poses it shows,
// in any order, and ends once no new one has come for a while.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleUnlockCore/faces/FaceIdentity.h"

namespace quorvale {

// Raw values 0 to 8, in the order of enrolment.
enum class EnrollmentPose { center, left, topLeft, top, topRight, right, bottomRight, bottom, bottomLeft };

namespace EnrollmentPoses {
inline constexpr std::array<EnrollmentPose, 9> allCases{
    EnrollmentPose::center,      EnrollmentPose::left,     EnrollmentPose::topLeft,
    EnrollmentPose::top,         EnrollmentPose::topRight, EnrollmentPose::right,
    EnrollmentPose::bottomRight, EnrollmentPose::bottom,   EnrollmentPose::bottomLeft};
}

int rawValue(EnrollmentPose pose);
std::optional<EnrollmentPose> enrollmentPoseFromRaw(int raw);
std::string_view instruction(EnrollmentPose pose);
// Degrees clockwise from the top of the ring; none for the centre.
std::optional<double> angle(EnrollmentPose pose);
// The words saved as a sample's pose.
std::string_view sampleLabel(EnrollmentPose pose);

// Guided: the nine poses in order, as the prompts ask. Recording: whichever poses the pictures show.
enum class EnrollmentMode { guided, recording };

// What the capture saw in one analysed picture.
struct EnrollmentFrame {
  struct Face {
    std::optional<float> yaw;    // radians
    std::optional<float> pitch;  // radians
    std::optional<float> quality;
    bool fivePointAligned = false;
    std::vector<float> embedding;  // empty when embedding failed
    friend bool operator==(const Face&, const Face&) = default;
  };
  struct NoFace {
    friend bool operator==(const NoFace&, const NoFace&) = default;
  };
  struct TooFar {
    friend bool operator==(const TooFar&, const TooFar&) = default;
  };

  std::variant<Face, NoFace, TooFar> value;

  static EnrollmentFrame face(std::optional<float> yaw, std::optional<float> pitch, std::optional<float> quality,
                              bool fivePointAligned, std::vector<float> embedding) {
    return {Face{yaw, pitch, quality, fivePointAligned, std::move(embedding)}};
  }
  static EnrollmentFrame noFace() { return {NoFace{}}; }
  static EnrollmentFrame tooFar() { return {TooFar{}}; }

  friend bool operator==(const EnrollmentFrame&, const EnrollmentFrame&) = default;
};

class EnrollmentSession {
 public:
  struct Hint {
    struct Pose {
      EnrollmentPose pose;
      friend bool operator==(const Pose&, const Pose&) = default;
    };
    struct TooFar {
      std::string text;  // which way the head is turned too far
      friend bool operator==(const TooFar&, const TooFar&) = default;
    };
    struct NoFace {
      friend bool operator==(const NoFace&, const NoFace&) = default;
    };
    struct Closer {
      friend bool operator==(const Closer&, const Closer&) = default;
    };
    struct Done {
      friend bool operator==(const Done&, const Done&) = default;
    };
    // A recording's enrolment waiting for a pose it has not taken yet.
    struct Recording {
      friend bool operator==(const Recording&, const Recording&) = default;
    };

    std::variant<Pose, TooFar, NoFace, Closer, Done, Recording> value;

    static Hint pose(EnrollmentPose p) { return {Pose{p}}; }
    static Hint tooFar(std::string text) { return {TooFar{std::move(text)}}; }
    static Hint noFace() { return {NoFace{}}; }
    static Hint closer() { return {Closer{}}; }
    static Hint done() { return {Done{}}; }
    static Hint recording() { return {Recording{}}; }

    friend bool operator==(const Hint&, const Hint&) = default;
  };

  struct HeadTurn {
    double angle = 0;     // degrees clockwise from the top, like the poses' ring angles
    double progress = 0;  // 0 to 1
    friend bool operator==(const HeadTurn&, const HeadTurn&) = default;
  };

  static constexpr Duration warmUp = 1.5;
  static constexpr Duration hold = 0.5;
  static constexpr int framesPerSample = 3;
  static constexpr int samplesPerPose = 2;
  static constexpr int poseCount = 9;
  static constexpr float minimumQuality = 0.2F;
  static constexpr Duration widenAfter = 12;
  static constexpr float widening = 1.25F;
  static constexpr float innerYaw = 0.24F;
  static constexpr float outerYaw = 0.51F;
  static constexpr float centreYaw = 0.18F;
  static constexpr float innerPitch = 0.17F;
  static constexpr float outerPitch = 0.37F;
  static constexpr float middlePitch = 0.15F;
  static constexpr double headTurnDeadZone = 0.15;
  // A recording's enrolment ends once it has this many poses and no new one came for this long
  // (more than a short clip takes to play again).
  // A recording's turns pass by without stopping, so its frames count without the hold.
  static constexpr int recordingMinimumPoses = 3;
  static constexpr Duration recordingQuiet = 12;

  explicit EnrollmentSession(TimePoint now, EnrollmentMode mode = EnrollmentMode::guided);

  void observe(const EnrollmentFrame& frame, TimePoint now);

  EnrollmentMode mode() const { return mode_; }
  // How many poses are done: in a guided enrolment also the index of the pose it asks for.
  int poseIndex() const { return poseIndex_; }
  const std::vector<FaceSample>& samples() const { return samples_; }
  const std::set<EnrollmentPose>& capturedPoses() const { return capturedPoses_; }
  const Hint& hint() const { return hint_; }
  const std::optional<HeadTurn>& headTurn() const { return headTurn_; }
  TimePoint startedAt() const { return startedAt_; }
  TimePoint poseStartedAt() const { return poseStartedAt_; }
  std::optional<TimePoint> holdStartedAt() const { return holdStartedAt_; }
  int streak() const { return streak_; }

  // The pose asked for (guided), or the one being held (recording).
  std::optional<EnrollmentPose> currentPose() const;
  // Every pose done, or a recording's enrolment ended with the poses it had.
  bool isComplete() const { return poseIndex_ >= poseCount || ended_; }
  // Every pose done so far, the centre included.
  const std::set<EnrollmentPose>& takenPoses() const { return takenPoses_; }
  double progress() const;
  std::string prompt() const;

  // The pose's own widening: 1.5 for the lower corners, 1.2 for straight down, else 1.
  static float poseFactor(EnrollmentPose pose);
  // Whether yaw and pitch lie inside the pose's window, widened by factor (strict bounds).
  static bool isInside(EnrollmentPose pose, float yaw, float pitch, float factor);
  // Which way the head is turned beyond the outer limits; none when it is not.
  static std::optional<std::string> overTurnMessage(float yaw, float pitch);
  // Where the head points on the ring relative to the pose's inner limits; none for the centre
  // pose and inside the dead zone.
  static std::optional<HeadTurn> headTurnCue(EnrollmentPose pose, float yaw, float pitch);

 private:
  void dropHold();
  void observeRecording(const EnrollmentFrame& frame, TimePoint now);
  void waitInRecording(Hint hint, TimePoint now);
  // Counts the frame toward a sample of the pose held for at least `held`; true when that completed
  // the pose.
  bool takeSample(EnrollmentPose pose, const EnrollmentFrame::Face& face, TimePoint now, Duration held);

  EnrollmentMode mode_ = EnrollmentMode::guided;
  bool ended_ = false;
  std::optional<EnrollmentPose> holding_;
  std::set<EnrollmentPose> takenPoses_;
  // A recording's samples so far of each pose, kept while it shows other poses.
  std::array<int, poseCount> samplesOf_{};
  int poseIndex_ = 0;
  int capturedForPose_ = 0;
  std::vector<FaceSample> samples_;
  std::set<EnrollmentPose> capturedPoses_;
  Hint hint_ = Hint::pose(EnrollmentPose::center);
  std::optional<HeadTurn> headTurn_;
  TimePoint startedAt_;
  TimePoint poseStartedAt_;
  std::optional<TimePoint> holdStartedAt_;
  int streak_ = 0;
};

}  // namespace quorvale
