#pragma once
// Clipboard content that its owner marked as secret, short-lived or machine-made carries one of a few agreed
// extra types beside the content; whatever watches or records the clipboard leaves such content alone.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quorvale {

namespace PasteboardPrivacy {

// The agreed marker types, exact texts (built once, safe from any thread).
const std::unordered_set<std::string>& markerTypes();
// True when any of the types is a marker: exact equality, no prefixes or patterns.
bool isMarked(std::span<const std::string> types);
// The type under which the putting application names itself (its identifier as text).
inline constexpr const char* sourceType = "org.nspasteboard.source";

}  // namespace PasteboardPrivacy

// What is on the clipboard now, seen through its types.
class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual std::vector<std::string> types() const = 0;
  // The data stored under one type, or none when the content has no such type.
  virtual std::optional<std::string> data(std::string_view type) const = 0;

  bool isMarked() const {
    const auto t = types();
    return PasteboardPrivacy::isMarked(t);
  }
  std::optional<std::string> sourceApplication() const { return data(PasteboardPrivacy::sourceType); }
};

}  // namespace quorvale
