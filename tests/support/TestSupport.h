#pragma once
// Shared test helpers: temporary folders, fixture paths, prerequisites that skip outside CI
// and fail in CI, a hand-driven main loop, and real services started privately for one test.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"

namespace quorvale::test {

// True when running under CI (CI=true): missing prerequisites then fail instead of skipping.
bool runningInCI();

// Skips the current test with the message outside CI; fails it in CI.
#define QUORVALE_REQUIRE(condition, message)                                                      \
  do {                                                                                            \
    if (!(condition)) {                                                                           \
      if (::quorvale::test::runningInCI()) GTEST_FAIL() << "missing prerequisite: " << (message); \
      GTEST_SKIP() << "missing prerequisite: " << (message);                                      \
    }                                                                                             \
  } while (false)

std::filesystem::path sourceDir();
std::filesystem::path binaryDir();
// The face photographs, read in place; empty when the shared folder is absent.
std::optional<std::filesystem::path> faceFixturesDir();
// The live clips and real attack pictures, read in place; empty when the shared folder is absent.
std::optional<std::filesystem::path> livenessFixturesDir();
// Full path of a program on PATH, or none.
std::optional<std::filesystem::path> findProgram(const std::string& name);

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A child process in its own process group, ended with SIGTERM then SIGKILL when destroyed. It dies with
// the test however the test ends (a crash or SIGKILL too): a watcher process ends the group then. Its
// standard output and error go to a file of its own, never the test's: a child that outlived a crashed test
// held the test's output open and CTest waited for it without end. Its standard input is /dev/null.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv = {});
  // Shows the child's output when the test failed or the child ended by itself with a failure.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  pid_t pid() const { return pid_; }
  bool running();
  // Waits for exit up to the timeout; the exit status, or none while it still runs.
  std::optional<int> wait(double timeoutSeconds);
  void terminate();
  // What the child (and anything it started) wrote to its standard output and error: the last 64 KiB.
  std::string output() const;
  // What of a failed child's output is shown: its end, and before it the lines of each test failure the
  // end leaves out.
  static std::string shown(const std::string& said);

 private:
  void reaped(int status);
  // Tells the watcher the group ended here, so it never signals a number the system may have handed on.
  void disarm();

  std::string program_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool endedHere_ = false;
  int status_ = 0;
  int output_ = -1;
  pid_t watcher_ = -1;
  int watcherLine_ = -1;
};

// Whether a server takes connections on the Unix socket at `socket` within `seconds`.
bool waitForListener(const std::filesystem::path& socket, double seconds);

// A private dbus-daemon listening on a socket in a temporary folder; never the machine's buses.
class PrivateDBus {
 public:
  PrivateDBus();
  bool ok() const { return ok_; }
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
  bool ok_ = false;
};

// A private Xvfb server; display() is ":N".
class XvfbServer {
 public:
  XvfbServer();
  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
  bool ok_ = false;
};

// A main loop moved by hand: time stands still until advance() runs what is due, in order.
class ManualMainLoop final : public MainLoop {
 public:
  explicit ManualMainLoop(TimePoint start = 1000.0) : now_(start) {}
  // Unrun work can hold the last owner of a worker thread that still posts here, so it is
  // dropped while the loop is whole.
  ~ManualMainLoop() override;
  // Safe from any thread, like the real loop's clock: workers stamp what they did with it.
  TimePoint now() const override { return now_.load(); }
  // Safe from any thread, like the real loop's; the work runs at the next advance().
  void post(std::function<void()> action) override;
  std::shared_ptr<TimerToken> schedule(TimePoint at, Duration tolerance, std::function<void()> action) override;
  // Runs posted work and every timer due up to now + seconds, moving time to each one.
  void advance(Duration seconds);
  // Runs posted work and timers already due.
  void runPending() { advance(0); }
  // Watched descriptors are looked at (never waited for) each time advance() runs posted work.
  std::unique_ptr<DescriptorWatch> watchReadable(int fd, std::function<void()> ready) override;
  // Waits, up to a generous real-time limit, until some thread has posted work or a watched descriptor
  // reads; false at the limit.
  bool waitForPosted(double limitSeconds = 60);
  std::size_t pendingTimers() const;

 private:
  struct Entry;
  struct Watch;
  // Runs `ready` of each watch whose descriptor reads now; true when one did.
  bool runReadyWatches();
  bool anyWatchReady();
  std::vector<std::shared_ptr<Watch>> watches_;
  std::atomic<TimePoint> now_;
  std::uint64_t nextOrder_ = 0;
  std::vector<std::shared_ptr<Entry>> timers_;
  std::mutex postedLock_;
  std::condition_variable postedChanged_;
  std::vector<std::function<void()>> posted_;
};

}  // namespace quorvale::test
