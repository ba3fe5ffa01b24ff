#include "QuorvaleKit/content/SharedCountdowns.h"

#include <QLocale>
#include <algorithm>
#include <stdexcept>

#include "QuorvaleKit/content/ContentText.h"
#include "QuorvaleKit/foundation/CanonicalJson.h"
#include "QuorvaleKit/foundation/CivilCalendar.h"

namespace quorvale {
namespace {

std::optional<SharedCountdown> readCountdown(const nlohmann::json& j, const DayCalendar& calendar) {
  if (!j.is_object()) return std::nullopt;
  const auto* id = content::member(j, "id");
  std::optional<Uuid> uuid = id ? content::readUuid(*id) : std::nullopt;
  if (!uuid) return std::nullopt;
  const auto* day = content::member(j, "day");
  if (!day || !day->is_string() || !DayStamp::date(day->get_ref<const std::string&>(), calendar)) return std::nullopt;
  SharedCountdown c;
  c.id = *uuid;
  c.day = day->get<std::string>();
  const auto* title = content::member(j, "title");
  c.title = title && title->is_string() ? title->get<std::string>() : SharedCountdown::defaultTitle;
  const auto* repeats = content::member(j, "repeatsYearly");
  c.repeatsYearly = repeats && repeats->is_boolean() && repeats->get<bool>();
  if (const auto* from = content::member(j, "from"); from && from->is_string()) c.from = from->get<std::string>();
  if (const auto* owner = content::member(j, "ownerWidget")) c.ownerWidget = content::readUuid(*owner);
  if (const auto* created = content::member(j, "created"))
    c.created = CanonicalJson::readDate(*created).value_or(kDistantPast);
  return c;
}

// The calendar's own day arithmetic; a zone the calendar knows always makes one.
std::optional<CivilCalendar> civil(const DayCalendar& calendar) {
  return CivilCalendar::gregorian(calendar.timeZoneId());
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The same month and day in another year; 29 February is 28 February in a common year.
std::optional<TimePoint> sameDayIn(std::int64_t year, const CivilCalendar::Fields& d, const CivilCalendar& cal) {
  const std::int64_t day = d.month == 2 && d.day == 29 && !isLeap(year) ? 28 : d.day;
  return cal.date(year, d.month, day);
}

std::string countdownTitle(std::string_view text) {
  std::string t = content::title(text, SharedCountdown::maximumTitleLength);
  return t.empty() ? SharedCountdown::defaultTitle : t;
}

}  // namespace

SharedCountdown SharedCountdown::make(std::string_view title, TimePoint day, TimePoint from, bool repeatsYearly,
                                      const DayCalendar& calendar, TimePoint now) {
  SharedCountdown c;
  c.id = Uuid::random();
  c.title = countdownTitle(title);
  c.day = DayStamp::string(day, calendar);
  c.from = DayStamp::string(from, calendar);
  c.repeatsYearly = repeatsYearly;
  c.created = now;
  return c;
}

namespace CountdownCalendar {

std::int64_t daysBetween(TimePoint a, TimePoint b, const DayCalendar& calendar) {
  const auto cal = civil(calendar);
  return cal ? cal->dayOrdinalInEra(b) - cal->dayOrdinalInEra(a) : 0;
}

TimePoint nextOccurrence(TimePoint date, TimePoint reference, const DayCalendar& calendar) {
  const auto cal = civil(calendar);
  if (!cal) return date;
  const auto d = cal->fields(date);
  const auto r = cal->fields(reference);
  const auto referenceDay = cal->date(r.year, r.month, r.day);
  for (std::int64_t y : {r.year, r.year + 1}) {
    const auto candidate = sameDayIn(y, d, *cal);
    if (candidate && referenceDay && *candidate >= *referenceDay) return *candidate;
  }
  return date;
}

TimePoint nextNewYear(TimePoint onOrAfter, const DayCalendar& calendar) {
  const auto cal = civil(calendar);
  if (!cal) return onOrAfter;
  const auto d = cal->fields(onOrAfter);
  const bool newYearsDay = d.month == 1 && d.day == 1;
  return cal->date(newYearsDay ? d.year : d.year + 1, 1, 1).value_or(onOrAfter);
}

}  // namespace CountdownCalendar

std::optional<TimePoint> SharedCountdown::targetDate(TimePoint now, const DayCalendar& calendar) const {
  const auto date = DayStamp::date(day, calendar);
  if (!date) return std::nullopt;
  return repeatsYearly ? CountdownCalendar::nextOccurrence(*date, now, calendar) : *date;
}

std::optional<std::int64_t> SharedCountdown::daysLeft(TimePoint now, const DayCalendar& calendar) const {
  const auto target = targetDate(now, calendar);
  if (!target) return std::nullopt;
  return CountdownCalendar::daysBetween(now, *target, calendar);
}

std::optional<double> SharedCountdown::progress(TimePoint now, const DayCalendar& calendar) const {
  const auto target = targetDate(now, calendar);
  if (!target) return std::nullopt;
  std::optional<TimePoint> start;
  if (repeatsYearly) {
    // A year back without wrapping.
    if (const auto cal = civil(calendar)) {
      const auto t = cal->fields(*target);
      start = sameDayIn(t.year - 1, t, *cal);
    }
  } else if (from) {
    start = DayStamp::date(*from, calendar);
  }
  if (!start) return std::nullopt;
  const std::int64_t total = CountdownCalendar::daysBetween(*start, *target, calendar);
  if (total <= 0) return 1.0;
  const std::int64_t elapsed = CountdownCalendar::daysBetween(*start, now, calendar);
  return std::clamp(static_cast<double>(elapsed) / static_cast<double>(total), 0.0, 1.0);
}

std::string SharedCountdown::dayLabel(std::int64_t days) {
  if (days == -1) return "Yesterday";
  if (days == 0) return "Today";
  if (days == 1) return "Tomorrow";
  const qulonglong magnitude = days < 0 ? 0ULL - static_cast<qulonglong>(days) : static_cast<qulonglong>(days);
  const QString number = QLocale().toString(magnitude);
  return number.toStdString() + (days > 0 ? " days to go" : " days ago");
}

std::vector<SharedCountdown> SharedCountdowns::ordered(TimePoint now, const DayCalendar& calendar) const {
  struct Entry {
    std::int64_t days;
    std::size_t position;
  };
  std::vector<Entry> coming, past;
  for (std::size_t i = 0; i < countdowns.size(); ++i) {
    const auto days = countdowns[i].daysLeft(now, calendar);
    if (!days) continue;
    (*days >= 0 ? coming : past).push_back({*days, i});
  }
  std::stable_sort(coming.begin(), coming.end(), [](const Entry& a, const Entry& b) { return a.days < b.days; });
  std::stable_sort(past.begin(), past.end(), [](const Entry& a, const Entry& b) { return a.days > b.days; });
  std::vector<SharedCountdown> out;
  for (const auto* list : {&coming, &past})
    for (const auto& e : *list) out.push_back(countdowns[e.position]);
  return out;
}

std::optional<SharedCountdown> SharedCountdowns::countdown(const Uuid& id) const {
  const auto it = std::find_if(countdowns.begin(), countdowns.end(), [&](const auto& c) { return c.id == id; });
  if (it == countdowns.end()) return std::nullopt;
  return *it;
}

void SharedCountdowns::upsert(const SharedCountdown& countdown) {
  const auto it =
      std::find_if(countdowns.begin(), countdowns.end(), [&](const auto& c) { return c.id == countdown.id; });
  if (it != countdowns.end()) {
    *it = countdown;
    return;
  }
  if (countdowns.size() >= maximumCount) return;
  countdowns.push_back(countdown);
}

void SharedCountdowns::remove(const Uuid& id) {
  std::erase_if(countdowns, [&](const auto& c) { return c.id == id; });
}

void SharedCountdowns::importDockWidgets(const std::vector<DockWidgetRecord>& records, const std::string& marker,
                                         const DayCalendar& calendar) {
  for (const auto& record : records) {
    if (record.kind != "countdown") continue;
    const auto date = record.options.find("date");
    if (date == record.options.end() || !DayStamp::date(date->second, calendar)) continue;
    if (std::any_of(countdowns.begin(), countdowns.end(),
                    [&](const auto& c) { return c.id == record.id || c.ownerWidget == record.id; }))
      continue;
    SharedCountdown c;
    c.id = record.id;
    const auto title = record.options.find("title");
    c.title = countdownTitle(title == record.options.end() ? std::string_view{} : std::string_view(title->second));
    c.day = date->second;
    const auto repeat = record.options.find("repeat");
    c.repeatsYearly = repeat != record.options.end() && repeat->second == "yearly";
    if (const auto from = record.options.find("from");
        from != record.options.end() && DayStamp::date(from->second, calendar))
      c.from = from->second;
    c.ownerWidget = record.id;
    c.created = kDistantPast;
    upsert(c);
  }
  if (std::find(imported.begin(), imported.end(), marker) == imported.end()) imported.push_back(marker);
}

void to_json(nlohmann::json& j, const SharedCountdown& c) {
  j = nlohmann::json{{"id", content::uuidJson(c.id)},
                     {"title", c.title},
                     {"day", c.day},
                     {"repeatsYearly", c.repeatsYearly},
                     {"created", CanonicalJson::date(c.created)}};
  if (c.from) j["from"] = *c.from;
  if (c.ownerWidget) j["ownerWidget"] = content::uuidJson(*c.ownerWidget);
}

void to_json(nlohmann::json& j, const SharedCountdowns& c) {
  j = nlohmann::json{{"version", c.version}, {"countdowns", c.countdowns}, {"imported", c.imported}};
}

SharedCountdowns readCountdowns(const nlohmann::json& j, const DayCalendar& calendar) {
  if (!j.is_object()) throw std::invalid_argument("countdowns: not an object");
  SharedCountdowns out;
  if (const auto* v = content::member(j, "version"); v && v->is_number_integer()) out.version = v->get<std::int64_t>();
  if (const auto* list = content::member(j, "countdowns"); list && list->is_array()) {
    for (const auto& e : *list) {
      auto c = readCountdown(e, calendar);
      if (!c) continue;
      if (std::none_of(out.countdowns.begin(), out.countdowns.end(), [&](const auto& k) { return k.id == c->id; }))
        out.countdowns.push_back(std::move(*c));
    }
  }
  if (const auto* imported = content::member(j, "imported"); imported && imported->is_array()) {
    for (const auto& e : *imported)
      if (!e.is_string()) return out;
    out.imported = imported->get<std::vector<std::string>>();
  }
  return out;
}

void from_json(const nlohmann::json& j, SharedCountdowns& countdowns) {
  countdowns = readCountdowns(j, DayStamp::calendar());
}

}  // namespace quorvale
