// How long GNOME Shell's lock screen takes to end the lock once the session asks: GNOME Shell run
// headless on private buses with the pretend logind, locked through logind's Lock signal, then
// unlocked through the engine's own request (logind's Session.Unlock) until its locked flag clears, as
// the engine waits for it. What the unlock's bound is measured against (docs/speed.md).
//
//   build/bench/locker-response [--runs N]

#include <fmt/format.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/session/linux/LogindSessionUnlock.h"
#include "tests/support/PretendLogind.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_3");

// The display manager's version is what lets GNOME Shell lock at all.
class PretendDisplayManager final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QLatin1String("Get")) {
      connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QStringLiteral("43.0")))));
    } else {
      connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not here")));
    }
    return true;
  }
};

bool spin(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

int measure(int runs) {
  const auto shell = test::findProgram("gnome-shell");
  if (!shell) {
    std::cerr << "locker-response: missing gnome-shell\n";
    return 77;
  }
  test::PrivateDBus systemBus;
  test::PrivateDBus sessionBus;
  if (!systemBus.ok() || !sessionBus.ok()) {
    std::cerr << "locker-response: missing dbus-daemon\n";
    return 77;
  }
  int argc = 1;
  char name[] = "locker-response";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  const QString system = QString::fromStdString(systemBus.address());
  auto logindBus = QDBusConnection::connectToBus(system, "logind");
  auto displayManagerBus = QDBusConnection::connectToBus(system, "display-manager");
  auto client = QDBusConnection::connectToBus(system, "engine");
  auto session = QDBusConnection::connectToBus(QString::fromStdString(sessionBus.address()), "engine-session");
  test::PretendLogind logind{kSessionPath};
  PretendDisplayManager displayManager;
  if (!logind.serve({logindBus}) || !logindBus.registerService(QStringLiteral("org.freedesktop.login1")) ||
      !displayManagerBus.registerVirtualObject(QStringLiteral("/org/gnome/DisplayManager"), &displayManager,
                                               QDBusConnection::SubPath) ||
      !displayManagerBus.registerService(QStringLiteral("org.gnome.DisplayManager"))) {
    std::cerr << "locker-response: the pretend services did not come up\n";
    return 1;
  }
  test::TempDir runtime;
  test::ChildProcess gnomeShell(
      {shell->string(), "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1024x768"},
      {{"DBUS_SYSTEM_BUS_ADDRESS", systemBus.address()},
       {"DBUS_SESSION_BUS_ADDRESS", sessionBus.address()},
       {"XDG_RUNTIME_DIR", runtime.path().string()},
       {"XDG_SESSION_ID", "3"}});
  // Its lock screen is up once it owns this name.
  if (!spin([&] { return session.interface()->isServiceRegistered(QStringLiteral("org.gnome.Shell.ScreenShield")); },
            60000)) {
    std::cerr << "locker-response: GNOME Shell did not start its lock screen\n";
    return 1;
  }
  spin([] { return false; }, 2000);

  auto signals_ = std::make_shared<SessionSignalReader>(client, session, kSessionPath);
  LogindSessionUnlock unlock(signals_);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    logindBus.send(QDBusMessage::createSignal(kSessionPath, QStringLiteral("org.freedesktop.login1.Session"),
                                              QStringLiteral("Lock")));
    if (!spin([&] { return logind.lockedHint.load() == 1; }, 20000)) {
      std::cerr << "locker-response: GNOME Shell did not lock\n";
      return 1;
    }
    spin([] { return false; }, 1500);  // the shield's animation ends
    QElapsedTimer timer;
    std::optional<double> ended;
    auto watch = unlock.observeLockEnded([&] {
      if (!ended) ended = timer.nsecsElapsed() / 1e6;
    });
    std::optional<std::string> refused;
    timer.start();
    unlock.requestUnlock([&](std::optional<std::string> error) { refused = error; });
    spin([&] { return ended.has_value() || refused.has_value(); }, 10000);
    if (!ended) {
      std::cerr << "locker-response: the lock did not end" << (refused ? ": " + *refused : std::string()) << "\n";
      return 1;
    }
    fmt::print("run {:2}: the locked flag cleared {:6.1f} ms after the request\n", i + 1, *ended);
    times.push_back(*ended);
    spin([] { return false; }, 1000);
  }
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  fmt::print("\nGNOME Shell, {} runs: median {:.1f} ms, worst {:.1f} ms, best {:.1f} ms\n", n,
             n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2, times.back(), times.front());
  gnomeShell.terminate();
  logind.stop();
  return 0;
}

}  // namespace
}  // namespace quorvale

int main(int argc, char** argv) {
  int runs = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::cerr << "Usage: locker-response [--runs N]\n";
      return 2;
    }
  }
  return quorvale::measure(runs);
}
