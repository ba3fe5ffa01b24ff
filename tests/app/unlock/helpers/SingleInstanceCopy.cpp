// Processes of one program file for the single-instance check. Usage: <bus address> hold <log file>
// <claims folder> | <bus address> start <claims folder> | <bus address> squat <log file>. `hold` owns
// the application's bus name as the application does (not dumpable either), writes "ready" to the
// log, then "activated" for each activation. `start` is a later copy that sees /proc as a user other
// than root does; it prints each line the check said, then the outcome. `squat` takes the name first
// without the check's claim, hides itself the same way, and hands whoever asks a descriptor of this
// very program file, as any program that can run ours could; it logs "ready", then each call.

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <cstdio>
#include <fstream>
#include <string>

#include "QuorvaleUnlock/app/SingleInstance.h"
#include "tests/app/unlock/helpers/HiddenPrograms.h"

namespace {

class ShowsOurFile final : public QDBusVirtualObject {
 public:
  explicit ShowsOurFile(std::string log) : log_(std::move(log)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::ofstream(log_, std::ios::app) << message.member().toStdString() << "\n";
    if (message.member() == "ProgramFile") {
      const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
      const QDBusUnixFileDescriptor file(fd);
      ::close(fd);
      connection.send(message.createReply(QVariant::fromValue(file)));
      return true;
    }
    connection.send(message.createReply());
    return true;
  }

 private:
  std::string log_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvale;
  if (argc < 3) return 2;
  QCoreApplication app(argc, argv);
  auto bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "copy");
  if (!bus.isConnected()) return 3;
  const std::string mode = argv[2];
  if (mode == "hold" && argc == 5) {
    ::prctl(PR_SET_DUMPABLE, 0);
    const std::string log = argv[3];
    SingleInstance running(bus, ProgramFactsSource::proc(), std::filesystem::path(argv[4]));
    if (running.start([&log] { std::ofstream(log, std::ios::app) << "activated\n"; }, nullptr) !=
        SingleInstance::Start::first)
      return 4;
    std::ofstream(log, std::ios::app) << "ready\n";
    return QCoreApplication::exec();
  }
  if (mode == "start" && argc == 4) {
    SingleInstance later(bus, std::make_shared<test::HiddenPrograms>(), std::filesystem::path(argv[3]));
    const auto started = later.start([] {}, [](const std::string& line) { std::printf("said %s\n", line.c_str()); });
    std::printf("outcome %d\n", static_cast<int>(started));
    return 0;
  }
  if (mode == "squat" && argc == 4) {
    ::prctl(PR_SET_DUMPABLE, 0);
    ShowsOurFile object(argv[3]);
    if (!bus.registerVirtualObject(SingleInstance::objectPath, &object, QDBusConnection::SubPath)) return 4;
    const auto reply = bus.interface()->registerService(SingleInstance::busName);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) return 5;
    std::ofstream(argv[3], std::ios::app) << "ready\n";
    return QCoreApplication::exec();
  }
  return 2;
}
