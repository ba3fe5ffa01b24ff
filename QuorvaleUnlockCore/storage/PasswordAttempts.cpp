#include "QuorvaleUnlockCore/storage/PasswordAttempts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"

namespace quorvale {

namespace {
constexpr std::size_t kMaxFileBytes = 4096;
constexpr int kMaxCount = 1000000;
}  // namespace

Duration AttemptBackoff::waitAfter(int count) const {
  if (count < freeAttempts) return 0;
  const int doublings = std::min(count - freeAttempts, 30);
  return std::min(firstWait * std::ldexp(1.0, doublings), longestWait);
}

Duration AttemptBackoff::remaining(const FailedAttempts& attempts, TimePoint now) const {
  const Duration wait = waitAfter(attempts.count);
  if (wait <= 0) return 0;
  const Duration elapsed = std::max(0.0, now - attempts.last);
  return std::max(0.0, wait - elapsed);
}

PasswordAttempts::PasswordAttempts(std::filesystem::path file, Clock clock, AttemptBackoff rule)
    : file_(std::move(file)), clock_(std::move(clock)), rule_(rule) {}

std::optional<FailedAttempts> PasswordAttempts::parse(std::string_view text) {
  const auto json = parseJson(text, 4);
  if (!json || !json->is_object()) return std::nullopt;
  const auto count = json->find("failures");
  const auto last = json->find("last");
  if (count == json->end() || last == json->end() || !count->is_number_integer() || !last->is_number())
    return std::nullopt;
  const auto n = count->get<long long>();
  const double t = last->get<double>();
  if (n < 0 || !std::isfinite(t)) return std::nullopt;
  return FailedAttempts{static_cast<int>(std::min<long long>(n, kMaxCount)), t};
}

FailedAttempts PasswordAttempts::load() {
  const auto bytes = readWholeFile(file_, kMaxFileBytes);
  spoiled_ = false;
  if (!bytes) {
    if (bytes.error().code == ENOENT) return {};
    spoiled_ = true;
    return {rule_.freeAttempts, clock_()};
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto parsed = parse(text);
  if (!parsed) {
    spoiled_ = true;
    return {rule_.freeAttempts, clock_()};
  }
  return *parsed;
}

void PasswordAttempts::save(const FailedAttempts& attempts) const {
  std::error_code ec;
  if (attempts.count == 0) {
    std::filesystem::remove(file_, ec);
    return;
  }
  if (auto made = createPrivateFolders(file_.parent_path()); !made) return;
  const std::string text = nlohmann::json{{"failures", attempts.count}, {"last", attempts.last}}.dump();
  if (!writeFileAtomically(file_, std::string_view(text))) {
    std::fprintf(stderr, "quorvale-unlock: the count of wrong passwords couldn\u2019t be kept\n");
  }
}

Duration PasswordAttempts::waitBeforeNextTry() {
  std::lock_guard lock(mutex_);
  const FailedAttempts attempts = load();
  // A spoiled record is rewritten as read, so its wait runs out like any other.
  if (spoiled_) save(attempts);
  return rule_.remaining(attempts, clock_());
}

void PasswordAttempts::recordFailure() {
  std::lock_guard lock(mutex_);
  FailedAttempts attempts = load();
  attempts.count = std::min(attempts.count + 1, kMaxCount);
  attempts.last = clock_();
  save(attempts);
}

void PasswordAttempts::recordSuccess() {
  std::lock_guard lock(mutex_);
  save({});
}

}  // namespace quorvale
