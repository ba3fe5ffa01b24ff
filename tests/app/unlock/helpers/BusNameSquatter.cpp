// A program of the same user that takes the application's bus name first and answers every call on
// it, as a program trying to keep face unlock from starting would. Usage: <bus address> <log file>
// [<name>]. With a name it disguises itself: it takes that command name and makes itself not dumpable,
// as the application does. It writes "ready" to the log once it owns the name, then the member of
// each call it answers.

#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <fstream>

namespace {

class Answering final : public QDBusVirtualObject {
 public:
  explicit Answering(std::string log) : log_(std::move(log)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    std::ofstream(log_, std::ios::app) << message.member().toStdString() << "\n";
    connection.send(message.createReply());
    return true;
  }

 private:
  std::string log_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  if (argc == 4 && (::prctl(PR_SET_NAME, argv[3]) != 0 || ::prctl(PR_SET_DUMPABLE, 0) != 0)) return 6;
  QCoreApplication app(argc, argv);
  auto bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "squatter");
  if (!bus.isConnected()) return 3;
  Answering object(argv[2]);
  if (!bus.registerVirtualObject("/app/kelpmarrows/unlock", &object, QDBusConnection::SubPath)) return 4;
  const auto reply = bus.interface()->registerService("app.kelpmarrows.unlock");
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) return 5;
  std::ofstream(argv[2], std::ios::app) << "ready\n";
  return QCoreApplication::exec();
}
