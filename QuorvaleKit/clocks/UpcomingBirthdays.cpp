#include "QuorvaleKit/clocks/UpcomingBirthdays.h"

#include <fmt/format.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "QuorvaleKit/foundation/TextOrder.h"

namespace quorvale {

BirthdayContact::BirthdayContact(std::string id_, std::string name_, std::int64_t month_, std::int64_t day_,
                                 std::optional<std::int64_t> year_)
    : id(std::move(id_)), name(std::move(name_)), month(month_), day(day_) {
  if (year_ && *year_ >= 1800) year = year_;
}

std::string UpcomingBirthday::dayText() const {
  if (days == 0) return "Today";
  if (days == 1) return "Tomorrow";
  return fmt::format("In {} days", days);
}

std::optional<std::string> UpcomingBirthday::turningText() const {
  if (!turning) return std::nullopt;
  return fmt::format("Turns {}", *turning);
}

namespace UpcomingBirthdays {

namespace {

bool isLeapYear(std::int64_t y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); }

std::optional<TimePoint> occurrence(const BirthdayContact& c, std::int64_t year, const CivilCalendar& calendar) {
  const std::int64_t day = (c.month == 2 && c.day == 29 && !isLeapYear(year)) ? 28 : c.day;
  const auto date = calendar.date(year, c.month, day);
  if (!date) return std::nullopt;
  // The calendar rolls 31 April into May; such a day does not exist.
  if (calendar.fields(*date).month != c.month) return std::nullopt;
  return calendar.startOfDay(*date);
}

}  // namespace

std::vector<UpcomingBirthday> upcoming(const std::vector<BirthdayContact>& contacts, TimePoint now,
                                       const CivilCalendar& calendar, std::int64_t limit) {
  const TimePoint today = calendar.startOfDay(now);
  const std::int64_t thisYear = calendar.fields(today).year;
  std::vector<UpcomingBirthday> entries;
  for (const auto& c : contacts) {
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31) continue;
    auto when = occurrence(c, thisYear, calendar);
    if (!when) continue;
    std::int64_t year = thisYear;
    if (*when < today) {
      year = thisYear + 1;
      when = occurrence(c, year, calendar);
      if (!when) continue;
    }
    std::optional<std::int64_t> turning;
    if (c.year && year - *c.year > 0) turning = year - *c.year;
    entries.push_back(UpcomingBirthday{c, *when, calendar.daysBetween(today, *when), turning});
  }
  const TextOrder::StandardOrder order(calendar.locale());
  std::stable_sort(entries.begin(), entries.end(), [&](const UpcomingBirthday& a, const UpcomingBirthday& b) {
    if (a.days != b.days) return a.days < b.days;
    const int byName = order.compare(a.contact.name, b.contact.name);
    if (byName != 0) return byName < 0;
    return TextOrder::composed(a.contact.id) < TextOrder::composed(b.contact.id);
  });
  const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(0, limit));
  if (entries.size() > keep) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end());
  return entries;
}

std::string initials(std::string_view name) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> chars(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !chars) return {};
  chars->setText(text);
  // The first character (grapheme) of each word that begins with a letter.
  std::vector<icu::UnicodeString> firsts;
  bool inWord = false;
  for (std::int32_t start = chars->first(), end = chars->next(); end != icu::BreakIterator::DONE;
       start = end, end = chars->next()) {
    const UChar32 lead = text.char32At(start);
    const bool space = u_hasBinaryProperty(lead, UCHAR_WHITE_SPACE);
    if (space) {
      inWord = false;
      continue;
    }
    if (!inWord && u_hasBinaryProperty(lead, UCHAR_ALPHABETIC))
      firsts.push_back(text.tempSubString(start, end - start));
    inWord = true;
  }
  if (firsts.empty()) return {};
  icu::UnicodeString out = firsts.front();
  if (firsts.size() > 1) out.append(firsts.back());
  out.toUpper(icu::Locale::getRoot());
  std::string s;
  out.toUTF8String(s);
  return s;
}

}  // namespace UpcomingBirthdays

}  // namespace quorvale
