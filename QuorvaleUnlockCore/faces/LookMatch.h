#pragma once
// Whom a look recognises: a frame's match counts only once the same saved face has matched on several
// of the look's recent frames with a face, so that a stranger's lucky frame among a look's many never unlocks.

#include <cstddef>
#include <deque>
#include <optional>

#include "QuorvaleKit/foundation/Uuid.h"

namespace quorvale {

class LookMatch {
 public:
  // Three of five: on moving prints of strangers a look then accepts about as often as one still
  // comparison does, and the owner is settled within the engine's grace for an unknown face even when
  // frames are analysed slowly. Longer windows hold strangers closer still but settle too late there.
  static constexpr std::size_t defaultRequired = 3;
  static constexpr std::size_t defaultRecent = 5;

  // `required` is held between 1 and `recent` (itself at least 1).
  explicit LookMatch(std::size_t required = defaultRequired, std::size_t recent = defaultRecent);

  // One analysed frame with a face and whom it matched (none: nobody). Returns the frame's match when
  // the same face matched on at least `required` of the last `recent` such frames, this one included.
  std::optional<Uuid> observe(const std::optional<Uuid>& frameMatch);

  std::size_t required() const { return required_; }
  std::size_t recent() const { return recent_; }

  friend bool operator==(const LookMatch&, const LookMatch&) = default;

 private:
  std::size_t required_;
  std::size_t recent_;
  std::deque<std::optional<Uuid>> frames_;  // newest last
};

}  // namespace quorvale
