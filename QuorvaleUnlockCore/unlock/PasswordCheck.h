#pragma once
// Whether a password opens the user's account, asked before the password is sealed so that a typo
// is caught at set-up and not at the lock screen.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "QuorvaleKit/foundation/Utf8.h"  // isValidUtf8, which password checks apply

namespace quorvale {

struct PasswordCheckResult {
  enum class Kind { unavailable, correct, incorrect };
  Kind kind = Kind::unavailable;
  std::string message;  // for unavailable: why the check could not be made
  // For unavailable after too many wrong passwords: seconds until a check may be made again.
  double retryAfter = 0;

  static PasswordCheckResult unavailable(std::string message, double retryAfter = 0) {
    return {Kind::unavailable, std::move(message), retryAfter};
  }
  static PasswordCheckResult correct() { return {Kind::correct, {}, 0}; }
  static PasswordCheckResult incorrect() { return {Kind::incorrect, {}, 0}; }
  friend bool operator==(const PasswordCheckResult&, const PasswordCheckResult&) = default;
};

class MacPasswordVerifying {
 public:
  virtual ~MacPasswordVerifying() = default;
  // The password as UTF-8 bytes; never fails in any other way than the result says.
  virtual PasswordCheckResult verify(std::span<const std::uint8_t> password) = 0;
};

}  // namespace quorvale
