#pragma once
// A gnome-keyring-daemon (secrets component only) on a private session bus, with its keyrings in
// a temporary home, the login keyring created and unlocked with an empty password. The bus has no
// service directories, so nothing on it is ever started by activation with the machine's own home.

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/support/TestSupport.h"

namespace quorvale::test {

class PrivateKeyring {
 public:
  // Without `startDaemon` only the bus runs: a session where no Secret Service answers.
  explicit PrivateKeyring(bool startDaemon = true) {
    if (!findProgram("gnome-keyring-daemon") || !findProgram("dbus-send") || !findProgram("dbus-daemon")) return;
    if (!startBus()) return;
    std::filesystem::create_directories(home_ / "data");
    std::filesystem::create_directories(home_ / "config");
    std::filesystem::create_directories(home_ / "runtime");
    std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
    environment_ = {{"DBUS_SESSION_BUS_ADDRESS", busAddress_},
                    {"HOME", home_.path().string()},
                    {"XDG_DATA_HOME", (home_ / "data").string()},
                    {"XDG_CONFIG_HOME", (home_ / "config").string()},
                    {"XDG_RUNTIME_DIR", (home_ / "runtime").string()}};
    if (!startDaemon) {
      ok_ = true;
      return;
    }
    // --unlock reads the login keyring's password from stdin: one empty line.
    daemon_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"sh", "-c",
                                 "printf '\\n' | exec gnome-keyring-daemon --foreground --unlock --components=secrets"},
        environment_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline && daemon_->running()) {
      if (loginCollectionIsDefault()) {
        ok_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  bool ok() const { return ok_; }
  const std::string& busAddress() const { return busAddress_; }
  const std::map<std::string, std::string>& environment() const { return environment_; }

 private:
  bool startBus() {
    const auto socket = home_ / "bus";
    const auto config = home_ / "bus.conf";
    busAddress_ = "unix:path=" + socket.string();
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>"
                          << busAddress_
                          << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    bus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + config.string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(socket)) return waitForListener(socket, 5.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  bool loginCollectionIsDefault() {
    ChildProcess probe(
        {"sh", "-c",
         "dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets "
         "org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q collection/login"},
        environment_);
    return probe.wait(5.0) == 0;
  }

  TempDir home_;
  std::string busAddress_;
  std::unique_ptr<ChildProcess> bus_;
  std::map<std::string, std::string> environment_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ok_ = false;
};

}  // namespace quorvale::test
