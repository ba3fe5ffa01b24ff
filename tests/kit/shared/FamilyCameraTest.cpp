#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "QuorvaleKit/shared/FamilyCameraUse.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using Claim = FamilyCameraUse::Claim;
using Claims = std::map<std::string, Claim>;
using Names = std::set<std::string>;

class FamilyCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    SharedDocuments::setNamespace(std::nullopt);
    notifier_ = std::make_shared<InProcessChangeNotifier>(loop_);
  }

  fs::path file() const { return dir_ / "data" / "Quorvale" / "Shared" / "camera-use.json"; }
  std::string bytes() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::int64_t revision() const { return nlohmann::json::parse(bytes())["revision"].get<std::int64_t>(); }
  Claims stored() const { return nlohmann::json::parse(bytes())["value"].get<FamilyCameraUse>().claims; }
  // Another process's write, straight into the document.
  void writeAsOtherProcess(const std::function<void(FamilyCameraUse&)>& change) {
    SharedDocument<FamilyCameraUse> other(FamilyCamera::documentName, {}, notifier_);
    other.update(change);
  }

  test::TempDir dir_;
  test::ManualMainLoop loop_{1000.0};
  std::shared_ptr<InProcessChangeNotifier> notifier_;
};

TEST_F(FamilyCameraTest, ClaimWritesOneRunningEntryAndRenewsItEveryFourSeconds) {
  FamilyCamera camera(loop_, notifier_);
  int told = 0;
  Names before;
  auto sub = camera.observeClaimants([&] {
    ++told;
    before = camera.claimants();
  });
  camera.claim(FamilyCamera::unlockClaimant);
  EXPECT_EQ(bytes(), R"({"revision":1,"value":{"claims":{"unlock":{"released":false,"until":1012}}}})");
  EXPECT_EQ(camera.claimants(), Names{"unlock"});
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(before.empty());  // observers are told before the change
  EXPECT_EQ(camera.holders(), (std::map<std::string, int>{{"unlock", 1}}));

  loop_.advance(3.9);
  EXPECT_EQ(stored().at("unlock").until, 1012.0);
  loop_.advance(0.1);
  EXPECT_EQ(stored().at("unlock"), (Claim{1016.0, false}));
  loop_.advance(4.0);
  EXPECT_EQ(stored().at("unlock"), (Claim{1020.0, false}));
  loop_.advance(30.0);  // held: never expires
  EXPECT_EQ(camera.claimants(), Names{"unlock"});
  EXPECT_EQ(told, 1);  // a refresh that finds the same set wakes nobody
}

TEST_F(FamilyCameraTest, OnlyTheLastReleaseWritesAndTheClaimLingersThreeSeconds) {
  FamilyCamera camera(loop_, notifier_);
  camera.claim("unlock");
  camera.claim("unlock");
  const auto afterClaims = revision();
  camera.release("unlock");
  EXPECT_EQ(revision(), afterClaims);
  loop_.advance(4.0);  // still renewed
  EXPECT_EQ(stored().at("unlock"), (Claim{1016.0, false}));
  loop_.advance(1.0);
  camera.release("unlock");  // at 1005
  EXPECT_EQ(stored().at("unlock"), (Claim{1008.0, true}));
  EXPECT_TRUE(camera.holders().empty());
  const auto afterRelease = revision();
  EXPECT_EQ(camera.claimants(), Names{"unlock"});  // released but running
  loop_.advance(3.0);
  EXPECT_EQ(camera.claimants(), Names{"unlock"});
  loop_.advance(0.05);  // the expiry timer at until + 0.05
  EXPECT_TRUE(camera.claimants().empty());
  loop_.advance(20.0);
  EXPECT_EQ(revision(), afterRelease);  // the renewal stopped with the last hold
  EXPECT_EQ(loop_.pendingTimers(), 0u);
  camera.release("unlock");  // not held: ignored
  EXPECT_EQ(revision(), afterRelease);
}

TEST_F(FamilyCameraTest, ReleaseKeepsAnEarlierEndAndPrunesExpiredClaims) {
  FamilyCamera camera(loop_, notifier_);
  camera.claim("unlock");
  writeAsOtherProcess([](FamilyCameraUse& use) {
    use.claims["unlock"].until = 1001.0;
    use.claims["gone"] = Claim{1000.5, false};
    use.claims["later"] = Claim{1030.0, true};
  });
  loop_.advance(0.5);  // at 1000.5: "gone" is no longer after now
  camera.release("unlock");
  EXPECT_EQ(stored(), (Claims{{"unlock", {1001.0, true}}, {"later", {1030.0, true}}}));
}

TEST_F(FamilyCameraTest, ReleasingAnEntryAnotherProcessRemovedChangesNothing) {
  FamilyCamera camera(loop_, notifier_);
  camera.claim("unlock");
  writeAsOtherProcess([](FamilyCameraUse& use) { use.claims.erase("unlock"); });
  const auto before = bytes();
  camera.release("unlock");
  EXPECT_EQ(bytes(), before);
}

