#pragma once
// A python-dbusmock service from a template, on a private bus that stands in for the system bus.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/TestSupport.h"

namespace quorvale::test {

class MockService {
 public:
  // `templateName` is a dbusmock template's name or a template file; `parameters` its JSON.
  MockService(const PrivateDBus& bus, const std::string& templateName, const std::string& parameters,
              const QString& busName) {
    if (!bus.ok() || !std::filesystem::exists("/usr/bin/python3")) return;
    log_ = dir_ / "calls.log";
    process_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template",
                                                                templateName, "-p", parameters, "-l", log_.string()},
                                       std::map<std::string, std::string>{{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()},
                                                                          {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    auto watcher = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QStringLiteral("mock-watch"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline && process_->running()) {
      if (watcher.interface() && watcher.interface()->isServiceRegistered(busName).value()) {
        ok_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("mock-watch"));
  }
  bool ok() const { return ok_; }
  // The methods called so far, one line each ("<time> Unmount {'force': True}").
  std::string calls() const {
    std::ifstream in(log_);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

 private:
  TempDir dir_;
  std::filesystem::path log_;
  std::unique_ptr<ChildProcess> process_;
  bool ok_ = false;
};

// Changes properties of a mock's object; the mock announces them with PropertiesChanged.
inline bool updateMockProperties(QDBusConnection& bus, const QString& service, const QString& path,
                                 const QString& interface, const QVariantMap& properties) {
  auto message = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                QStringLiteral("UpdateProperties"));
  message.setArguments({interface, properties});
  return bus.call(message).type() == QDBusMessage::ReplyMessage;
}

// Whether python-dbusmock can be run.
inline bool haveDbusMock() {
  return std::filesystem::exists("/usr/bin/python3") &&
         std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") == 0;
}

}  // namespace quorvale::test
