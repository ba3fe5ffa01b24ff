#include <cstdlib>
#include <filesystem>

#include "QuorvaleKit/calendar/CalendarReader.h"
#include "QuorvaleKit/calendar/EdsAgendaStore.h"
#include "QuorvaleKit/calendar/IcalFolderStore.h"
#include "QuorvaleKit/calendar/ZoneChangeWatch.h"
#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/system/DevTool.h"
#include "QuorvaleKit/system/linux/ClockChangeWatch.h"

namespace quorvale {

namespace {

// The kit's own settings domain, shared by its widget services.
constexpr const char* kKitDefaultsDomain = "app.kelpmarrows.kit";

std::vector<std::string> ownerAddressesFromEnvironment() {
  std::vector<std::string> out;
  if (const char* email = std::getenv("EMAIL"); email && *email) out.emplace_back(email);
  return out;
}

}  // namespace

CalendarServices CalendarServices::system() {
  CalendarServices s;
  const auto owners = ownerAddressesFromEnvironment();
  if (EdsAgendaStore::available()) {
    s.store = std::make_shared<EdsAgendaStore>(EdsAgendaStore::Options{{}, owners, 1});
  } else {
    s.store = std::make_shared<IcalFolderStore>(IcalFolderStore::Options{IcalFolderStore::defaultRoot(), {}, owners});
  }
  std::shared_ptr<DefaultsStore> defaults;
  if (auto opened = FileDefaultsStore::open(kKitDefaultsDomain)) {
    defaults = std::shared_ptr<DefaultsStore>(std::move(*opened));
  } else {
    defaults = std::make_shared<InMemoryDefaultsStore>();
  }
  s.authorization = std::make_shared<DefaultsAgendaAuthorization>(defaults);
  s.calendar = [] { return currentUserCalendar(); };
  s.openURL = [](const std::string& url) {
    if (AgendaCall::isOpenable(url)) DevTool::openWithDesktop(url);
  };
  // The desktop has no address for one event in its calendar application: show the application.
  s.openEvent = [](const AgendaEvent&) { return false; };
  s.openCalendarApp = [] {
    const std::string path = DevTool::searchPath() + ":/usr/bin";
    if (const auto app = DevTool::find("gnome-calendar", path)) {
      DevTool::launch(*app, {});
    } else if (const auto mail = DevTool::find("evolution", path)) {
      DevTool::launch(*mail, {"--component=calendar"});
    }
  };
  // A new zone moves midnight and the day grouping as much as a clock set does.
  s.watchClock = [](std::function<void()> changed) {
    auto clock = std::make_shared<ClockChangeWatch>(linuxClockChangeKernel(), changed);
    auto zone = std::make_shared<ZoneChangeWatch>("/etc/localtime", std::move(changed));
    return Subscription([clock, zone]() mutable {
      clock.reset();
      zone.reset();
    });
  };
  return s;
}

}  // namespace quorvale
