#include "QuorvaleUnlockCore/unlock/UnlockSettings.h"

#include <algorithm>

namespace quorvale {

namespace {

std::vector<std::string> encodeTriggers(const UnlockTriggerSet& triggers) {
  std::vector<std::string> names;
  // Always in the order of the cases, whatever order the set was built in.
  for (auto trigger : UnlockTriggers::allCases) {
    if (triggers.contains(trigger)) names.emplace_back(rawValue(trigger));
  }
  return names;
}

}  // namespace

std::string_view rawValue(AutoLockInterval interval) {
  switch (interval) {
    case AutoLockInterval::week:
      return "week";
    case AutoLockInterval::twoWeeks:
      return "twoWeeks";
    case AutoLockInterval::month:
      return "month";
    case AutoLockInterval::never:
      return "never";
  }
  return "week";
}

std::optional<AutoLockInterval> autoLockIntervalFromRaw(std::string_view raw) {
  for (auto interval : AutoLockIntervals::allCases) {
    if (rawValue(interval) == raw) return interval;
  }
  return std::nullopt;
}

std::optional<Duration> seconds(AutoLockInterval interval) {
  switch (interval) {
    case AutoLockInterval::week:
      return 604800.0;
    case AutoLockInterval::twoWeeks:
      return 1209600.0;
    case AutoLockInterval::month:
      return 2592000.0;
    case AutoLockInterval::never:
      return std::nullopt;
  }
  return std::nullopt;
}

std::string_view title(AutoLockInterval interval) {
  switch (interval) {
    case AutoLockInterval::week:
      return "After 7 days";
    case AutoLockInterval::twoWeeks:
      return "After 14 days";
    case AutoLockInterval::month:
      return "After 30 days";
    case AutoLockInterval::never:
      return "Only after a restart";
  }
  return "";
}

std::optional<std::string> CameraChoice::pick(bool onBuiltInDisplay, const std::optional<std::string>& builtIn,
                                              const std::optional<std::string>& external,
                                              const std::vector<std::string>& available) {
  const auto& saved = onBuiltInDisplay ? builtIn : external;
  if (saved && std::find(available.begin(), available.end(), *saved) != available.end()) return saved;
  return std::nullopt;
}

UnlockSettings UnlockSettings::load(const DefaultsStore& store) {
  UnlockSettings s;
  s.isEnabled = store.boolean(Keys::enabled).value_or(false);

  // Exact and case-sensitive: anything else reads as the standard strictness.
  const auto strictness = store.string(Keys::strictness);
  s.strictness = (strictness ? matchStrictnessFromRaw(*strictness) : std::nullopt).value_or(MatchStrictness::standard);

  s.livenessMode = livenessModeFromStored(store.string(Keys::livenessMode));

  // A missing list or one with a non-string element takes the default; an empty list means no trigger.
  if (auto names = store.stringArray(Keys::triggers)) s.triggers = UnlockTriggers::fromStored(*names);

  s.showsAnimation = store.boolean(Keys::showsAnimation).value_or(true);

  const auto scan = store.integer(Keys::scanSeconds).value_or(0);
  s.scanSeconds = std::ranges::find(scanSecondsOptions, scan) != scanSecondsOptions.end() ? scan : 5;

  if (auto raw = store.string(Keys::autoLock))
    s.autoLock = autoLockIntervalFromRaw(*raw).value_or(AutoLockInterval::week);

  s.builtInDisplayCameraID = store.string(Keys::builtInDisplayCamera);
  s.externalDisplayCameraID = store.string(Keys::externalDisplayCamera);
  s.hasFinishedWelcome = store.boolean(Keys::welcomeFinished).value_or(false);

  s.passwordHealth.failures = std::max<std::int64_t>(0, store.integer(Keys::passwordFailures).value_or(0));
  s.passwordHealth.suspended = store.boolean(Keys::passwordSuspended).value_or(false);
  s.passwordHealth.needsNotice = store.boolean(Keys::passwordNeedsNotice).value_or(false);
  return s;
}

void UnlockSettings::save(DefaultsStore& store) const {
  using V = DefaultsValue;
  auto optionalString = [](const std::optional<std::string>& s) {
    return s ? std::optional(V::string(*s)) : std::nullopt;
  };
  // One write for all keys, so a crash never leaves half a save behind.
  const DefaultsStore::Changes changes{
      {std::string(Keys::enabled), V::boolean(isEnabled)},
      {std::string(Keys::strictness), V::string(std::string(rawValue(strictness)))},
      {std::string(Keys::livenessMode), V::string(std::string(rawValue(livenessMode)))},
      {std::string(Keys::triggers), V::stringArray(encodeTriggers(triggers))},
      {std::string(Keys::showsAnimation), V::boolean(showsAnimation)},
      {std::string(Keys::scanSeconds), V::integer(scanSeconds)},
      {std::string(Keys::autoLock), V::string(std::string(rawValue(autoLock)))},
      {std::string(Keys::builtInDisplayCamera), optionalString(builtInDisplayCameraID)},
      {std::string(Keys::externalDisplayCamera), optionalString(externalDisplayCameraID)},
      {std::string(Keys::welcomeFinished), V::boolean(hasFinishedWelcome)},
      {std::string(Keys::passwordFailures), V::integer(passwordHealth.failures)},
      {std::string(Keys::passwordSuspended), V::boolean(passwordHealth.suspended)},
      {std::string(Keys::passwordNeedsNotice), V::boolean(passwordHealth.needsNotice)},
  };
  // The store reports its own write failures; saving has nobody to tell.
  (void)store.apply(changes);
}

bool UnlockSettings::migrateTriggers(DefaultsStore& store) {
  const auto names = store.stringArray(Keys::triggers);
  if (!names) return false;
  const bool canonical = std::ranges::all_of(*names, [](const auto& n) { return unlockTriggerFromRaw(n).has_value(); });
  if (canonical) return false;
  (void)store.setStringArray(Keys::triggers, encodeTriggers(UnlockTriggers::fromStored(*names)));
  return true;
}

bool UnlockSettings::migrateLivenessMode(DefaultsStore& store) {
  const auto stored = store.object(Keys::livenessMode);
  if (!stored) return false;
  const std::optional<std::string> text = stored->asString() ? std::optional(*stored->asString()) : std::nullopt;
  const std::string canonical(rawValue(livenessModeFromStored(text)));
  if (text == canonical) return false;
  (void)store.setString(Keys::livenessMode, canonical);
  return true;
}

void UnlockSettings::clearAfterErase() {
  isEnabled = false;
  passwordHealth = PasswordHealth{};
}

}  // namespace quorvale
