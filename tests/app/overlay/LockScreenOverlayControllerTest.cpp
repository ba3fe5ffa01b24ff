#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "QuorvaleKit/system/LockScreenSpace.h"
#include "QuorvaleKit/system/widgets/LockScreenWindow.h"
#include "QuorvaleUnlock/overlay/LockScreenOverlayController.h"
#include "QuorvaleUnlock/overlay/OverlayRoot.h"
#include "tests/support/OffscreenApplication.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

// A lock-screen space that exists: what a platform with one would give the panel.
class PretendSpace final : public LockScreenSpaceBackend {
 public:
  bool isAvailable() override { return true; }
  void createSpace(int) override { ++spacesMade; }
  void addWindow(std::uint64_t) override { ++added; }
  void removeWindow(std::uint64_t) override { ++removed; }
  int spacesMade = 0, added = 0, removed = 0;
};

struct World {
  bool available = true;
  bool locked = true;
  bool reduceMotion = false;
  std::vector<ScreenFacts> screens{
      {QStringLiteral("eDP-1"), QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048), 0, {}, {}, true}};
  int haptics = 0;
  int activations = 0;
  int screenReads = 0;
  std::function<void()> screensChanged;
  // What a careless platform might keep after the watch ended.
  std::function<void()> keptScreensChanged;
};

class OverlayController : public ::testing::Test {
 protected:
  void SetUp() override {
    test::offscreenApplication();
    backend_ = std::make_shared<PretendSpace>();
    spaces_.backend = backend_;
    OverlayEnvironment env;
    env.loop = loop_;
    env.lockScreenAvailable = [this] { return world_.available; };
    env.isScreenLocked = [this] { return world_.locked; };
    env.reduceMotion = [this] { return world_.reduceMotion; };
    env.screens = [this] {
      ++world_.screenReads;
      return world_.screens;
    };
    env.makeWindow = [this](QWidget* content, const QRect& frame) {
      return std::make_unique<LockScreenWindow>(content, frame, &spaces_, [this] { return world_.locked; });
    };
    env.haptic = [this] { ++world_.haptics; };
    env.watchScreens = [this](std::function<void()> changed) -> std::shared_ptr<void> {
      world_.screensChanged = changed;
      world_.keptScreensChanged = changed;
      return std::shared_ptr<void>(new int(0), [this](void* token) {
        delete static_cast<int*>(token);
        world_.screensChanged = nullptr;
      });
    };
    controller_ = LockScreenOverlayController::make(std::move(env));
    controller_->onActivate = [this] { ++world_.activations; };
  }

  OverlayPhase failure() { return OverlayPhase::makeFailure(UnlockFailure::notRecognised()); }
  bool hasPanel() const { return controller_->window() != nullptr; }
  OverlayPhase::Kind shown() const { return controller_->model()->phase().kind; }

  World world_;
  std::shared_ptr<test::ManualMainLoop> loop_ = std::make_shared<test::ManualMainLoop>();
  std::shared_ptr<PretendSpace> backend_;
  LockScreenSpaces spaces_;
  std::shared_ptr<LockScreenOverlayController> controller_;
};

TEST_F(OverlayController, ScanningShowsClosedFirstThenScanningOneTurnLater) {
  controller_->present(OverlayPhase::scanning());
  ASSERT_TRUE(hasPanel());
  EXPECT_TRUE(controller_->window()->isOnLockScreen());
  EXPECT_EQ(shown(), OverlayPhase::Kind::closed);
  EXPECT_TRUE(controller_->window()->acceptsMouse());
  loop_->runPending();
  EXPECT_EQ(shown(), OverlayPhase::Kind::scanning);
  EXPECT_FALSE(controller_->window()->acceptsMouse());
  EXPECT_TRUE(controller_->watchingScreens());
}

