#pragma once
// A wait of our own after repeated wrong account passwords, on top of whatever the system's modules
// do, kept in a small file of ours so that quitting and starting again does not reset it.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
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
// being used up, so that removing the wait takes deleting the file rather than spoiling it. The
// record's folder must be this user's and closed to others' writes: one others may write is made
// so and its record read as damaged, once; one of another user is never read nor written. A count
// that cannot be saved still stands for as long as this object lives, and problem() says why.
class PasswordAttempts {
 public:
  using Clock = std::function<TimePoint()>;
  explicit PasswordAttempts(std::filesystem::path file, Clock clock = systemNow, AttemptBackoff rule = {});

  // Seconds to wait before the next password may be checked; 0 when it may be checked now.
  Duration waitBeforeNextTry();
  void recordFailure();
  void recordSuccess();
  // Why the count can't be kept in its file, naming what to remove where that is the cause; none
  // while it is kept.
  std::optional<std::string> problem() const;

  const std::filesystem::path& file() const { return file_; }
  // The record's text; none when it is not one.
  static std::optional<FailedAttempts> parse(std::string_view text);

 private:
  enum class Folder { missing, ours, opened, unusable };
  // Whether the record's folder may be trusted; one others may write is closed to them (`opened`).
  // When it may not, `why` says so.
  Folder inspectFolder(std::string& why) const;
  // A damaged or untrusted record reads as the free tries used up at the moment of reading, and sets
  // `spoiled_`. A count that could not be saved stands unless the file holds a higher one.
  FailedAttempts load();
  void save(const FailedAttempts& attempts);
  void cannotSave(const FailedAttempts& attempts, std::string why);
  // Keeps the problem for problem() and prints it the first time.
  void report(std::string why);

  std::filesystem::path file_;
  Clock clock_;
  AttemptBackoff rule_;
  mutable std::mutex mutex_;
  bool spoiled_ = false;
  std::optional<FailedAttempts> unsaved_;
  std::optional<std::string> problem_;
};

}  // namespace quorvale
