#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/DemandStream.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using Stream = DemandStream<std::vector<std::string>>;

struct Rig {
  test::ManualMainLoop loop{1000};
  QuorvaleActivity activity{std::make_shared<ReportedActivitySource>(), loop};
  // Each start (true) and stop (false) the stream was told.
  std::vector<bool> told;
  std::vector<std::vector<std::string>> shown;
  std::unique_ptr<Stream> stream =
      std::make_unique<Stream>(loop, activity, Stream::Steps{.running = [this](bool run) { told.push_back(run); }});
  Subscription watch = stream->observe([this](const std::vector<std::string>& state) { shown.push_back(state); });
};

TEST(DemandStreamTest, RunsWhileADemandLivesAndTheSessionIsInUse) {
  Rig rig;
  rig.activity.pause(ActivityPause::locked);
  DemandToken a = rig.stream->demand();
  EXPECT_TRUE(rig.told.empty()) << "paused: not started";
  rig.activity.resume(ActivityPause::locked);
  EXPECT_EQ(rig.told, std::vector<bool>{true});
  EXPECT_TRUE(rig.stream->isRunning());

  // A second demand, and one of two going, change nothing; the last one's going stops it when the loop turns.
  DemandToken b = rig.stream->demand();
  a.reset();
  rig.loop.runPending();
  EXPECT_EQ(rig.told, std::vector<bool>{true});
  b.reset();
  EXPECT_TRUE(rig.stream->isRunning());
  rig.loop.runPending();
  EXPECT_EQ(rig.told, (std::vector<bool>{true, false}));

  // A pause stops it and the wake starts it again; a pause without demand tells nothing.
  DemandToken c = rig.stream->demand();
  rig.activity.pause(ActivityPause::asleep);
  rig.activity.resume(ActivityPause::asleep);
  EXPECT_EQ(rig.told, (std::vector<bool>{true, false, true, false, true}));
  c.reset();
  rig.loop.runPending();
  rig.activity.pause(ActivityPause::asleep);
  rig.activity.resume(ActivityPause::asleep);
  EXPECT_EQ(rig.told.size(), 6u);
}

TEST(DemandStreamTest, PublishesWhatChangedAndCountsOnlyTheStreamAsPublished) {
  Rig rig;
  // A change of the service's own publishes a changed state, but nothing the stream brought.
  rig.stream->publish({"mine"});
  EXPECT_FALSE(rig.stream->hasPublished());
  EXPECT_EQ(rig.shown.size(), 1u);
  // The stream's first word counts even when it changes nothing; after that only changes are told.
  rig.stream->publishRead({"mine"});
  EXPECT_TRUE(rig.stream->hasPublished());
  EXPECT_EQ(rig.shown.size(), 2u);
  rig.stream->publishRead({"mine"});
  EXPECT_EQ(rig.shown.size(), 2u);
  rig.stream->publishRead({"a", "b"});
  EXPECT_EQ(rig.shown.back(), (std::vector<std::string>{"a", "b"}));
  rig.stream->tellAgain();
  EXPECT_EQ(rig.shown.size(), 4u);
}

TEST(DemandStreamTest, ADemoStandsInAndStopsTheStreamUntilItEnds) {
  Rig rig;
  DemandToken view = rig.stream->demand();
  rig.stream->publishRead({"live"});
  rig.stream->setDemo(std::vector<std::string>{"demo"});
  EXPECT_EQ(rig.stream->state(), std::vector<std::string>{"demo"});
  EXPECT_TRUE(rig.stream->hasPublished());
  EXPECT_EQ(rig.told, (std::vector<bool>{true, false}));
  EXPECT_FALSE(rig.stream->isRunning());

  // Nothing the service publishes shows while the demo stands in; a wake does not start the stream.
  rig.stream->publishRead({"late"});
  rig.stream->publish({"late"});
  rig.activity.pause(ActivityPause::locked);
  rig.activity.resume(ActivityPause::locked);
  EXPECT_EQ(rig.stream->state(), std::vector<std::string>{"demo"});
  EXPECT_EQ(rig.told.size(), 2u);

  // Its end shows the cleared state, not published, and starts the stream again.
  rig.stream->setDemo(std::nullopt);
  EXPECT_TRUE(rig.stream->state().empty());
  EXPECT_FALSE(rig.stream->hasPublished());
  EXPECT_EQ(rig.told, (std::vector<bool>{true, false, true}));
  rig.stream->publishRead({"live"});
  EXPECT_EQ(rig.stream->state(), std::vector<std::string>{"live"});
}

TEST(DemandStreamTest, ATokenOutlivingTheStreamDoesNothing) {
  Rig rig;
  DemandToken view = rig.stream->demand();
  rig.stream.reset();
  view.reset();
  rig.loop.runPending();
  EXPECT_EQ(rig.told, std::vector<bool>{true});
}

}  // namespace
}  // namespace quorvale