TEST_F(OverlayController, MouseRuleFollowsThePhase) {
  struct Case {
    OverlayPhase phase;
    bool accepts;
  };
  const std::vector<Case> cases = {{OverlayPhase::closed(), true},
                                   {OverlayPhase::scanning(), false},
                                   {OverlayPhase::makePrompt(LivenessPrompt::turnHead), false},
                                   {OverlayPhase::success(), false},
                                   {failure(), true},
                                   {OverlayPhase::makeFailure(UnlockFailure::cameraUnavailable("x")), true}};
  controller_->present(OverlayPhase::closed());
  loop_->runPending();
  for (const Case& c : cases) {
    controller_->present(c.phase);
    loop_->runPending();
    EXPECT_EQ(shown(), c.phase.kind);
    EXPECT_EQ(controller_->window()->acceptsMouse(), c.accepts) << int(c.phase.kind);
  }
  controller_->present(OverlayPhase::leaving());
  EXPECT_FALSE(controller_->window()->acceptsMouse());
}

TEST_F(OverlayController, ClosedNeedsNoDeferredStep) {
  controller_->present(OverlayPhase::closed());
  loop_->runPending();
  EXPECT_EQ(shown(), OverlayPhase::Kind::closed);
  EXPECT_TRUE(controller_->window()->acceptsMouse());
}

TEST_F(OverlayController, AStaleDeferredStepDoesNotTouchANewPanel) {
  controller_->present(OverlayPhase::scanning());
  controller_->present(OverlayPhase::hidden());
  EXPECT_FALSE(hasPanel());
  controller_->present(failure());
  loop_->runPending();  // both deferred steps run; only the new panel's counts
  ASSERT_TRUE(hasPanel());
  EXPECT_EQ(shown(), OverlayPhase::Kind::failure);
  EXPECT_TRUE(controller_->window()->acceptsMouse());
}

TEST_F(OverlayController, ANewerPhaseBeforeTheDeferredStepIsNotUndone) {
  struct Case {
    OverlayPhase second;
    OverlayPhase::Kind shown;
  };
  const std::vector<Case> cases = {{OverlayPhase::leaving(), OverlayPhase::Kind::leaving},
                                   {OverlayPhase::success(), OverlayPhase::Kind::success},
                                   {OverlayPhase::closed(), OverlayPhase::Kind::closed}};
  for (const Case& c : cases) {
    controller_->present(OverlayPhase::hidden());
    controller_->present(OverlayPhase::scanning());
    controller_->present(c.second);
    loop_->runPending();
    ASSERT_TRUE(hasPanel());
    EXPECT_EQ(shown(), c.shown) << int(c.shown);
  }
}

TEST_F(OverlayController, LeavingRemovesThePanelAfterItsDelay) {
  struct Case {
    bool reduceMotion;
    Duration delay;
  };
  for (const Case c : {Case{false, 0.34}, Case{true, 0.16}}) {
    world_.reduceMotion = c.reduceMotion;
    controller_->present(OverlayPhase::success());
    loop_->runPending();
    controller_->present(OverlayPhase::leaving());
    EXPECT_EQ(shown(), OverlayPhase::Kind::leaving);
    EXPECT_TRUE(controller_->removalPending());
    loop_->advance(c.delay - 0.01);
    EXPECT_TRUE(hasPanel()) << c.delay;
    loop_->advance(0.02);
    EXPECT_FALSE(hasPanel()) << c.delay;
    EXPECT_FALSE(controller_->watchingScreens());
  }
}

TEST_F(OverlayController, ForcedReduceMotionDoesNotShortenTheRemoval) {
  controller_->present(OverlayPhase::success());
  loop_->runPending();
  controller_->model()->setForceReduceMotion(true);
  controller_->present(OverlayPhase::leaving());
  loop_->advance(0.2);
  EXPECT_TRUE(hasPanel());
  loop_->advance(0.2);
  EXPECT_FALSE(hasPanel());
}

