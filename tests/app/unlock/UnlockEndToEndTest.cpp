// Unlocking a real X11 lock screen end to end, and the ways it must refuse: the application's
// model in a private desktop session (see UnlockSessionHarness.h).

#include <signal.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "QuorvaleKit/system/AccessibilityAccess.h"
#include "QuorvaleUnlockCore/session/SpaceKeyMonitor.h"
#include "QuorvaleUnlockCore/session/linux/X11Connection.h"
#include "tests/app/unlock/UnlockSessionHarness.h"

// Xlib after Qt: its macros (Status, Bool) break Qt's headers.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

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
  // This locker ignores the session's unlock, as i3lock does: it was asked once, then typed into.
  EXPECT_EQ(session->logind.unlockCalls.load(), 1);
  EXPECT_TRUE(logged("The lock screen ignored the session\u2019s unlock: typing the password"))
      << ::testing::PrintToString(log);
  // The Space that started the look reached the locker too; the field is cleared before the password.
  EXPECT_EQ(locker.transcript(), " <End><S-Home><BackSpace><C-u>" + kPassword + "<Return>");
  EXPECT_EQ(locker.submitted(), std::vector<std::string>{kPassword});

  // The locker takes the password: logind unlocks the session.
  locker.releaseGrab();
  session->unlock();
  EXPECT_TRUE(pump([&] { return logged("Unlocked"); }, 5.0)) << ::testing::PrintToString(log);
}

// A locker that acts on the session's Unlock, as GNOME Shell's and Plasma's do: the owner gets in with
// nothing typed, even on X11 where typing would work.
TEST_F(UnlockSession, ALockerThatObeysTheSessionOpensWithNothingTyped) {
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
  ASSERT_TRUE(locker.ready());
  test::ObedientLocker obedient(session->logind, session->lockerBus, session->systemService);
  obedient.onUnlock = [&] { locker.releaseGrab(); };
  startApplication(liveness("live-d12.mp4"));
  lockAndPressSpace();
  ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
  ASSERT_TRUE(pump([&] { return logged("Unlocked"); }, 10.0)) << ::testing::PrintToString(log);
  EXPECT_TRUE(logged("The lock screen lifted the lock when the session asked: nothing typed"))
      << ::testing::PrintToString(log);
  EXPECT_FALSE(logged("Typed the password and Return")) << ::testing::PrintToString(log);
  EXPECT_EQ(obedient.unlocks.load(), 1);
  EXPECT_EQ(session->logind.lockedHint.load(), 0);
  pump([] { return false; }, 1.5);  // past the bound: nothing comes after
  // Only the Space that started the look reached the locker.
  EXPECT_EQ(locker.transcript(), " ");
  EXPECT_EQ(model->settings().passwordHealth, PasswordHealth{});
}

// Another program on the buses claims the lock ended while the session is asked: the locked flag from
// its own connection, the screen savers' signal from a connection that owns neither name. Neither
// counts; the locker that ignored the request gets the password typed.
TEST_F(UnlockSession, AForgedEndOfTheLockDuringTheRequestIsIgnored) {
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
  ASSERT_TRUE(locker.ready());
  test::ObedientLocker forging(session->logind, session->lockerBus, session->systemService);
  forging.instead = [&] {
    QVariantMap changed;
    changed["LockedHint"] = QVariant::fromValue(QDBusVariant(false));
    test::sendSignal(session->forger, {true,
                                       kSessionPath,
                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"),
                                       {QStringLiteral("org.freedesktop.login1.Session"), changed, QStringList{}}});
    for (const char* name : {"org.gnome.ScreenSaver", "org.freedesktop.ScreenSaver"}) {
      const QString service = QString::fromLatin1(name);
      const QString path = QLatin1Char('/') + QString(service).replace(QLatin1Char('.'), QLatin1Char('/'));
      test::sendSignal(session->sessionForger, {false, path, service, QStringLiteral("ActiveChanged"), {false}});
    }
  };
  startApplication(liveness("live-d12.mp4"));
  lockAndPressSpace();
  ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
  ASSERT_TRUE(locker.waitForSuffix(kPassword + "<Return>", 5.0)) << locker.transcript();
  EXPECT_EQ(forging.unlocks.load(), 1);
  EXPECT_FALSE(logged("The lock screen lifted the lock when the session asked: nothing typed"))
      << ::testing::PrintToString(log);
  EXPECT_FALSE(logged("Unlocked")) << ::testing::PrintToString(log);
  EXPECT_EQ(session->logind.lockedHint.load(), 1);
  locker.releaseGrab();
  session->unlock();
  EXPECT_TRUE(pump([&] { return logged("Unlocked"); }, 5.0)) << ::testing::PrintToString(log);
}

