#pragma once
// The application's one wrapper around its update framework: starts it only in an installed build
// that carries both a feed address and a signing key, answers the framework's questions (channels,
// feed override, best item), writes the relaunch marker, and publishes what the About page and the
// menu show. Published fields change on the main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

class DefaultsStore;

struct UpdateFeedItem {
  std::string displayVersion;          // "1.5.0"
  std::optional<std::string> version;  // the build text, compared by the framework's comparator
  friend bool operator==(const UpdateFeedItem&, const UpdateFeedItem&) = default;
};

// The wrapper's answer to "which item is the best valid update".
struct BestItemChoice {
  enum class Kind { frameworkChooses, noUpdate, item };
  Kind kind = Kind::frameworkChooses;
  std::size_t index = 0;  // into the feed's items, for `item`
  friend bool operator==(const BestItemChoice&, const BestItemChoice&) = default;
};

// What the build and its installation say about updating.
struct UpdateBuildFacts {
  bool installed = false;    // runs from an install prefix, not a build tree
  std::string feedURL;       // empty: the build has no feed
  std::string publicKey;     // the Ed25519 signing key, base64; empty: none
  std::string updateDomain;  // the maker's update host, for the feed override
};

namespace UnlockUpdateRules {
inline constexpr std::string_view feedURLKey = "updates.feedURL";
bool canUpdate(const UpdateBuildFacts& facts);
// The stored override when it names the maker's host over https, or this computer over http(s).
std::optional<std::string> feedURL(const std::optional<std::string>& stored, std::string_view updateDomain);
// Never offers a new major version: once the feed has one, only the newest release of the running
// major that is not older than the running build; else the framework chooses.
BestItemChoice bestItem(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build,
                        const std::vector<UpdateFeedItem>& items);
// The framework's standard comparator: runs of digits as numbers, the rest byte by byte.
int compareVersions(std::string_view a, std::string_view b);
// "5 minutes ago", "yesterday": the largest whole unit, named where the language has a name.
std::string relativeDate(TimePoint date, TimePoint now);
std::string statusLine(std::string_view versionText, const std::optional<std::string>& pendingVersion,
                       std::optional<TimePoint> lastChecked, TimePoint now);
}  // namespace UnlockUpdateRules

// The framework's updater as the wrapper uses it. Observations may fire on any thread.
class UpdaterDriver {
 public:
  enum class Property { canCheck, lastCheck, automaticChecks };
  virtual ~UpdaterDriver() = default;
  virtual bool canCheckForUpdates() const = 0;
  virtual std::optional<TimePoint> lastUpdateCheck() const = 0;
  virtual bool automaticallyChecks() const = 0;
  virtual void setAutomaticallyChecks(bool on) = 0;
  // A check with the framework's own windows.
  virtual void checkForUpdates() = 0;
  virtual Subscription observe(Property property, std::function<void()> changed) = 0;
};

// The questions the framework asks its delegate.
class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  virtual std::vector<std::string> allowedChannels() const = 0;
  virtual std::optional<std::string> feedURLOverride() const = 0;
  virtual void willRelaunchApplication() = 0;
  virtual bool mayPerformUpdateCheck() const = 0;
  virtual BestItemChoice bestValidUpdate(const std::vector<UpdateFeedItem>& items) const = 0;
  virtual bool supportsGentleReminders() const = 0;
  virtual bool shouldShowScheduledUpdate(bool immediateFocus) const = 0;
  virtual void willHandleShowingUpdate(bool frameworkShows, const UpdateFeedItem& item) = 0;
  virtual void userAttendedToUpdate() = 0;
  virtual void updateSessionWillFinish() = 0;
};

class UpdateFramework {
 public:
  virtual ~UpdateFramework() = default;
  // The standard controller, its updater started at once, asking `delegate` its questions.
  virtual std::unique_ptr<UpdaterDriver> startUpdater(UpdaterDelegate& delegate) = 0;
};

class UnlockUpdater final : public UpdaterDelegate {
 public:
  struct Services {
    std::shared_ptr<MainLoop> loop;
    std::shared_ptr<UpdateFramework> framework;  // none: this build has no framework
    DefaultsStore* defaults = nullptr;
    UpdateBuildFacts build;
    std::optional<std::string> shortVersion;
    std::optional<std::string> buildVersion;
    std::string versionText;  // the application's "1.4.2 (142)"
    std::function<void()> activateApplication;
  };

  explicit UnlockUpdater(Services services);
  static std::shared_ptr<UnlockUpdater> make(Services services);

  bool canUpdate() const { return UnlockUpdateRules::canUpdate(services_.build); }
  // Starts the framework once, when this build can update; otherwise nothing.
  void start();
  bool isStarted() const { return driver_ != nullptr; }
  // Asked for by the About page and the menu: the framework's own check, when started.
  void checkForUpdates();

  bool canCheck() const { return canCheck_; }
  std::optional<TimePoint> lastChecked() const { return lastChecked_; }
  const std::optional<std::string>& pendingVersion() const { return pendingVersion_; }
  bool checksAutomatically() const { return checksAutomatically_; }
  void setChecksAutomatically(bool on);
  void syncAutomaticChecks();
  std::string statusLine(TimePoint now) const;
  // Called on the main thread after any published field changes.
  std::function<void()> onChange;

  // The framework's questions.
  std::vector<std::string> allowedChannels() const override;
  std::optional<std::string> feedURLOverride() const override;
  void willRelaunchApplication() override;
  bool mayPerformUpdateCheck() const override { return true; }
  BestItemChoice bestValidUpdate(const std::vector<UpdateFeedItem>& items) const override;
  bool supportsGentleReminders() const override { return true; }
  bool shouldShowScheduledUpdate(bool immediateFocus) const override { return immediateFocus; }
  void willHandleShowingUpdate(bool frameworkShows, const UpdateFeedItem& item) override;
  void userAttendedToUpdate() override;
  void updateSessionWillFinish() override;

 private:
  void setPending(std::optional<std::string> version);
  void changed();

  Services services_;
  std::unique_ptr<UpdaterDriver> driver_;
  std::vector<Subscription> observations_;
  bool canCheck_ = false;
  std::optional<TimePoint> lastChecked_;
  std::optional<std::string> pendingVersion_;
  bool checksAutomatically_ = false;
  // After what its callbacks touch: they go quiet before any of it goes.
  LifetimeGuard guard_;
  // Made on the main thread with the updater, so the framework may call it from any thread.
  std::function<void(std::optional<std::string>)> postPending_;
};

}  // namespace quorvale