TEST_F(OverlayController, ARepeatedLeavingRestartsTheDelay) {
  controller_->present(OverlayPhase::success());
  loop_->runPending();
  controller_->present(OverlayPhase::leaving());
  loop_->advance(0.3);
  controller_->present(OverlayPhase::leaving());
  loop_->advance(0.3);
  EXPECT_TRUE(hasPanel());
  loop_->advance(0.05);
  EXPECT_FALSE(hasPanel());
}

TEST_F(OverlayController, AVisiblePhaseDuringLeavingKeepsThePanel) {
  controller_->present(OverlayPhase::success());
  loop_->runPending();
  LockScreenWindow* panel = controller_->window();
  controller_->present(OverlayPhase::leaving());
  loop_->advance(0.2);
  controller_->present(OverlayPhase::scanning());
  EXPECT_FALSE(controller_->removalPending());
  loop_->advance(1.0);
  EXPECT_EQ(controller_->window(), panel);
  EXPECT_EQ(shown(), OverlayPhase::Kind::scanning);
}

TEST_F(OverlayController, NothingShowsWhileUnlockedOrWithoutALockScreenSpace) {
  struct Case {
    const char* name;
    bool available, locked;
  };
  for (const Case c : {Case{"unlocked", true, false}, Case{"no space", false, true}}) {
    world_.available = true;
    world_.locked = true;
    controller_->present(OverlayPhase::scanning());
    loop_->runPending();
    ASSERT_TRUE(hasPanel()) << c.name;
    world_.available = c.available;
    world_.locked = c.locked;
    controller_->present(failure());
    EXPECT_FALSE(hasPanel()) << c.name;
    controller_->present(OverlayPhase::closed());
    EXPECT_FALSE(hasPanel()) << c.name;
  }
}

TEST_F(OverlayController, LeavingAndHiddenWithoutAPanelDoNothing) {
  controller_->present(OverlayPhase::leaving());
  EXPECT_FALSE(hasPanel());
  EXPECT_FALSE(controller_->removalPending());
  controller_->present(OverlayPhase::hidden());
  EXPECT_FALSE(hasPanel());
}

TEST_F(OverlayController, NoScreenNoPanelAndTheNextPhaseTriesAgain) {
  const auto screens = world_.screens;
  world_.screens.clear();
  controller_->present(OverlayPhase::scanning());
  EXPECT_FALSE(hasPanel());
  world_.screens = screens;
  controller_->present(OverlayPhase::scanning());
  EXPECT_TRUE(hasPanel());
}

TEST_F(OverlayController, PointerOverAnInvitingIslandTicksAndAsksOnce) {
  controller_->present(failure());
  loop_->runPending();
  OverlayModel* model = controller_->model();
  model->setHovering(true);
  model->setHovering(true);  // moving inside
  EXPECT_EQ(world_.haptics, 1);
  EXPECT_EQ(world_.activations, 1);
  model->setHovering(false);
  model->setHovering(true);
  EXPECT_EQ(world_.haptics, 2);
  EXPECT_EQ(world_.activations, 2);
}

TEST_F(OverlayController, PointerDuringALookDoesNothing) {
  for (const OverlayPhase& phase :
       {OverlayPhase::scanning(), OverlayPhase::makePrompt(LivenessPrompt::turnHead), OverlayPhase::success()}) {
    controller_->present(phase);
    loop_->runPending();
    controller_->model()->setHovering(true);
    controller_->model()->setHovering(false);
  }
  EXPECT_EQ(world_.haptics, 0);
  EXPECT_EQ(world_.activations, 0);
}

TEST_F(OverlayController, PointerMovedOntoTheIslandsRectangle) {
  controller_->present(failure());
  loop_->runPending();
  auto* root = controller_->window()->panel().findChild<OverlayRoot*>();
  ASSERT_NE(root, nullptr);
  root->resize(controller_->window()->panel().size());
  const QRectF island = root->islandFrame();
  ASSERT_FALSE(island.isEmpty());
  QTest::mouseMove(root, QPoint(4, int(island.bottom()) + 10));
  EXPECT_FALSE(controller_->model()->hovering());
  QTest::mouseMove(root, island.center().toPoint());
  EXPECT_TRUE(controller_->model()->hovering());
  EXPECT_EQ(world_.activations, 1);
}

