#include "QuorvaleKit/shared/FamilyCameraUse.h"

#include <stdexcept>
#include <vector>

#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

void to_json(nlohmann::json& j, const FamilyCameraUse::Claim& claim) {
  j = nlohmann::json{{"until", CanonicalJson::date(claim.until)}, {"released", claim.released}};
}

void from_json(const nlohmann::json& j, FamilyCameraUse::Claim& claim) {
  const auto until = CanonicalJson::readDate(j.at("until"));
  if (!until) throw std::invalid_argument("until is not a date");
  claim.until = *until;
  claim.released = j.at("released").get<bool>();
}

void to_json(nlohmann::json& j, const FamilyCameraUse& use) {
  j = nlohmann::json::object();
  j["claims"] = nlohmann::json::object();
  for (const auto& [name, claim] : use.claims) j["claims"][name] = claim;
}

void from_json(const nlohmann::json& j, FamilyCameraUse& use) {
  const auto& claims = j.at("claims");
  if (!claims.is_object()) throw std::invalid_argument("claims is not an object");
  use.claims.clear();
  for (const auto& [name, claim] : claims.items()) use.claims[name] = claim.get<FamilyCameraUse::Claim>();
}

FamilyCamera& FamilyCamera::shared() {
  return KitContext::required().service<FamilyCamera>([](KitContext& kit) {
    // Asked first: the notifier goes after the camera.
    auto notifier = SharedDocuments::defaultNotifier();
    return std::make_unique<FamilyCamera>(kit.loop(), std::move(notifier));
  });
}

FamilyCamera::FamilyCamera(MainLoop& loop, std::shared_ptr<SharedChangeNotifier> notifier)
    : loop_(loop), notifier_(std::move(notifier)) {}

FamilyCamera::~FamilyCamera() {
  if (renewal_) renewal_->cancel();
  if (expiry_) expiry_->cancel();
}

SharedDocument<FamilyCameraUse>& FamilyCamera::document() {
  if (!document_) {
    document_ = std::make_unique<SharedDocument<FamilyCameraUse>>(documentName, FamilyCameraUse{}, notifier_);
    document_->setOnChange(guard_.guarded([this](const FamilyCameraUse&, const FamilyCameraUse&) { refresh(); }));
  }
  return *document_;
}

void FamilyCamera::prune(FamilyCameraUse& use, TimePoint t) {
  std::erase_if(use.claims, [t](const auto& entry) { return !(entry.second.until > t); });
}

void FamilyCamera::claim(const std::string& name) {
  holders_[name] += 1;
  const TimePoint t = loop_.now();
  document().update([&](FamilyCameraUse& use) {
    use.claims[name] = FamilyCameraUse::Claim{t + claimLifetime, false};
    prune(use, t);
  });
  if (!renewal_) armRenewal();
}

void FamilyCamera::armRenewal() {
  renewal_ = loop_.schedule(loop_.now() + renewalInterval, renewalTolerance, guard_.guarded([this] {
    renewal_.reset();
    if (holders_.empty()) return;
    renew();
    armRenewal();
  }));
}

void FamilyCamera::release(const std::string& name) {
  const auto it = holders_.find(name);
  if (it == holders_.end() || it->second < 1) return;
  const int count = it->second;
  it->second = count - 1;
  if (count > 1) return;
  holders_.erase(it);
  const TimePoint t = loop_.now();
  document().update([&](FamilyCameraUse& use) {
    const auto entry = use.claims.find(name);
    if (entry == use.claims.end()) return;
    entry->second.until = std::min(entry->second.until, t + releaseLinger);
    entry->second.released = true;
    prune(use, t);
  });
  if (holders_.empty() && renewal_) {
    renewal_->cancel();
    renewal_.reset();
  }
}

void FamilyCamera::releaseAll() {
  std::vector<std::string> names;
  for (const auto& [name, count] : holders_) names.push_back(name);
  for (const auto& name : names) {
    holders_[name] = 1;
    release(name);
  }
}

void FamilyCamera::renew() {
  if (holders_.empty()) return;
  const TimePoint t = loop_.now();
  std::vector<std::string> names;
  for (const auto& [name, count] : holders_) names.push_back(name);
  document().update([&](FamilyCameraUse& use) {
    for (const auto& name : names) {
      use.claims[name] = FamilyCameraUse::Claim{t + claimLifetime, false};
      prune(use, t);
    }
  });
}

void FamilyCamera::setRespected(std::set<std::string> names) {
  respected_ = std::move(names);
  refresh();
}

void FamilyCamera::refresh() {
  const TimePoint t = loop_.now();
  const auto& claims = document().value().claims;
  std::erase_if(settled_, [t](const auto& entry) { return !(entry.second > t); });

  std::set<std::string> current;
  std::optional<TimePoint> earliest;
  for (const auto& name : respected_) {
    const auto entry = claims.find(name);
    if (entry == claims.end() || !(entry->second.until > t)) continue;
    const auto& claim = entry->second;
    if (!earliest || claim.until < *earliest) earliest = claim.until;
    const auto settledAt = settled_.find(name);
    if (!claim.released || settledAt == settled_.end() || settledAt->second != claim.until) current.insert(name);
  }
  if (current != claimants_) {
    willChange_.notify();
    claimants_ = std::move(current);
  }

  if (expiry_) {
    expiry_->cancel();
    expiry_.reset();
  }
  if (!earliest) return;
  expiry_ = loop_.schedule(*earliest + expiryDelay, expiryTolerance, guard_.guarded([this] {
    expiry_.reset();
    refresh();
  }));
}

bool FamilyCamera::isClaimed() {
  document().reload();
  refresh();
  return !claimants_.empty();
}

void FamilyCamera::settle() {
  for (const auto& [name, claim] : document().value().claims) {
    if (claim.released) settled_[name] = claim.until;
  }
  refresh();
}

}  // namespace quorvale
