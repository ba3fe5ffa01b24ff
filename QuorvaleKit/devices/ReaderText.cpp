#include "QuorvaleKit/devices/ReaderText.h"

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>
#include <memory>

#include "QuorvaleKit/foundation/IcuText.h"

namespace quorvale::readertext {

namespace {

using icutext::utf8;

icu::Locale localeOf(const std::string& name) { return icu::Locale(name.empty() ? "en_US" : name.c_str()); }

std::string formatWith(icu::NumberFormat* format, double value, int fractionDigits) {
  if (!format) return {};
  std::unique_ptr<icu::NumberFormat> owned(format);
  owned->setMinimumFractionDigits(fractionDigits);
  owned->setMaximumFractionDigits(fractionDigits);
  owned->setRoundingMode(icu::NumberFormat::kRoundHalfUp);
  icu::UnicodeString text;
  owned->format(value, text);
  return utf8(text);
}

}  // namespace

std::string number(double value, int fractionDigits, const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto* format = icu::NumberFormat::createInstance(localeOf(locale), status);
  if (U_FAILURE(status)) {
    delete format;
    return {};
  }
  return formatWith(format, value, fractionDigits);
}

std::string percent(double share, int fractionDigits, const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  auto* format = icu::NumberFormat::createPercentInstance(localeOf(locale), status);
  if (U_FAILURE(status)) {
    delete format;
    return {};
  }
  return formatWith(format, share, fractionDigits);
}

std::string bytes(std::uint64_t count, ByteUnits units, const std::string& locale) {
  static constexpr std::array<const char*, 6> kUnits{"KB", "MB", "GB", "TB", "PB", "EB"};
  if (count == 0) return "Zero KB";
  const double step = units == ByteUnits::binary ? 1024.0 : 1000.0;
  if (static_cast<double>(count) < step)
    return number(static_cast<double>(count), 0, locale) + (count == 1 ? " byte" : " bytes");
  double value = static_cast<double>(count) / step;
  std::size_t unit = 0;
  // Moves up while the figure, as shown, would read 1000 or more.
  while (unit + 1 < kUnits.size() && value >= 999.95) {
    value /= step;
    ++unit;
  }
  return number(value, unit == 0 ? 0 : 1, locale) + " " + kUnits[unit];
}

std::string duration(double seconds, const std::vector<DurationUnit>& units, const std::string& locale) {
  if (units.empty()) return {};
  const double whole = std::isfinite(seconds) && seconds >= 60 ? std::floor(seconds) : 0.0;
  auto length = [](DurationUnit unit) {
    switch (unit) {
      case DurationUnit::day:
        return 86400.0;
      case DurationUnit::hour:
        return 3600.0;
      case DurationUnit::minute:
        return 60.0;
    }
    return 60.0;
  };
  auto measureUnit = [](DurationUnit unit, UErrorCode& status) -> icu::MeasureUnit* {
    switch (unit) {
      case DurationUnit::day:
        return icu::MeasureUnit::createDay(status);
      case DurationUnit::hour:
        return icu::MeasureUnit::createHour(status);
      case DurationUnit::minute:
        return icu::MeasureUnit::createMinute(status);
    }
    return icu::MeasureUnit::createMinute(status);
  };
  UErrorCode status = U_ZERO_ERROR;
  std::vector<icu::Measure> measures;
  double rest = whole;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const bool last = i + 1 == units.size();
    // The smallest unit rounds what is left; the others take whole counts.
    const double amount = last ? std::round(rest / length(units[i])) : std::floor(rest / length(units[i]));
    rest -= amount * length(units[i]);
    if (amount > 0 && measures.size() < 2)
      measures.emplace_back(icu::Formattable(amount), measureUnit(units[i], status), status);
  }
  if (measures.empty()) measures.emplace_back(icu::Formattable(0.0), measureUnit(units.back(), status), status);
  if (U_FAILURE(status)) return {};
  const auto loc = localeOf(locale);
  icu::MeasureFormat format(loc, UMEASFMT_WIDTH_NARROW, status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString text;
  icu::FieldPosition position;
  format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
  if (U_FAILURE(status)) return {};
  return utf8(text);
}

}  // namespace quorvale::readertext