// A request polkit refuses types at once; one never answered types after the bound: neither hangs.
TEST_F(UnlockSession, ARefusedOrUnansweredRequestFallsBackToTyping) {
  using Answer = test::PretendLogind::UnlockAnswer;
  const std::pair<Answer, std::string> cases[] = {
      {Answer::deny, "The session refused to unlock (Access denied): typing the password"},
      {Answer::silent, "The lock screen ignored the session\u2019s unlock: typing the password"},
  };
  for (const auto& [answer, line] : cases) {
    SCOPED_TRACE(line);
    {
      test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
      ASSERT_TRUE(locker.ready());
      startApplication(liveness("live-d12.mp4"));
      session->logind.unlockAnswer = answer;
      lockAndPressSpace();
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
      ASSERT_TRUE(locker.waitForSuffix(kPassword + "<Return>", 5.0)) << locker.transcript();
      EXPECT_TRUE(logged(line)) << ::testing::PrintToString(log);
      EXPECT_EQ(session->logind.unlockCalls.load(), 1);
      locker.releaseGrab();
      session->unlock();
      EXPECT_TRUE(pump([&] { return logged("Unlocked"); }, 5.0)) << ::testing::PrintToString(log);
    }
    TearDown();
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
    log.clear();
    SetUp();
  }
}

// GNOME on Wayland, where nothing can type (no uinput device, no keyboards to read): the face and the
// password saved are the whole set-up, and the session's unlock opens the lock screen.
TEST_F(UnlockSession, OnWaylandWithNoTypingAccessAnObedientLockerOpens) {
  if (AccessibilityAccess::deviceOpensForWriting("/dev/uinput")) GTEST_SKIP() << "this machine can type on Wayland";
  struct Variable {
    const char* name;
    const char* value;
    std::optional<std::string> before;
  };
  std::vector<Variable> variables{{"WAYLAND_DISPLAY", "wayland-quorvale-test", {}},
                                  {"XDG_SESSION_TYPE", "wayland", {}},
                                  {"XDG_CURRENT_DESKTOP", "GNOME", {}}};
  for (auto& v : variables) {
    if (const char* was = std::getenv(v.name)) v.before = was;
    ::setenv(v.name, v.value, 1);
  }
  struct Restore {
    std::vector<Variable>& variables;
    ~Restore() {
      for (const auto& v : variables) {
        if (v.before) {
          ::setenv(v.name, v.before->c_str(), 1);
        } else {
          ::unsetenv(v.name);
        }
      }
    }
  } restore{variables};
  test::ObedientLocker obedient(session->logind, session->lockerBus, session->systemService);
  startApplication(liveness("live-d12.mp4"));
  EXPECT_FALSE(platform->typingAllowed());
  EXPECT_TRUE(platform->accessibilityGranted()) << "the desktop's lock screen needs no typing";
  // No keyboard to read: GNOME's idle monitor stands in for Space, and no keyboard access is asked for.
  if (!SpaceKeyMonitor::hasInputMonitoringAccess()) {
    EXPECT_TRUE(platform->idleMonitorForSpace());
    EXPECT_TRUE(platform->hasInputMonitoringAccess());
  }
  session->lock();
  ASSERT_TRUE(pump([&] { return loggedPrefix("Locked"); }, 5.0)) << ::testing::PrintToString(log);
  // Space as the desktop's idle monitor or a key device would report it; none is readable here.
  model->coordinator()->handle(UnlockMachine::Event::spaceKey());
  ASSERT_TRUE(pump([&] { return loggedPrefix("Looking"); }, 5.0)) << ::testing::PrintToString(log);
  ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
  ASSERT_TRUE(pump([&] { return logged("Unlocked"); }, 10.0)) << ::testing::PrintToString(log);
  EXPECT_TRUE(logged("The lock screen lifted the lock when the session asked: nothing typed"))
      << ::testing::PrintToString(log);
  EXPECT_EQ(obedient.unlocks.load(), 1);
  EXPECT_EQ(platform->lockerRoute(), LockerRoute::session);
}

