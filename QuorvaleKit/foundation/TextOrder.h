#pragma once
// Locale-aware text order and folding for lists that users read and search: case-insensitive, numbers by
// value, accents kept apart (so "Item 2" comes before "Item 10"); and folding that drops case and accents.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvale::TextOrder {

// Negative, zero or positive as `a` sorts before, with or after `b` in the locale ("en_US_POSIX" when empty).
int standardCompare(std::string_view a, std::string_view b, std::string_view locale = {});

// The same order with its collator made once, for sorting many texts.
class StandardOrder {
 public:
  explicit StandardOrder(std::string_view locale = {});
  ~StandardOrder();
  StandardOrder(StandardOrder&&) noexcept;
  StandardOrder& operator=(StandardOrder&&) noexcept;

  int compare(std::string_view a, std::string_view b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
// Case folding followed by the removal of combining marks after canonical decomposition; composed again.
std::string fold(std::string_view text);
// True when the two texts are canonically equivalent.
bool canonicallyEqual(std::string_view a, std::string_view b);
// The process's default locale as ICU reads it from the environment.
std::string currentLocale();
// Unicode's White_Space: the space separators, the tab and the line breaks.
bool isWhiteSpace(char32_t c);
// The tab and Unicode's space separators; a line break is no blank.
bool isBlank(char32_t c);
// Trims Unicode white space and line breaks from both ends; a broken byte comes out as U+FFFD.
std::string trimWhitespace(std::string_view text);
// Trims blanks from both ends, line breaks stay; a broken byte comes out as U+FFFD.
std::string trimBlanks(std::string_view text);
// The part of `text` between the leading and trailing code points that `drop` is true for; a byte that
// starts no valid UTF-8 sequence is asked about as U+FFFD and kept as it was.
std::string_view trimWhere(std::string_view text, const std::function<bool(char32_t)>& drop);
// Canonically composed form.
std::string composed(std::string_view text);

}  // namespace quorvale::TextOrder
