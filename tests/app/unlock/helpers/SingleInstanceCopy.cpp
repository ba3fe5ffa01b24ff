// Two processes of one program file for the single-instance check. Usage: <bus address> hold <log file>
// | <bus address> start. `hold` owns the application's bus name as the application does (not dumpable
// either), writes "ready" to the log, then "activated" for each activation. `start` is a later copy
// that sees /proc as a user other than root does; it prints each line the check said, then the outcome.

#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <cstdio>
#include <fstream>
#include <string>

#include "QuorvaleUnlock/app/SingleInstance.h"
#include "tests/app/unlock/helpers/HiddenPrograms.h"

int main(int argc, char** argv) {
  using namespace quorvale;
  if (argc < 3) return 2;
  QCoreApplication app(argc, argv);
  auto bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "copy");
  if (!bus.isConnected()) return 3;
  const std::string mode = argv[2];
  if (mode == "hold" && argc == 4) {
    ::prctl(PR_SET_DUMPABLE, 0);
    const std::string log = argv[3];
    SingleInstance running(bus);
    if (running.start([&log] { std::ofstream(log, std::ios::app) << "activated\n"; }, nullptr) !=
        SingleInstance::Start::first)
      return 4;
    std::ofstream(log, std::ios::app) << "ready\n";
    return QCoreApplication::exec();
  }
  if (mode == "start" && argc == 3) {
    SingleInstance later(bus, std::make_shared<test::HiddenPrograms>());
    const auto started = later.start([] {}, [](const std::string& line) { std::printf("said %s\n", line.c_str()); });
    std::printf("outcome %d\n", static_cast<int>(started));
    return 0;
  }
  return 2;
}
