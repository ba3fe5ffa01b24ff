#include <gtest/gtest.h>

#include <functional>

#include "QuorvaleUnlockCore/unlock/UnlockSettings.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using V = DefaultsValue;
using Keys = UnlockSettings::Keys;

V strings(std::vector<std::string> s) { return V::stringArray(s); }

TEST(UnlockSettings, AnEmptyStoreLoadsTheDefaults) {
  InMemoryDefaultsStore store;
  const auto s = UnlockSettings::load(store);
  EXPECT_EQ(s, UnlockSettings{});
  EXPECT_FALSE(s.isEnabled);
  EXPECT_EQ(s.triggers, UnlockTriggerSet{UnlockTrigger::onReturn});
  EXPECT_TRUE(s.showsAnimation);
  EXPECT_EQ(s.strictness, MatchStrictness::standard);
  EXPECT_EQ(s.livenessMode, LivenessMode::standard);
  EXPECT_EQ(s.scanSeconds, 5);
  EXPECT_EQ(s.autoLock, AutoLockInterval::week);
  EXPECT_EQ(s.builtInDisplayCameraID, std::nullopt);
  EXPECT_EQ(s.externalDisplayCameraID, std::nullopt);
  EXPECT_FALSE(s.hasFinishedWelcome);
  EXPECT_EQ(s.passwordHealth, PasswordHealth{});
}

struct LoadCase {
  const char* name;
  std::string_view key;
  DefaultsValue stored;
  std::function<void(UnlockSettings&)> expect;  // applied to the defaults
};

TEST(UnlockSettings, EachStoredFormLoadsOnItsOwn) {
  const auto same = [](UnlockSettings&) {};
  const std::vector<LoadCase> cases{
      {"enabled", Keys::enabled, V::boolean(true), [](auto& s) { s.isEnabled = true; }},
      {"enabled as text", Keys::enabled, V::string("true"), same},
      {"enabled as number", Keys::enabled, V::integer(1), same},
      {"relaxed", Keys::strictness, V::string("relaxed"), [](auto& s) { s.strictness = MatchStrictness::relaxed; }},
      {"strict", Keys::strictness, V::string("strict"), [](auto& s) { s.strictness = MatchStrictness::strict; }},
      {"Strict with a capital", Keys::strictness, V::string("Strict"), same},
      {"strictness as number", Keys::strictness, V::integer(2), same},
      {"liveness strict", Keys::livenessMode, V::string("strict"),
       [](auto& s) { s.livenessMode = LivenessMode::strict; }},
      {"liveness HEAVY", Keys::livenessMode, V::string("HEAVY"),
       [](auto& s) { s.livenessMode = LivenessMode::strict; }},
      {"liveness unknown", Keys::livenessMode, V::string("paranoid"), same},
      {"liveness as number", Keys::livenessMode, V::integer(1), same},
      {"both triggers", Keys::triggers, strings({"onReturn", "onSpace"}),
       [](auto& s) {
         s.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
       }},
      {"older names", Keys::triggers, strings({"onWake", "onSpace"}),
       [](auto& s) {
         s.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
       }},
      {"duplicates fold", Keys::triggers, strings({"onSpace", "onReturn", "onSpace"}),
       [](auto& s) {
         s.triggers = {UnlockTrigger::onReturn, UnlockTrigger::onSpace};
       }},
      {"space only", Keys::triggers, strings({"onSpace"}), [](auto& s) { s.triggers = {UnlockTrigger::onSpace}; }},
      {"empty list", Keys::triggers, strings({}), [](auto& s) { s.triggers = {}; }},
      {"only unknown names", Keys::triggers, strings({"onTap"}), [](auto& s) { s.triggers = {}; }},
      {"a non-string element", Keys::triggers, V::array({V::string("onSpace"), V::integer(1)}), same},
      {"triggers not a list", Keys::triggers, V::string("onSpace"), same},
      {"animation off", Keys::showsAnimation, V::boolean(false), [](auto& s) { s.showsAnimation = false; }},
      {"animation as text", Keys::showsAnimation, V::string("no"), same},
      {"10 seconds", Keys::scanSeconds, V::integer(10), [](auto& s) { s.scanSeconds = 10; }},
      {"3 seconds", Keys::scanSeconds, V::integer(3), [](auto& s) { s.scanSeconds = 3; }},
      {"7 seconds", Keys::scanSeconds, V::integer(7), same},
      {"-3 seconds", Keys::scanSeconds, V::integer(-3), same},
      {"8.0 as a double", Keys::scanSeconds, V::real(8.0), same},
      {"month", Keys::autoLock, V::string("month"), [](auto& s) { s.autoLock = AutoLockInterval::month; }},
      {"never", Keys::autoLock, V::string("never"), [](auto& s) { s.autoLock = AutoLockInterval::never; }},
      {"unknown interval", Keys::autoLock, V::string("fortnight"), same},
      {"built-in camera", Keys::builtInDisplayCamera, V::string("cam-a"),
       [](auto& s) { s.builtInDisplayCameraID = "cam-a"; }},
      {"external camera", Keys::externalDisplayCamera, V::string("cam-b"),
       [](auto& s) { s.externalDisplayCameraID = "cam-b"; }},
      {"camera as number", Keys::externalDisplayCamera, V::integer(4), same},
      {"welcome finished", Keys::welcomeFinished, V::boolean(true), [](auto& s) { s.hasFinishedWelcome = true; }},
      {"two failures", Keys::passwordFailures, V::integer(2), [](auto& s) { s.passwordHealth.failures = 2; }},
      {"negative failures", Keys::passwordFailures, V::integer(-4), same},
      {"suspended", Keys::passwordSuspended, V::boolean(true), [](auto& s) { s.passwordHealth.suspended = true; }},
      {"needs notice", Keys::passwordNeedsNotice, V::boolean(true),
       [](auto& s) { s.passwordHealth.needsNotice = true; }},
  };
  for (const auto& c : cases) {
    InMemoryDefaultsStore store;
    store.set(c.key, c.stored);
    UnlockSettings expected;
    c.expect(expected);
    EXPECT_EQ(UnlockSettings::load(store), expected) << c.name;
  }
}

