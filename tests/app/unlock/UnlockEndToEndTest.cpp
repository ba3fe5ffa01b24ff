// Unlocking a real X11 lock screen end to end, and the ways it must refuse: the application's
// model in a private desktop session (see UnlockSessionHarness.h).

#include "tests/app/unlock/UnlockSessionHarness.h"

namespace quorvale {
namespace {

TEST(UnlockEndToEnd, InAPrivateDesktopSession) { runInPrivateSession("UnlockSession.*"); }

TEST_F(UnlockSession, TheOwnerLooksAndTheLockerReceivesExactlyThePasswordAndReturn) {
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
  ASSERT_TRUE(locker.ready());
  startApplication(liveness("live-d12.mp4"));
  lockAndPressSpace();
  ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
  EXPECT_TRUE(logged("Recognised owner")) << ::testing::PrintToString(log);
  ASSERT_TRUE(locker.waitForSuffix(kPassword + "<Return>", 5.0)) << locker.transcript();
  // The Space that started the look reached the locker too; the field is cleared before the password.
  EXPECT_EQ(locker.transcript(), " <End><S-Home><BackSpace>" + kPassword + "<Return>");

  // The locker takes the password: logind unlocks the session.
  locker.releaseGrab();
  session->unlock();
  EXPECT_TRUE(pump([&] { return logged("Unlocked"); }, 5.0)) << ::testing::PrintToString(log);
}

TEST_F(UnlockSession, SomeoneElseOnCameraGetsNothingTyped) {
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
  ASSERT_TRUE(locker.ready());
  // Photographs of another person; the other live clip shows the same man as the owner's.
  startApplication(liveness("live-d12.mp4").parent_path().parent_path() / "faces" / "person-b");
  lockAndPressSpace();
  ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
  EXPECT_FALSE(logged("Recognised owner")) << ::testing::PrintToString(log);
  EXPECT_FALSE(typedPassword(locker.transcript())) << locker.transcript();
}

TEST_F(UnlockSession, NothingIsTypedWhenNoLockerHoldsTheKeyboard) {
  // An ordinary focused window, while logind says the session is locked.
  test::FakeScreenLocker window(std::getenv("DISPLAY"), false);
  ASSERT_TRUE(window.ready());
  startApplication(liveness("live-d12.mp4"));
  lockAndPressSpace();
  ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
  pump([] { return false; }, 0.5);
  // The owner was recognised, so only the missing locker kept the password back.
  EXPECT_TRUE(logged("Recognised owner")) << ::testing::PrintToString(log);
  EXPECT_FALSE(typedPassword(window.transcript())) << window.transcript();
  EXPECT_FALSE(logged("Typed the password and Return")) << ::testing::PrintToString(log);
}

TEST_F(UnlockSession, NothingIsTypedWhenTheLockEndsAsTheFaceIsRecognised) {
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
  ASSERT_TRUE(locker.ready());
  startApplication(liveness("live-d12.mp4"));
  // The session unlocks by other means the moment the face is recognised, before typing starts.
  model->coordinator()->onLog = [this](const std::string& line) {
    log.push_back(line);
    if (line.rfind("Recognised", 0) == 0) session->logind.lockedHint = 0;
  };
  lockAndPressSpace();
  ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
  pump([] { return false; }, 0.5);
  EXPECT_TRUE(logged("Recognised owner")) << ::testing::PrintToString(log);
  EXPECT_FALSE(typedPassword(locker.transcript())) << locker.transcript();
}

TEST_F(UnlockSession, TypingStopsWhenTheLockEndsDuringIt) {
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
  ASSERT_TRUE(locker.ready());
  startApplication(liveness("live-d12.mp4"));
  lockAndPressSpace();
  const std::string clearing = " <End><S-Home><BackSpace>";
  // The session unlocks by other means once the first characters have arrived.
  bool ended = false;
  std::size_t typedWhenEnded = 0;
  ASSERT_TRUE(pump(
      [&] {
        if (!ended && locker.transcript().size() >= clearing.size() + 3) {
          session->logind.lockedHint = 0;
          ended = true;
          typedWhenEnded = locker.transcript().size();
        }
        return ended && lookEnded();
      },
      40.0))
      << ::testing::PrintToString(log) << locker.transcript();
  pump([] { return false; }, 1.0);
  // Every key asks first: at most the key already under way arrives after the lock ends, never
  // the rest of the password and never Return.
  const std::string transcript = locker.transcript();
  ASSERT_GE(transcript.size(), clearing.size());
  EXPECT_EQ(transcript.substr(0, clearing.size()), clearing);
  const std::string typed = transcript.substr(clearing.size());
  EXPECT_LT(typed.size(), kPassword.size()) << transcript;
  EXPECT_EQ(typed, kPassword.substr(0, typed.size())) << transcript;
  EXPECT_LE(transcript.size(), typedWhenEnded + 1) << transcript;
  EXPECT_EQ(transcript.find("<Return>"), std::string::npos) << transcript;
}

TEST_F(UnlockSession, AForgedLockFromAnotherConnectionDoesNotArm) {
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
  ASSERT_TRUE(locker.ready());
  startApplication(liveness("live-d12.mp4"));
  session->emitSignal(session->forger, "Lock");
  pump([] { return false; }, 1.0);
  EXPECT_FALSE(loggedPrefix("Locked")) << ::testing::PrintToString(log);
  ASSERT_TRUE(test::xtestKey(std::getenv("DISPLAY"), XK_space));
  pump([] { return false; }, 1.5);
  EXPECT_FALSE(loggedPrefix("Looking")) << ::testing::PrintToString(log);
  EXPECT_FALSE(typedPassword(locker.transcript())) << locker.transcript();
}

}  // namespace
}  // namespace quorvale
