#pragma once
// Camera claims shared by the maker's applications through the document "camera-use": each claimant's claim
// ends 12 s ahead, is renewed every 4 s while held, and on release is marked released and ends within 3 s.

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/shared/SharedDocument.h"

namespace quorvale {

struct FamilyCameraUse {
  struct Claim {
    TimePoint until = 0;
    bool released = false;
    friend bool operator==(const Claim&, const Claim&) = default;
  };
  std::map<std::string, Claim> claims;
  friend bool operator==(const FamilyCameraUse&, const FamilyCameraUse&) = default;
};

// Reading requires "claims", and "until" and "released" in every claim; other keys are ignored.
void to_json(nlohmann::json& j, const FamilyCameraUse::Claim& claim);
void from_json(const nlohmann::json& j, FamilyCameraUse::Claim& claim);
void to_json(nlohmann::json& j, const FamilyCameraUse& use);
void from_json(const nlohmann::json& j, FamilyCameraUse& use);

// Main thread only. Timers run through the loop, whose clock is the claims' clock.
class FamilyCamera {
 public:
  static constexpr const char* documentName = "camera-use";
  static constexpr const char* unlockClaimant = "unlock";
  static constexpr Duration claimLifetime = 12.0;
  static constexpr Duration releaseLinger = 3.0;
  static constexpr Duration renewalInterval = 4.0;
  static constexpr Duration renewalTolerance = 0.5;
  static constexpr Duration expiryDelay = 0.05;
  static constexpr Duration expiryTolerance = 0.2;

  // The kit context's instance on its loop and the default notifier; made on first ask.
  static FamilyCamera& shared();

  // A null notifier keeps the document to this process (it still reads and writes the file).
  FamilyCamera(MainLoop& loop, std::shared_ptr<SharedChangeNotifier> notifier);
  ~FamilyCamera();
  FamilyCamera(const FamilyCamera&) = delete;
  FamilyCamera& operator=(const FamilyCamera&) = delete;

  void claim(const std::string& name);
  void release(const std::string& name);
  // Writes one release for every held name before it returns (the last step of shut-down).
  void releaseAll();
  void renew();
  void refresh();
  // Reads the file now, so another process's claim counts before its announcement arrives.
  bool isClaimed();
  // Released claims now in the document stop counting at once.
  void settle();

  const std::set<std::string>& claimants() const { return claimants_; }
  // Observers are told just before `claimants` changes.
  Subscription observeClaimants(std::function<void()> willChange) { return willChange_.add(std::move(willChange)); }

  const std::set<std::string>& respected() const { return respected_; }
  void setRespected(std::set<std::string> names);

  const std::map<std::string, int>& holders() const { return holders_; }
  SharedDocument<FamilyCameraUse>& document();

 private:
  void armRenewal();
  static void prune(FamilyCameraUse& use, TimePoint t);

  MainLoop& loop_;
  std::shared_ptr<SharedChangeNotifier> notifier_;
  std::set<std::string> claimants_;
  std::set<std::string> respected_{unlockClaimant};
  std::unique_ptr<SharedDocument<FamilyCameraUse>> document_;
  std::map<std::string, int> holders_;
  std::shared_ptr<TimerToken> renewal_;
  std::shared_ptr<TimerToken> expiry_;
  std::map<std::string, TimePoint> settled_;
  ObserverList<> willChange_;
  LifetimeGuard guard_;
};

}  // namespace quorvale