TEST_F(FamilyCameraTest, ReleaseAllWritesOneReleasePerNameAndStopsRenewing) {
  FamilyCamera idle(loop_, notifier_);
  idle.releaseAll();
  EXPECT_FALSE(fs::exists(file().parent_path()));  // not even opened

  FamilyCamera camera(loop_, notifier_);
  camera.claim("unlock");
  camera.claim("unlock");
  camera.claim("scan");
  const auto before = revision();
  camera.releaseAll();
  EXPECT_EQ(revision(), before + 2);
  EXPECT_EQ(stored(), (Claims{{"unlock", {1003.0, true}}, {"scan", {1003.0, true}}}));
  EXPECT_TRUE(camera.holders().empty());
  loop_.advance(10.0);
  EXPECT_EQ(revision(), before + 2);
  EXPECT_TRUE(camera.claimants().empty());
}

TEST_F(FamilyCameraTest, TwoInstancesSeeEachOthersClaims) {
  auto holder = std::make_unique<FamilyCamera>(loop_, notifier_);
  FamilyCamera watcher(loop_, notifier_);
  FamilyCamera late(loop_, notifier_);
  watcher.refresh();
  late.refresh();
  holder->claim("unlock");
  EXPECT_TRUE(late.claimants().empty());  // not told yet
  // Asked directly, the file answers before the announcement arrives.
  EXPECT_TRUE(watcher.isClaimed());
  loop_.runPending();
  EXPECT_EQ(late.claimants(), Names{"unlock"});

  // The holder goes without releasing: the others let go shortly after its last end, with no write.
  loop_.advance(4.0);  // renewed to 1016
  holder.reset();
  const auto last = revision();
  loop_.advance(11.9);
  EXPECT_EQ(watcher.claimants(), Names{"unlock"});
  loop_.advance(0.2);
  EXPECT_TRUE(watcher.claimants().empty());
  EXPECT_TRUE(late.claimants().empty());
  EXPECT_EQ(revision(), last);
}

TEST_F(FamilyCameraTest, ClaimsUnderDifferentNamesNeverOverwriteEachOther) {
  FamilyCamera first(loop_, notifier_);
  FamilyCamera second(loop_, notifier_);
  first.claim("unlock");
  second.claim("scan");  // before hearing of the first claim: the write still starts from the file
  loop_.advance(1.0);
  first.release("unlock");
  EXPECT_EQ(stored(), (Claims{{"unlock", {1004.0, true}}, {"scan", {1012.0, false}}}));
  second.setRespected({"unlock", "scan"});
  EXPECT_EQ(second.claimants(), (Names{"unlock", "scan"}));
  loop_.advance(3.1);
  EXPECT_EQ(second.claimants(), Names{"scan"});
  EXPECT_EQ(stored().at("scan"), (Claim{1016.0, false}));  // renewed at 1004
}

TEST_F(FamilyCameraTest, OnlyRespectedClaimantsCount) {
  FamilyCamera other(loop_, notifier_);
  FamilyCamera watcher(loop_, notifier_);
  watcher.refresh();
  other.claim("screen-recorder");
  loop_.runPending();
  EXPECT_TRUE(watcher.claimants().empty());
  EXPECT_FALSE(watcher.isClaimed());
  EXPECT_TRUE(stored().contains("screen-recorder"));

  watcher.setRespected({"unlock", "screen-recorder"});
  EXPECT_EQ(watcher.claimants(), Names{"screen-recorder"});
  watcher.setRespected({});
  EXPECT_TRUE(watcher.claimants().empty());
  other.releaseAll();
  loop_.advance(3.1);
  // Nothing respected: nothing to expire, only the unrespected claim left until its end.
  EXPECT_EQ(loop_.pendingTimers(), 0u);
}

TEST_F(FamilyCameraTest, SettledReleasesStopCountingUntilTheNextClaim) {
  FamilyCamera holder(loop_, notifier_);
  FamilyCamera watcher(loop_, notifier_);
  holder.claim("unlock");
  loop_.runPending();
  watcher.settle();  // a running claim is not settled
  EXPECT_EQ(watcher.claimants(), Names{"unlock"});
  holder.release("unlock");
  loop_.runPending();
  EXPECT_EQ(watcher.claimants(), Names{"unlock"});
  watcher.settle();
  EXPECT_TRUE(watcher.claimants().empty());
  loop_.advance(1.0);
  holder.claim("unlock");
  loop_.runPending();
  EXPECT_EQ(watcher.claimants(), Names{"unlock"});
}

TEST_F(FamilyCameraTest, ADocumentWithoutReleasedFlagsIsSetAsideAndTheNextClaimStartsAfresh) {
  fs::create_directories(file().parent_path());
  std::ofstream(file()) << R"({"revision":3,"value":{"claims":{"x":{"until":5000}}}})";
  FamilyCamera camera(loop_, notifier_);
  EXPECT_FALSE(camera.isClaimed());
  camera.claim("unlock");
  EXPECT_EQ(revision(), 1);
  EXPECT_EQ(stored(), (Claims{{"unlock", {1012.0, false}}}));
}

}  // namespace
}  // namespace quorvale
