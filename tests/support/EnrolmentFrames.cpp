#include "tests/support/EnrolmentFrames.h"

#include <stdexcept>

namespace quorvale::test {

std::pair<float, float> anglesFor(EnrollmentPose pose) {
  for (int y = -60; y <= 60; ++y) {
    for (int p = -40; p <= 40; ++p) {
      const float yaw = static_cast<float>(y) * 0.01F;
      const float pitch = static_cast<float>(p) * 0.01F;
      if (EnrollmentSession::isInside(pose, yaw, pitch, 1.0F) && !EnrollmentSession::overTurnMessage(yaw, pitch)) {
        return {yaw, pitch};
      }
    }
  }
  throw std::logic_error("no angles inside the pose's window");
}

EnrollmentFrame heldFace(EnrollmentPose pose) {
  const auto [yaw, pitch] = anglesFor(pose);
  return EnrollmentFrame::face(yaw, pitch, 0.9F, true, std::vector<float>(8, 0.35F));
}

EnrollmentSession completedSession(TimePoint start) {
  EnrollmentSession session(start);
  TimePoint now = start;
  while (!session.isComplete()) {
    now += 0.1;
    if (now > start + 600) throw std::logic_error("the session never completed");
    session.observe(heldFace(*session.currentPose()), now);
  }
  return session;
}

}  // namespace quorvale::test
