#pragma once
// The system clipboard through QClipboard: its MIME formats are the pasteboard types. Needs a QGuiApplication.

#include "QuorvaleKit/content/PasteboardPrivacy.h"

namespace quorvale {

class QtPasteboard final : public Pasteboard {
 public:
  std::vector<std::string> types() const override;
  std::optional<std::string> data(std::string_view type) const override;
};

}  // namespace quorvale
