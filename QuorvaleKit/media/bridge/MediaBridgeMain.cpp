// quorvale-media-bridge: the now-playing stream process. Records out on standard output, command
// lines in on standard input; exits 0 when its input ends, 3 when there is no session bus to follow.

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>

#include "QuorvaleKit/foundation/ProcessSafety.h"
#include "QuorvaleKit/media/NowPlayingRecords.h"
#include "QuorvaleKit/media/bridge/MprisBridge.h"

int main(int argc, char** argv) {
  quorvale::keepSecretsOutOfCoreDumps();
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Status 3 tells the monitor that this desktop gives the bridge nothing to work with.
  if (!bus.isConnected()) return 3;

  quorvale::MprisBridge bridge(bus, [](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
  if (!bridge.start()) return 3;

  // Command lines are short; a longer one is dropped rather than kept growing.
  quorvale::LineReader reader(64 * 1024);
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      input.setEnabled(false);
      QCoreApplication::exit(0);
      return;
    }
    for (const auto& line : reader.append(std::string_view(buffer, static_cast<std::size_t>(n)))) bridge.command(line);
  });
  return app.exec();
}
