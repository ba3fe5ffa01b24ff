#pragma once
// A wait of our own after repeated wrong account passwords, on top of whatever the system's modules
// do, kept in a small file of ours so that quitting and starting again does not reset it.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

struct FailedAttempts {
  int count = 0;       // wrong passwords in a row
  TimePoint last = 0;  // when the last of them was given
  friend bool operator==(const FailedAttempts&, const FailedAttempts&) = default;
};

// The rule: a few tries are free, then each wrong password doubles the wait, up to a ceiling.
struct AttemptBackoff {
  int freeAttempts = 3;
  Duration firstWait = 30;
  Duration longestWait = 15 * 60;

  // The wait that `count` wrong passwords in a row earn.
  Duration waitAfter(int count) const;
  // Seconds still to wait at `now`; 0 when a try may be made. A clock set back never makes the
  // wait longer than the full one.
  Duration remaining(const FailedAttempts& attempts, TimePoint now) const;
};

// The record behind the rule. Any thread; a damaged or foreign file is treated as the free tries
// being used up, so that removing the wait takes deleting the file rather than spoiling it.
class PasswordAttempts {
 public:
  using Clock = std::function<TimePoint()>;
  explicit PasswordAttempts(std::filesystem::path file, Clock clock = systemNow, AttemptBackoff rule = {});

  // Seconds to wait before the next password may be checked; 0 when it may be checked now.
  Duration waitBeforeNextTry();
  void recordFailure();
  void recordSuccess();

  const std::filesystem::path& file() const { return file_; }
  // The record's text; none when it is not one.
  static std::optional<FailedAttempts> parse(std::string_view text);

 private:
  // A damaged record reads as the free tries used up at the moment of reading, and sets `spoiled_`.
  FailedAttempts load();
  void save(const FailedAttempts& attempts) const;

  std::filesystem::path file_;
  Clock clock_;
  AttemptBackoff rule_;
  std::mutex mutex_;
  bool spoiled_ = false;
};

}  // namespace quorvale
