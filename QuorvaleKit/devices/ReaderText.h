#pragma once
// Locale-aware number, percent, byte-count and duration texts shared by the usage, health and
// storage readers. Locales are ICU names ("en_US"); an unknown one falls back to ICU's root.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvale::readertext {

// `value` with exactly `fractionDigits` digits after the point, grouped as the locale groups.
std::string number(double value, int fractionDigits, const std::string& locale);
// `share` (1 is 100 %) as a percentage with exactly `fractionDigits` digits.
std::string percent(double share, int fractionDigits, const std::string& locale);

// Binary multiples (1 KB = 1024 bytes), as memory sizes are counted, or decimal ones (1000), as disks are.
enum class ByteUnits : std::uint8_t { binary, decimal };
// "Zero KB" for 0; below one kilobyte "N bytes"; otherwise the largest unit that keeps the figure at
// 1 or more, with no fraction digit for KB and one for larger units (a trailing zero kept).
std::string bytes(std::uint64_t count, ByteUnits units, const std::string& locale);

enum class DurationUnit : std::uint8_t { day, hour, minute };
// The non-zero units among `units` (largest first, at most two shown) in the locale's narrow form
// ("3d 4h"); "0m"-like text of the smallest unit when every shown unit is zero.
std::string duration(double seconds, const std::vector<DurationUnit>& units, const std::string& locale);

}  // namespace quorvale::readertext
