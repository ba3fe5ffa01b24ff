// A process that announces a change and leaves at once, as the application does when it quits.
// Arguments: <bus address> <change key>.

#include <QCoreApplication>
#include <QDBusConnection>

#include "QuorvaleKit/shared/linux/DBusSharedChangeNotifier.h"
#include "tests/support/QtTestLoop.h"

using namespace quorvale;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  QCoreApplication app(argc, argv);
  QtMainLoop loop;
  QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "announcer");
  if (!bus.isConnected()) return 3;
  DBusSharedChangeNotifier notifier(bus, loop);
  notifier.post(argv[2]);
  notifier.flush();
  return 0;
}