TEST(UnlockSettings, OneBadKeyDoesNotSpoilTheOthers) {
  InMemoryDefaultsStore store;
  store.setBoolean(Keys::enabled, true);
  store.setInteger(Keys::scanSeconds, 99);
  store.setString(Keys::autoLock, "never");
  store.setString(Keys::triggers, "onSpace");
  store.setInteger(Keys::passwordFailures, -1);
  store.setBoolean(Keys::passwordSuspended, true);
  const auto s = UnlockSettings::load(store);
  EXPECT_TRUE(s.isEnabled);
  EXPECT_EQ(s.scanSeconds, 5);
  EXPECT_EQ(s.autoLock, AutoLockInterval::never);
  EXPECT_EQ(s.triggers, UnlockTriggerSet{UnlockTrigger::onReturn});
  EXPECT_EQ(s.passwordHealth, (PasswordHealth{0, true, false}));
}

TEST(UnlockSettings, SaveWritesEveryKeyInItsStoredForm) {
  InMemoryDefaultsStore store;
  UnlockSettings s;
  s.isEnabled = true;
  s.triggers = {UnlockTrigger::onSpace, UnlockTrigger::onReturn};
  s.showsAnimation = false;
  s.strictness = MatchStrictness::strict;
  s.livenessMode = LivenessMode::strict;
  s.scanSeconds = 8;
  s.autoLock = AutoLockInterval::twoWeeks;
  s.builtInDisplayCameraID = "built-in";
  s.externalDisplayCameraID = "usb";
  s.hasFinishedWelcome = true;
  s.passwordHealth = {3, true, true};
  s.save(store);

  auto keys = store.keys();
  std::vector<std::string> all(Keys::all.begin(), Keys::all.end());
  std::sort(keys.begin(), keys.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(keys, all);
  EXPECT_EQ(store.object(Keys::enabled), V::boolean(true));
  EXPECT_EQ(store.object(Keys::strictness), V::string("strict"));
  EXPECT_EQ(store.object(Keys::livenessMode), V::string("strict"));
  EXPECT_EQ(store.object(Keys::triggers), strings({"onReturn", "onSpace"}));
  EXPECT_EQ(store.object(Keys::showsAnimation), V::boolean(false));
  EXPECT_EQ(store.object(Keys::scanSeconds), V::integer(8));
  EXPECT_EQ(store.object(Keys::autoLock), V::string("twoWeeks"));
  EXPECT_EQ(store.object(Keys::builtInDisplayCamera), V::string("built-in"));
  EXPECT_EQ(store.object(Keys::externalDisplayCamera), V::string("usb"));
  EXPECT_EQ(store.object(Keys::welcomeFinished), V::boolean(true));
  EXPECT_EQ(store.object(Keys::passwordFailures), V::integer(3));
  EXPECT_EQ(store.object(Keys::passwordSuspended), V::boolean(true));
  EXPECT_EQ(store.object(Keys::passwordNeedsNotice), V::boolean(true));
  EXPECT_EQ(UnlockSettings::load(store), s);
}

TEST(UnlockSettings, SavingDefaultsWritesThemAndRemovesUnsetCameras) {
  InMemoryDefaultsStore store;
  store.setString(Keys::builtInDisplayCamera, "old");
  store.setString(Keys::strictness, "Strict");
  UnlockSettings::load(store).save(store);
  EXPECT_FALSE(store.contains(Keys::externalDisplayCamera));
  EXPECT_EQ(store.string(Keys::builtInDisplayCamera), "old");
  EXPECT_EQ(store.string(Keys::strictness), "standard");  // rewritten only by the save
  EXPECT_EQ(store.stringArray(Keys::triggers), std::vector<std::string>{"onReturn"});
  EXPECT_EQ(store.keys().size(), 12U);

  UnlockSettings cleared;
  cleared.save(store);
  EXPECT_FALSE(store.contains(Keys::builtInDisplayCamera));
  EXPECT_EQ(store.object(Keys::triggers), strings({"onReturn"}));

  cleared.triggers = {};
  cleared.save(store);
  EXPECT_EQ(store.object(Keys::triggers), strings({}));
  EXPECT_EQ(UnlockSettings::load(store).triggers, UnlockTriggerSet{});
}

TEST(UnlockSettings, SettingsSurviveARestartInTheirFile) {
  test::TempDir dir;
  UnlockSettings s;
  s.isEnabled = true;
  s.triggers = {UnlockTrigger::onSpace};
  s.scanSeconds = 10;
  s.externalDisplayCameraID = "usb-cam";
  s.passwordHealth = {1, false, false};
  {
    auto store = FileDefaultsStore::open("app.kelpmarrows.unlock", dir.path());
    ASSERT_TRUE(store.has_value());
    s.save(**store);
  }
  auto reopened = FileDefaultsStore::open("app.kelpmarrows.unlock", dir.path());
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(UnlockSettings::load(**reopened), s);
}

struct TriggerMigration {
  const char* name;
  std::optional<DefaultsValue> stored;
  bool wrote;
  std::optional<DefaultsValue> after;
};

TEST(UnlockSettings, TriggerMigrationRewritesOnlyOlderForms) {
  const std::vector<TriggerMigration> cases{
      {"missing", std::nullopt, false, std::nullopt},
      {"older and space", strings({"onWake", "onSpace"}), true, strings({"onReturn", "onSpace"})},
      {"both older names", strings({"onLock", "onWake"}), true, strings({"onReturn"})},
      {"canonical but unordered", strings({"onSpace", "onReturn", "onSpace"}), false,
       strings({"onSpace", "onReturn", "onSpace"})},
      {"canonical twice", strings({"onReturn", "onReturn"}), false, strings({"onReturn", "onReturn"})},
      {"unknown only", strings({"onTap"}), true, strings({})},
      {"unknown and a number", V::array({V::string("onTap"), V::integer(1)}), false,
       V::array({V::string("onTap"), V::integer(1)})},
      {"empty", strings({}), false, strings({})},
  };
  for (const auto& c : cases) {
    InMemoryDefaultsStore store;
    if (c.stored) store.set(Keys::triggers, *c.stored);
    const auto loadedBefore = UnlockSettings::load(store);
    EXPECT_EQ(UnlockSettings::migrateTriggers(store), c.wrote) << c.name;
    EXPECT_EQ(store.object(Keys::triggers), c.after) << c.name;
    EXPECT_EQ(UnlockSettings::load(store), loadedBefore) << c.name << ": a migration never changes the loaded value";
    EXPECT_FALSE(UnlockSettings::migrateTriggers(store)) << c.name << ": runs once";
  }
}

struct LivenessMigration {
  const char* name;
  std::optional<DefaultsValue> stored;
  bool wrote;
  std::optional<DefaultsValue> after;
};

TEST(UnlockSettings, LivenessMigrationWritesTheCanonicalName) {
  const std::vector<LivenessMigration> cases{
      {"missing", std::nullopt, false, std::nullopt},
      {"HEAVY", V::string("HEAVY"), true, V::string("strict")},
      {"heavy", V::string("heavy"), true, V::string("strict")},
      {"Strict", V::string("Strict"), true, V::string("strict")},
      {"strict", V::string("strict"), false, V::string("strict")},
      {"standard", V::string("standard"), false, V::string("standard")},
      {"number", V::integer(1), true, V::string("standard")},
      {"empty", V::string(""), true, V::string("standard")},
      {"other", V::string("light"), true, V::string("standard")},
  };
  for (const auto& c : cases) {
    InMemoryDefaultsStore store;
    if (c.stored) store.set(Keys::livenessMode, *c.stored);
    const auto loadedBefore = UnlockSettings::load(store);
    EXPECT_EQ(UnlockSettings::migrateLivenessMode(store), c.wrote) << c.name;
    EXPECT_EQ(store.object(Keys::livenessMode), c.after) << c.name;
    EXPECT_EQ(UnlockSettings::load(store), loadedBefore) << c.name;
    EXPECT_FALSE(UnlockSettings::migrateLivenessMode(store)) << c.name << ": runs once";
  }
}

TEST(UnlockSettings, ClearAfterEraseKeepsEverythingButTheSwitchAndHealth) {
  UnlockSettings s;
  s.isEnabled = true;
  s.scanSeconds = 3;
  s.triggers = {UnlockTrigger::onSpace};
  s.passwordHealth = {2, true, true};
  auto expected = s;
  expected.isEnabled = false;
  expected.passwordHealth = PasswordHealth{};
  s.clearAfterErase();
  EXPECT_EQ(s, expected);
}

TEST(UnlockSettings, KeysAreTheThirteenInOrder) {
  const std::vector<std::string_view> expected{"unlock.enabled",
                                               "unlock.strictness",
                                               "unlock.livenessMode",
                                               "unlock.triggers",
                                               "unlock.showsAnimation",
                                               "unlock.scanSeconds",
                                               "unlock.autoLock",
                                               "unlock.camera.builtInDisplay",
                                               "unlock.camera.externalDisplay",
                                               "unlock.welcomeFinished",
                                               "unlock.password.failures",
                                               "unlock.password.suspended",
                                               "unlock.password.needsNotice"};
  EXPECT_EQ(std::vector<std::string_view>(Keys::all.begin(), Keys::all.end()), expected);
}

TEST(AutoLockInterval, RawValuesSecondsAndTitles) {
  struct Row {
    AutoLockInterval interval;
    std::string_view raw;
    std::optional<Duration> seconds;
    std::string_view title;
  };
  const std::vector<Row> rows{{AutoLockInterval::week, "week", 604800.0, "After 7 days"},
                              {AutoLockInterval::twoWeeks, "twoWeeks", 1209600.0, "After 14 days"},
                              {AutoLockInterval::month, "month", 2592000.0, "After 30 days"},
                              {AutoLockInterval::never, "never", std::nullopt, "Only after a restart"}};
  ASSERT_EQ(rows.size(), AutoLockIntervals::allCases.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(AutoLockIntervals::allCases[i], rows[i].interval);
    EXPECT_EQ(rawValue(rows[i].interval), rows[i].raw);
    EXPECT_EQ(autoLockIntervalFromRaw(rows[i].raw), rows[i].interval);
    EXPECT_EQ(seconds(rows[i].interval), rows[i].seconds);
    EXPECT_EQ(title(rows[i].interval), rows[i].title);
  }
  for (std::string_view other : {"Week", "", "weeks", "two_weeks"})
    EXPECT_EQ(autoLockIntervalFromRaw(other), std::nullopt);
}

TEST(CameraChoice, PicksTheSavedCameraOnlyWhenPresent) {
  struct Row {
    bool builtInDisplay;
    std::optional<std::string> builtIn, external;
    std::vector<std::string> available;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows{
      {false, "in", "ext", {"in"}, std::nullopt},
      {false, "in", "ext", {"in", "ext"}, "ext"},
      {false, "in", std::nullopt, {"in", "ext"}, std::nullopt},
      {true, "in", "ext", {"ext", "in"}, "in"},
      {true, "in", "ext", {"ext"}, std::nullopt},
      {true, std::nullopt, "ext", {"ext"}, std::nullopt},
      {true, "in", std::nullopt, {}, std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(CameraChoice::pick(r.builtInDisplay, r.builtIn, r.external, r.available), r.expected);
  }
}

}  // namespace
}  // namespace quorvale
