#include "QuorvaleUnlockCore/faces/LookMatch.h"

#include <algorithm>

namespace quorvale {

LookMatch::LookMatch(std::size_t required, std::size_t recent)
    : required_(std::clamp<std::size_t>(required, 1, std::max<std::size_t>(recent, 1))),
      recent_(std::max<std::size_t>(recent, 1)) {}

std::optional<Uuid> LookMatch::observe(const std::optional<Uuid>& frameMatch) {
  frames_.push_back(frameMatch);
  while (frames_.size() > recent_) frames_.pop_front();
  if (!frameMatch) return std::nullopt;
  const auto same = std::size_t(std::count(frames_.begin(), frames_.end(), frameMatch));
  if (same < required_) return std::nullopt;
  return frameMatch;
}

}  // namespace quorvale
