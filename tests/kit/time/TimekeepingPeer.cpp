// A second process for the cross-process timekeeping tests, on the given private bus.
// Arguments: <bus address> <mode> <label> <count> <ready file> <go file> <result file>
//   focus:  records growing focus totals for the application <label>, <count> times, through a recorder
//   timers: finishes due timers of the "timers" document until none is left running, at least <count> passes
// The result file says what it did, as JSON.

#include <QCoreApplication>
#include <QDBusConnection>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuorvaleKit/shared/linux/DBusSharedChangeNotifier.h"
#include "QuorvaleKit/time/FocusDays.h"
#include "QuorvaleKit/time/SharedTimers.h"
#include "tests/support/QtTestLoop.h"

using namespace quorvale;

int main(int argc, char** argv) {
  if (argc != 8) return 2;
  const QString address = argv[1];
  const std::string mode = argv[2], label = argv[3];
  const int count = std::stoi(argv[4]);
  const std::filesystem::path ready = argv[5], go = argv[6], result = argv[7];

  QCoreApplication app(argc, argv);
  QtMainLoop loop;
  QDBusConnection bus = QDBusConnection::connectToBus(address, "peer");
  if (!bus.isConnected()) return 3;
  auto notifier = std::make_shared<DBusSharedChangeNotifier>(bus, loop);
  std::ofstream(ready) << "ready";
  if (!test::spinUntil([&] { return std::filesystem::exists(go); }, 60)) return 5;

  nlohmann::json out = nlohmann::json::object();
  const auto utc = *DayCalendar::gregorian("UTC");
  if (mode == "focus") {
    SharedDocument<SharedFocusDays> doc(SharedFocusDays::name, SharedFocusDays{}, notifier);
    FocusDaysRecorder recorder(
        doc, label, [] { return 763189200.0; }, [utc] { return utc; });
    for (int i = 1; i <= count; ++i) {
      PomodoroRun run;
      run.day = "2025-03-09";
      run.count = i;
      run.sessions.assign(static_cast<std::size_t>(std::min(i, 24)), PomodoroSession{0, 25});
      recorder.record({run});
      QCoreApplication::processEvents();
    }
  } else if (mode == "timers") {
    SharedDocument<SharedTimers> doc(SharedTimers::name, SharedTimers{}, notifier);
    std::vector<std::string> finished;
    for (int pass = 0;; ++pass) {
      for (const auto& t : SharedTimers::finishDue(doc, systemNow(), label)) finished.push_back(t.id.string());
      bool running = false;
      for (const auto& t : doc.value().timers) running = running || t.phase == SharedTimer::Phase::running;
      QCoreApplication::processEvents();
      if (!running && pass >= count) break;
    }
    out["finished"] = finished;
  } else {
    return 6;
  }
  std::ofstream(result) << out.dump();
  return 0;
}
