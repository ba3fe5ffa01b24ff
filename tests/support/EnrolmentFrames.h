#pragma once
// Enrolment frames that a held head would give: for each pose, a yaw and pitch inside its window.

#include <optional>
#include <utility>

#include "QuorvaleUnlockCore/faces/EnrollmentSession.h"

namespace quorvale::test {

// A yaw and pitch (radians) that the session takes for the pose.
std::pair<float, float> anglesFor(EnrollmentPose pose);
// A well-lit, five-point-aligned face held in the pose, with a small embedding.
EnrollmentFrame heldFace(EnrollmentPose pose);
// A session fed held faces in the pose it asks for, a tenth of a second apart, until complete.
EnrollmentSession completedSession(TimePoint start = 0);

}  // namespace quorvale::test
