#include "QuorvaleKit/calendar/CalendarReader.h"

#include <algorithm>

#include "QuorvaleKit/shared/DayStamp.h"

namespace quorvale {

CivilCalendar currentUserCalendar() {
  const std::string zone = DayStamp::calendar().timeZoneId();
  const char* lang = std::getenv("LC_ALL");
  if (!lang || !*lang) lang = std::getenv("LC_TIME");
  if (!lang || !*lang) lang = std::getenv("LANG");
  std::string locale = lang && *lang ? lang : "";
  if (const auto dot = locale.find('.'); dot != std::string::npos) locale.resize(dot);
  if (locale == "C" || locale == "POSIX") locale = "en_US";
  if (auto cal = CivilCalendar::gregorian(zone, locale)) return *cal;
  return *CivilCalendar::gregorian("UTC", locale);
}

CalendarReader::CalendarReader(std::shared_ptr<AgendaStore> store, std::shared_ptr<AgendaAuthorization> authorization)
    : store_(std::move(store)), authorization_(std::move(authorization)) {}

void CalendarReader::dropStore() {
  if (storeOpen_ && store_) store_->release();
  storeOpen_ = false;
}

CalendarReader::Result CalendarReader::readEvents(const std::optional<std::pair<TimePoint, TimePoint>>& window) {
  const AgendaAccess access = authorization_ ? authorization_->status() : AgendaAccess::notAsked;
  if (access != AgendaAccess::granted) {
    dropStore();
    return {access == AgendaAccess::notAsked ? AgendaAccess::notAsked : AgendaAccess::denied, {}};
  }
  storeOpen_ = true;
  if (!window || !store_) return {AgendaAccess::granted, {}};
  std::vector<AgendaEvent> events;
  for (const AgendaStoreEvent& e : store_->events(window->first, window->second)) {
    if (e.cancelled || e.declinedByUser) continue;
    if (auto event = AgendaEvent::make(e)) events.push_back(std::move(*event));
  }
  std::stable_sort(events.begin(), events.end(), AgendaEvent::agendaOrder);
  return {AgendaAccess::granted, std::move(events)};
}

void CalendarReader::requestAccess() {
  if (authorization_) authorization_->request();
  dropStore();
}

}  // namespace quorvale