TEST_F(OverlayController, PanelHangsFromTheTopOfTheChosenScreen) {
  world_.screens = {{QStringLiteral("HDMI-1"), QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), 0, {}, {}, false},
                    {QStringLiteral("DP-2"), QRect(1920, 0, 2560, 1440), QRect(1920, 40, 2560, 1400), 0, {}, {}, true}};
  controller_->present(OverlayPhase::closed());
  ASSERT_TRUE(hasPanel());
  const QRect frame = controller_->window()->panel().geometry();
  // The open pill plus room: 232 + 56 wide, 40 + 6 + 92 + 28 tall, centred on the primary screen.
  EXPECT_EQ(frame, QRect(1920 + 1280 - 144, 0, 288, 166));
  EXPECT_DOUBLE_EQ(controller_->model()->layout().topInset, 46);
}

TEST_F(OverlayController, AScreenChangeUpdatesTheLayoutAtOnceAndTheFrameOnlyWhileLocked) {
  controller_->present(OverlayPhase::closed());
  ASSERT_TRUE(world_.screensChanged);
  const QRect before = controller_->window()->panel().geometry();
  world_.screens[0].available = QRect(0, 48, 1920, 1032);
  world_.locked = false;
  world_.screensChanged();
  EXPECT_DOUBLE_EQ(controller_->model()->layout().topInset, 54);
  EXPECT_EQ(controller_->window()->panel().geometry(), before);
  world_.locked = true;
  world_.screens[0].geometry = QRect(0, 0, 2560, 1440);
  world_.screens[0].available = QRect(0, 48, 2560, 1392);
  world_.screensChanged();
  EXPECT_EQ(controller_->window()->panel().geometry(), QRect(1280 - 144, 0, 288, 54 + 92 + 28));
}

TEST_F(OverlayController, APendingRemovalDoesNotOutliveTheController) {
  controller_->present(OverlayPhase::success());
  loop_->runPending();
  controller_->present(OverlayPhase::leaving());
  EXPECT_EQ(loop_->pendingTimers(), 1U);
  controller_.reset();
  EXPECT_EQ(loop_->pendingTimers(), 0U);
  loop_->advance(1.0);
}

TEST_F(OverlayController, WhatItHandedOutDoesNothingOnceItIsGone) {
  controller_->present(failure());
  ASSERT_TRUE(hasPanel());
  // The step into the failure look waits on the loop; the island's hover and the screen watch hold callbacks.
  auto hover = controller_->model()->onRetryHover;
  ASSERT_TRUE(hover);
  controller_.reset();
  EXPECT_FALSE(world_.screensChanged) << "the watch ends with the controller";
  const int reads = world_.screenReads;
  loop_->runPending();
  hover();
  world_.keptScreensChanged();
  EXPECT_EQ(world_.activations, 0);
  EXPECT_EQ(world_.screenReads, reads);
}

// This desktop's own environment: Linux lockers leave no room above them, so no phase ever makes a panel.
TEST(DesktopOverlay, NeverShowsAPanelWithoutALockScreenSpace) {
  test::offscreenApplication();
  ASSERT_FALSE(LockScreenWindow::isAvailable());
  auto loop = std::make_shared<test::ManualMainLoop>();
  auto controller = LockScreenOverlayController::make(OverlayEnvironment::desktop(loop));
  for (const OverlayPhase& phase :
       {OverlayPhase::closed(), OverlayPhase::scanning(), OverlayPhase::makePrompt(LivenessPrompt::turnHead),
        OverlayPhase::success(), OverlayPhase::makeFailure(UnlockFailure::notLive()), OverlayPhase::leaving(),
        OverlayPhase::hidden()}) {
    controller->present(phase);
    loop->runPending();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(controller->model(), nullptr);
  }
}

}  // namespace
}  // namespace quorvale