// The locker takes the password and lets go of the keyboard, while logind's locked flag clears only
// after the check's wait: the turn-down counted meanwhile is withdrawn once the lock ends.
TEST_F(UnlockSession, APasswordTakenWhileTheLockedFlagLagsIsNotCounted) {
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true);
  ASSERT_TRUE(locker.ready());
  startApplication(liveness("live-d12.mp4"));
  lockAndPressSpace();
  ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
  ASSERT_TRUE(locker.waitForSuffix(kPassword + "<Return>", 5.0)) << locker.transcript();
  locker.releaseGrab();
  // Letting go of the keyboard alone proves nothing: the turn-down is counted, and held.
  ASSERT_TRUE(pump([&] { return loggedPrefix("Password turned down"); }, 30.0)) << ::testing::PrintToString(log);
  EXPECT_TRUE(logged("The lock screen let go of the keyboard, but the session is still locked"))
      << ::testing::PrintToString(log);
  session->unlock();
  EXPECT_TRUE(pump([&] { return logged("Unlocked: the password was taken after all, not counted"); }, 10.0))
      << ::testing::PrintToString(log);
  EXPECT_EQ(model->settings().passwordHealth, PasswordHealth{});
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
  // Nothing here acts on the session's unlock either: it was asked, and the session stays locked.
  EXPECT_EQ(session->logind.unlockCalls.load(), 1);
  EXPECT_EQ(session->logind.lockedHint.load(), 1);
  EXPECT_FALSE(logged("Unlocked")) << ::testing::PrintToString(log);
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
  const std::string clearing = " <End><S-Home><BackSpace><C-u>";
  // The session unlocks by other means once the first characters have arrived.
  bool ended = false;
  std::size_t typedWhenEnded = 0;
  ASSERT_TRUE(pump(
      [&] {
        if (ended) return lookEnded();
        // Every key the server has handed out, though the locker may not have read them yet: on a loaded
        // machine its reading lags, and the whole password could be typed before it showed three keys.
        locker.catchUp();
        if (locker.transcript().size() >= clearing.size() + 3) {
          session->logind.lockedHint = 0;
          ended = true;
          locker.catchUp();
          typedWhenEnded = locker.transcript().size();
        }
        return false;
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

// i3lock's field has no selection: End and Shift+Home do nothing there and BackSpace takes one
// character. Keys typed before the look must still not end up in front of the password.
TEST_F(UnlockSession, ALockerWithoutASelectionReceivesOnlyThePassword) {
  test::FakeScreenLocker locker(std::getenv("DISPLAY"), true, test::FakeScreenLocker::Field::withoutSelection);
  ASSERT_TRUE(locker.ready());
  startApplication(liveness("live-d12.mp4"));
  // "a", then Space as the owner comes back: the locker's field holds "a ".
  lockAndPressSpace(XK_a);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
  ASSERT_TRUE(locker.waitForSuffix(kPassword + "<Return>", 5.0)) << locker.transcript();
  EXPECT_EQ(locker.submitted(), std::vector<std::string>{kPassword}) << locker.transcript();
}

// Whether some client holds the keyboard grab, as a locker does.
bool keyboardGrabbed() {
  X11Connection x(std::getenv("DISPLAY"));
  return x && keyboardGrabbedByAnother(x.display());
}

// Debian's own i3lock, checking the password through PAM: keys pressed at the lock screen before the
// look do not spoil the password, and the locker lets the session go.
TEST_F(UnlockSession, DebiansI3lockOpensAfterStrayKeys) {
  const auto i3lock = test::findProgram("i3lock");
  QUORVALE_REQUIRE(i3lock.has_value(), "i3lock");
  // Only pam_wrapper: the sanitizer runtime this program preloads has no place in a program built without it.
  std::string preload;
  for (const auto& part : QString::fromUtf8(std::getenv("LD_PRELOAD")).split(u':')) {
    if (part.contains(QStringLiteral("pam_wrapper"))) preload = part.toStdString();
  }
  ASSERT_FALSE(preload.empty()) << "not running under pam_wrapper";
  test::ChildProcess locker({i3lock->string(), "--nofork", "--color=203040"}, {{"LD_PRELOAD", preload}});
  ASSERT_TRUE(pump([] { return keyboardGrabbed(); }, 20.0)) << "i3lock did not take the keyboard";
  startApplication(liveness("live-d12.mp4"));
  lockAndPressSpace(XK_a);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
  // i3lock ends once PAM takes the password; a wrong one leaves it running.
  std::optional<int> ended;
  ASSERT_TRUE(pump([&] { return (ended = locker.wait(0)).has_value(); }, 30.0))
      << "i3lock is still locked: " << ::testing::PrintToString(log);
  EXPECT_EQ(*ended, 0);
}

// A key pressed while it looks may spoil what the locker gets (i3lock even drops keys while it
// checks): the refusal that follows is not held against the saved password, whatever started the
// look, with Space chosen or not.
TEST_F(UnlockSession, ARefusalAfterAKeyPressedDuringTheLookIsNotCounted) {
  const std::pair<const char*, std::function<void()>> starts[] = {
      {"Space", [&] { lockAndPressSpace(); }},
      {"coming back, with only that chosen",
       [&] {
         UnlockSettings settings = model->settings();
         settings.triggers = {UnlockTrigger::onReturn};
         model->setSettings(settings);
         session->lock();
         ASSERT_TRUE(pump([&] { return loggedPrefix("Locked"); }, 5.0)) << ::testing::PrintToString(log);
         // Past the quiet window after the lock, then a key as the owner comes back.
         const TimePoint locked = loop->now();
         ASSERT_TRUE(pump([&] { return loop->now() - locked > 3.0; }, 30.0));
         ASSERT_TRUE(test::xtestKey(std::getenv("DISPLAY"), XK_a));
         ASSERT_TRUE(pump([&] { return loggedPrefix("Looking (activity)"); }, 10.0)) << ::testing::PrintToString(log);
       }},
  };
  for (const auto& [how, startLook] : starts) {
    SCOPED_TRACE(how);
    {
      test::FakeScreenLocker locker(std::getenv("DISPLAY"), true, test::FakeScreenLocker::Field::withoutSelection);
      ASSERT_TRUE(locker.ready());
      startApplication(liveness("live-d12.mp4"));
      startLook();
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_TRUE(test::xtestKey(std::getenv("DISPLAY"), XK_b));
      const auto keysSeen = [&] {
        const auto& phase = model->coordinator()->machine().phase();
        return phase.scan && phase.scan->keysPressed;
      };
      ASSERT_TRUE(pump([&] { return keysSeen() || lookEnded(); }, 10.0)) << ::testing::PrintToString(log);
      ASSERT_TRUE(keysSeen()) << "the key went unseen: " << ::testing::PrintToString(log);
      ASSERT_TRUE(pump([&] { return lookEnded(); }, 40.0)) << ::testing::PrintToString(log);
      ASSERT_TRUE(locker.waitForSuffix(kPassword + "<Return>", 5.0)) << locker.transcript();
      // The locker keeps the session locked: to the engine, the password was turned down.
      ASSERT_TRUE(pump([&] { return logged("Password not accepted"); }, 20.0)) << ::testing::PrintToString(log);
      EXPECT_TRUE(logged("Password turned down after keys were pressed during the look: not counted"))
          << ::testing::PrintToString(log);
      EXPECT_EQ(model->settings().passwordHealth, PasswordHealth{});
    }
    // The next start finds the session as a new test would.
    TearDown();
    for (const auto& entry : fs::directory_iterator(folder.path())) fs::remove_all(entry.path());
    log.clear();
    session->unlock();
    pump([] { return false; }, 0.3);
    session->logind.lockedHint = 0;
  }
}

// The X window of the given name, mapped and viewable; no window manager runs, so top levels
// are the root's children.
bool windowShowing(const std::string& name) {
  X11Connection x(std::getenv("DISPLAY"));
  if (!x) return false;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x.display(), DefaultRootWindow(x.display()), &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(x.display(), children[i], &title) && title) {
      found = name == title && XGetWindowAttributes(x.display(), children[i], &attributes) &&
              attributes.map_state == IsViewable;
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

// Logging out sends SIGTERM, Ctrl+C in a terminal SIGINT: the program quits, whatever window is open.
TEST_F(UnlockSession, TheProgramQuitsOnSIGTERMAndSIGINTWithTheSetUpWindowOpen) {
  const fs::path program = test::binaryDir() / "QuorvaleUnlock" / "quorvale-unlock";
  ASSERT_TRUE(fs::exists(program)) << program;
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(::strsignal(signal));
    test::TempDir home;
    for (const char* sub : {"data", "config", "cache", "run"}) fs::create_directories(home / sub);
    fs::permissions(home / "run", fs::perms::owner_all);
    // Its own home and settings, the pretend logind's bus as the system bus, the recorded camera.
    test::ChildProcess app({program.string(), "--camera", liveness("live-d12.mp4").string()},
                           {{"HOME", home.path().string()},
                            {"XDG_DATA_HOME", (home / "data").string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"XDG_CACHE_HOME", (home / "cache").string()},
                            {"XDG_RUNTIME_DIR", (home / "run").string()},
                            {"DBUS_SYSTEM_BUS_ADDRESS", std::getenv("QUORVALE_TEST_SYSTEM_BUS")},
                            {"QT_QPA_PLATFORM", "xcb"},
                            {"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_GT(app.pid(), 0);
    // First start with nothing saved: the set-up window opens. Generous for a sanitizer build.
    bool shown = false;
    for (int i = 0; i < 1200 && !shown && app.running(); ++i) {
      shown = windowShowing("Welcome to Quorvale Unlock");
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(shown) << "the set-up window never showed";
    if (signal == SIGTERM) {
      // A second start asking for a recorded camera is refused aloud; the running copy carries on.
      const fs::path said = home / "second.err";
      test::ChildProcess second({"/bin/sh", "-c", "exec \"$0\" --camera \"$1\" 2>\"$2\"", program.string(),
                                 liveness("live-d13.mp4").string(), said.string()},
                                {{"HOME", home.path().string()},
                                 {"XDG_DATA_HOME", (home / "data").string()},
                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                 {"XDG_CACHE_HOME", (home / "cache").string()},
                                 {"XDG_RUNTIME_DIR", (home / "run").string()},
                                 {"DBUS_SYSTEM_BUS_ADDRESS", std::getenv("QUORVALE_TEST_SYSTEM_BUS")},
                                 {"QT_QPA_PLATFORM", "xcb"},
                                 {"ASAN_OPTIONS", "detect_leaks=0"}});
      const auto refused = second.wait(60.0);
      ASSERT_TRUE(refused.has_value()) << "the second start did not end";
      EXPECT_EQ(*refused, 2);
      std::ifstream in(said);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find("already running, and --camera is taken only when it starts"), std::string::npos) << text;
      EXPECT_TRUE(app.running());
    }
    ASSERT_EQ(::kill(app.pid(), signal), 0);
    const auto status = app.wait(60.0);
    ASSERT_TRUE(status.has_value()) << "still running a minute after the signal";
    EXPECT_EQ(*status, 0);
  }
}

}  // namespace
}  // namespace quorvale
