#pragma once
// Posts media keys to an X display through XTest, as if pressed on the keyboard: the key goes to
// whoever takes it there (the desktop's media-key handling, or a window that grabbed it).

#include <string>

#include "QuorvaleKit/media/MediaKeys.h"

namespace quorvale {

class XTestMediaKeyPoster final : public MediaKeyPosting {
 public:
  // displayName empty: $DISPLAY.
  explicit XTestMediaKeyPoster(std::string displayName = {}) : displayName_(std::move(displayName)) {}
  std::expected<void, MediaKeyError> post(MediaKey key) override;
  // The display opens and offers XTest.
  bool isAvailable() const;

 private:
  std::string displayName_;
};

}  // namespace quorvale
