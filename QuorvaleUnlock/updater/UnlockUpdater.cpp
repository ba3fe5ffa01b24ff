#include "QuorvaleUnlock/updater/UnlockUpdater.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <QString>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/system/AppVersion.h"
#include "QuorvaleKit/system/LaunchReason.h"

namespace quorvale {

namespace UnlockUpdateRules {

bool canUpdate(const UpdateBuildFacts& facts) {
  return facts.installed && !facts.feedURL.empty() && !facts.publicKey.empty();
}

std::optional<std::string> feedURL(const std::optional<std::string>& stored, std::string_view updateDomain) {
  if (!stored) return std::nullopt;
  const QUrl url(QString::fromStdString(*stored), QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const std::string host = url.host().toLower().toStdString();
  if (host.empty()) return std::nullopt;
  // The scheme as written: an upper-case "HTTPS" is not the secure scheme this rule asks for.
  const auto colon = stored->find(':');
  const std::string scheme = colon == std::string::npos ? std::string() : stored->substr(0, colon);
  const bool local =
      (host == "localhost" || host == "127.0.0.1" || host == "::1") && (scheme == "http" || scheme == "https");
  std::string domain(updateDomain);
  std::transform(domain.begin(), domain.end(), domain.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme == "https") {
    const bool ours =
        !domain.empty() && (host == domain || (host.size() > domain.size() + 1 && host.ends_with("." + domain)));
    if (ours || local) return stored;
    return std::nullopt;
  }
  return local ? stored : std::nullopt;
}

int compareVersions(std::string_view a, std::string_view b) { return numericAwareCompare(a, b); }

BestItemChoice bestItem(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build,
                        const std::vector<UpdateFeedItem>& items) {
  const std::string runningBuild = build.value_or("0");
  const auto running = AppVersion::parse(shortVersion.value_or("0"));
  if (!running) return {};
  const std::int64_t major = running->major();
  const bool newerMajorOffered = std::any_of(items.begin(), items.end(), [&](const UpdateFeedItem& item) {
    const auto v = AppVersion::parse(item.displayVersion);
    return v && v->major() > major;
  });
  if (!newerMajorOffered) return {};
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto v = AppVersion::parse(items[i].displayVersion);
    if (!v || v->major() != major) continue;
    const std::string text = items[i].version.value_or("");
    if (compareVersions(text, runningBuild) < 0) continue;
    // Strictly higher only: among equal builds the first in the feed stays.
    if (!best || compareVersions(text, items[*best].version.value_or("")) > 0) best = i;
  }
  if (!best) return {BestItemChoice::Kind::noUpdate, 0};
  return {BestItemChoice::Kind::item, *best};
}

std::string relativeDate(TimePoint date, TimePoint now) {
  struct Unit {
    double seconds;
    URelativeDateTimeUnit unit;
  };
  static constexpr Unit units[] = {{365.0 * 86400, UDAT_REL_UNIT_YEAR},
                                   {30.0 * 86400, UDAT_REL_UNIT_MONTH},
                                   {7.0 * 86400, UDAT_REL_UNIT_WEEK},
                                   {86400, UDAT_REL_UNIT_DAY},
                                   {3600, UDAT_REL_UNIT_HOUR},
                                   {60, UDAT_REL_UNIT_MINUTE},
                                   {1, UDAT_REL_UNIT_SECOND}};
  const double delta = date - now;
  Unit chosen = units[std::size(units) - 1];
  for (const Unit& u : units) {
    if (std::abs(delta) >= u.seconds) {
      chosen = u;
      break;
    }
  }
  const double amount = std::trunc(delta / chosen.seconds);
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                           UDISPCTX_CAPITALIZATION_NONE, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString text;
  formatter.format(amount == 0 ? 0.0 : amount, chosen.unit, text, status);
  if (U_FAILURE(status)) return {};
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string statusLine(std::string_view versionText, const std::optional<std::string>& pendingVersion,
                       std::optional<TimePoint> lastChecked, TimePoint now) {
  std::string line = fmt::format("Version {}", versionText);
  if (pendingVersion) return line + " \u00b7 an update is ready";
  if (lastChecked) return line + " \u00b7 checked " + relativeDate(*lastChecked, now);
  return line;
}

}  // namespace UnlockUpdateRules

std::shared_ptr<UnlockUpdater> UnlockUpdater::make(Services services) {
  return std::make_shared<UnlockUpdater>(std::move(services));
}

UnlockUpdater::UnlockUpdater(Services services)
    : services_(std::move(services)),
      postPending_(guard_.posted(*services_.loop,
                                 [this](std::optional<std::string> version) { setPending(std::move(version)); })) {}

void UnlockUpdater::start() {
  if (driver_ || !canUpdate() || !services_.framework) return;
  driver_ = services_.framework->startUpdater(*this);
  if (!driver_) return;
  checksAutomatically_ = driver_->automaticallyChecks();
  syncAutomaticChecks();
  lastChecked_ = driver_->lastUpdateCheck();
  canCheck_ = driver_->canCheckForUpdates();
  // Each handler reads the new value where it fires and stores it on the main thread.
  auto storeCanCheck = guard_.posted(*services_.loop, [this](bool value) {
    canCheck_ = value;
    changed();
  });
  auto storeLastCheck = guard_.posted(*services_.loop, [this](std::optional<TimePoint> value) {
    lastChecked_ = value;
    changed();
  });
  auto storeAutomatic = guard_.posted(*services_.loop, [this](bool value) {
    if (checksAutomatically_ == value) return;
    checksAutomatically_ = value;
    syncAutomaticChecks();
    changed();
  });
  // Each keeps the loop it posts to.
  UpdaterDriver* driver = driver_.get();
  observations_.push_back(driver->observe(
      UpdaterDriver::Property::canCheck,
      [loop = services_.loop, driver, store = std::move(storeCanCheck)] { store(driver->canCheckForUpdates()); }));
  observations_.push_back(driver->observe(
      UpdaterDriver::Property::lastCheck,
      [loop = services_.loop, driver, store = std::move(storeLastCheck)] { store(driver->lastUpdateCheck()); }));
  observations_.push_back(driver->observe(
      UpdaterDriver::Property::automaticChecks,
      [loop = services_.loop, driver, store = std::move(storeAutomatic)] { store(driver->automaticallyChecks()); }));
  changed();
}

void UnlockUpdater::checkForUpdates() {
  if (!driver_) return;
  if (services_.activateApplication) services_.activateApplication();
  driver_->checkForUpdates();
}

void UnlockUpdater::setChecksAutomatically(bool on) {
  checksAutomatically_ = on;
  syncAutomaticChecks();
  changed();
}

void UnlockUpdater::syncAutomaticChecks() {
  if (driver_ && driver_->automaticallyChecks() != checksAutomatically_)
    driver_->setAutomaticallyChecks(checksAutomatically_);
}

std::string UnlockUpdater::statusLine(TimePoint now) const {
  return UnlockUpdateRules::statusLine(services_.versionText, pendingVersion_, lastChecked_, now);
}

std::vector<std::string> UnlockUpdater::allowedChannels() const { return {std::string(UpdateChannel::name)}; }

std::optional<std::string> UnlockUpdater::feedURLOverride() const {
  if (services_.defaults == nullptr) return std::nullopt;
  return UnlockUpdateRules::feedURL(services_.defaults->string(UnlockUpdateRules::feedURLKey),
                                    services_.build.updateDomain);
}

void UnlockUpdater::willRelaunchApplication() {
  if (services_.defaults != nullptr) LaunchReasons::markRelaunch(*services_.defaults, services_.loop->now());
}

BestItemChoice UnlockUpdater::bestValidUpdate(const std::vector<UpdateFeedItem>& items) const {
  return UnlockUpdateRules::bestItem(services_.shortVersion, services_.buildVersion, items);
}

void UnlockUpdater::willHandleShowingUpdate(bool frameworkShows, const UpdateFeedItem& item) {
  if (frameworkShows) return;
  postPending_(item.displayVersion);
}

void UnlockUpdater::userAttendedToUpdate() { postPending_(std::nullopt); }

void UnlockUpdater::updateSessionWillFinish() { userAttendedToUpdate(); }

void UnlockUpdater::setPending(std::optional<std::string> version) {
  if (pendingVersion_ == version) return;
  pendingVersion_ = std::move(version);
  changed();
}

void UnlockUpdater::changed() {
  if (onChange) onChange();
}

}  // namespace quorvale
