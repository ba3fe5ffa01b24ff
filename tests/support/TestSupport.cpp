#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

extern char** environ;

namespace quorvale::test {

namespace fs = std::filesystem;

bool runningInCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

fs::path sourceDir() { return QUORVALE_SOURCE_DIR; }
fs::path binaryDir() { return QUORVALE_BINARY_DIR; }

std::optional<fs::path> faceFixturesDir() {
  fs::path dir = fs::path(QUORVALE_SHARED_DIR) / "fixtures" / "faces";
  if (fs::is_directory(dir)) return fs::canonical(dir);
  return std::nullopt;
}

std::optional<fs::path> livenessFixturesDir() {
  fs::path dir = fs::path(QUORVALE_SHARED_DIR) / "fixtures" / "liveness";
  if (fs::is_directory(dir)) return fs::canonical(dir);
  return std::nullopt;
}

std::optional<fs::path> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string paths = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= paths.size()) {
    std::size_t end = paths.find(':', start);
    if (end == std::string::npos) end = paths.size();
    fs::path candidate = fs::path(paths.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "quorvale-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

// Unnamed, so nothing is left behind; a named file removed at once where the folder cannot hold one.
int openOutputFile() {
  const fs::path dir = fs::temp_directory_path();
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = (dir / "quorvale-child-XXXXXX").string();
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(pattern.c_str());
  return named;
}

// The watcher is a small shell, started without copying the test: a copied test shares its memory until
// the copy ends, and every page the test then writes is copied first (a look of the engine beside a locker
// ran at half speed). It waits on a line only the test holds open. End of file there means the test is
// gone, however it went, and the child's group is killed; a byte means the group was ended by the test
// itself. Signals are blocked and it has a group of its own, so Ctrl-C at a terminal, or a signal to the
// test's own process group, does not take it first.
pid_t spawnWatcher(int line, pid_t group) {
  std::string shell = "/bin/sh";
  std::string dashC = "-c";
  std::string script = "byte=$(head -c 1 <&3); [ -n \"$byte\" ] || kill -s KILL -- \"-$1\"";
  std::string name = "quorvale-watcher";
  std::string groupText = std::to_string(group);
  char* argv[] = {shell.data(), dashC.data(), script.data(), name.data(), groupText.data(), nullptr};
  std::string path = "PATH=/usr/bin:/bin";
  char* env[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The line first, wherever it was; then holding the test's output would keep CTest waiting, and another
  // watcher's line would hide its end.
  posix_spawn_file_actions_adddup2(&actions, line, 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 4);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t everything;
  sigfillset(&everything);
  posix_spawnattr_setsigmask(&attr, &everything);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t watcher = -1;
  if (posix_spawn(&watcher, shell.c_str(), &actions, &attr, argv, env) != 0) watcher = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return watcher;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv)
    : program_(argv.empty() ? std::string() : argv.front()) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    if (!extraEnv.contains(key)) envStrings.push_back(entry);
  }
  for (const auto& [k, v] : extraEnv) envStrings.push_back(k + "=" + v);
  std::vector<char*> env;
  for (auto& s : envStrings) env.push_back(s.data());
  env.push_back(nullptr);

  output_ = openOutputFile();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output_ >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  const int rc = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    reaped_ = true;
    return;
  }

  // Close-on-exec, so no program this test starts holds the test's end open.
  int line[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return;
  const pid_t watcher = spawnWatcher(line[1], pid_);
  ::close(line[1]);
  if (watcher < 0) {
    ::close(line[0]);
    return;
  }
  watcher_ = watcher;
  watcherLine_ = line[0];
}

std::string ChildProcess::shown(const std::string& said) {
  constexpr std::size_t kShown = 8 * 1024;  // the end tells what went wrong
  if (said.size() <= kShown) return said;
  // Unless a chatty child buried its failures: their lines are kept from before the end (those in the end
  // are shown there).
  const std::size_t end = said.size() - kShown;
  std::string failures;
  for (std::size_t at = said.find(": Failure\n"); at < end && failures.size() < kShown / 2;
       at = said.find(": Failure\n", at + 1)) {
    std::size_t from = said.rfind('\n', at);
    from = from == std::string::npos ? 0 : from + 1;
    std::size_t to = at;
    for (int lines = 0; lines < 8 && to != std::string::npos; ++lines) to = said.find('\n', to + 1);
    failures += said.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from);
  }
  return failures + "...\n" + said.substr(end);
}

ChildProcess::~ChildProcess() {
  terminate();
  // What the child started and left behind in its group goes with it.
  if (watcherLine_ >= 0 && ::kill(-pid_, 0) == 0) ::kill(-pid_, SIGKILL);
  disarm();
  const bool failedAlone = reaped_ && !endedHere_ && pid_ > 0 && status_ != 0;
  if (output_ >= 0 && (failedAlone || ::testing::Test::HasFailure())) {
    const std::string said = shown(output());
    if (!said.empty()) {
      std::cerr << "--- what " << program_ << " (pid " << pid_ << ", status " << status_ << ") wrote:\n"
                << said << (said.back() == '\n' ? "" : "\n") << "--- end of " << program_ << "\n";
    }
  }
  if (output_ >= 0) ::close(output_);
}

void ChildProcess::disarm() {
  if (watcherLine_ < 0) return;
  const char stand = 's';
  (void)::send(watcherLine_, &stand, 1, MSG_NOSIGNAL);
  ::close(watcherLine_);
  watcherLine_ = -1;
  // It leaves at once; one that does not must not hold the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  pid_t got = 0;
  while ((got = ::waitpid(watcher_, nullptr, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (got == 0) {
    ::kill(watcher_, SIGKILL);
    while (::waitpid(watcher_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  watcher_ = -1;
}

void ChildProcess::reaped(int status) {
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The group's number stays taken while a member lives; once none does, the system may give it to another.
  if (::kill(-pid_, 0) != 0) disarm();
}

std::string ChildProcess::output() const {
  constexpr off_t kShown = 64 * 1024;
  struct stat info {};
  if (output_ < 0 || ::fstat(output_, &info) != 0) return {};
  const off_t from = std::max<off_t>(0, info.st_size - kShown);
  std::string text(static_cast<std::size_t>(info.st_size - from), '\0');
  const ssize_t got = ::pread(output_, text.data(), text.size(), from);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

bool ChildProcess::running() { return !wait(0).has_value(); }

std::optional<int> ChildProcess::wait(double timeoutSeconds) {
  if (reaped_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped(status);
      return status_;
    }
    if (r < 0) {
      // Reaped elsewhere: when, and whether its group's number is still ours, is unknown.
      reaped_ = true;
      disarm();
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::terminate() {
  if (reaped_ || pid_ <= 0) return;
  endedHere_ = true;
  ::kill(-pid_, SIGTERM);
  if (!wait(2.0)) {
    ::kill(-pid_, SIGKILL);
    wait(5.0);
  }
}

namespace {
bool waitForPath(const fs::path& path, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return fs::exists(path);
}
}  // namespace

// The socket file appears when the daemon binds it, a moment before it listens: a client that
// connects in between is refused, so wait until a connection is taken.
bool waitForListener(const fs::path& socket, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = socket.string();
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (taken) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

PrivateDBus::PrivateDBus() {
  if (!findProgram("dbus-daemon")) return;
  const fs::path socket = dir_ / "bus";
  address_ = "unix:path=" + socket.string();
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_});
  ok_ = daemon_->pid() > 0 && waitForPath(socket, 5.0) && waitForListener(socket, 5.0);
}

XvfbServer::XvfbServer() {
  if (!findProgram("Xvfb")) return;
  // Pick a free display number; the lock file tells which ones are taken.
  for (int n = 90 + static_cast<int>(::getpid() % 400); n < 1000; ++n) {
    if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    display_ = ":" + std::to_string(n);
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", display_, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    if (waitForPath("/tmp/.X11-unix/X" + std::to_string(n), 5.0) && server_->running()) {
      ok_ = true;
      return;
    }
    server_.reset();
  }
}

struct ManualMainLoop::Entry {
  TimePoint at;
  std::uint64_t order;
  std::function<void()> action;
  bool cancelled = false;
};

namespace {
class ManualToken final : public TimerToken {
 public:
  explicit ManualToken(std::weak_ptr<void> entry, std::function<void()> cancelFn)
      : entry_(std::move(entry)), cancel_(std::move(cancelFn)) {}
  void cancel() override {
    if (!entry_.expired()) cancel_();
  }

 private:
  std::weak_ptr<void> entry_;
  std::function<void()> cancel_;
};
}  // namespace

struct ManualMainLoop::Watch {
  int fd = -1;
  std::function<void()> ready;
  bool ended = false;
};

namespace {
class ManualWatch final : public DescriptorWatch {
 public:
  explicit ManualWatch(std::weak_ptr<void> watch, std::function<void()> end)
      : watch_(std::move(watch)), end_(std::move(end)) {}
  ~ManualWatch() override {
    if (!watch_.expired()) end_();
  }

 private:
  std::weak_ptr<void> watch_;
  std::function<void()> end_;
};
}  // namespace

std::unique_ptr<DescriptorWatch> ManualMainLoop::watchReadable(int fd, std::function<void()> ready) {
  auto watch = std::make_shared<Watch>(Watch{fd, std::move(ready)});
  watches_.push_back(watch);
  std::weak_ptr<Watch> weak = watch;
  return std::make_unique<ManualWatch>(watch, [weak] {
    if (auto w = weak.lock()) w->ended = true;
  });
}

bool ManualMainLoop::anyWatchReady() {
  std::erase_if(watches_, [](const auto& w) { return w->ended; });
  if (watches_.empty()) return false;
  std::vector<pollfd> fds;
  for (const auto& w : watches_) fds.push_back({w->fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), 0) <= 0) return false;
  return std::any_of(fds.begin(), fds.end(), [](const pollfd& p) { return p.revents != 0; });
}

bool ManualMainLoop::runReadyWatches() {
  std::erase_if(watches_, [](const auto& w) { return w->ended; });
  if (watches_.empty()) return false;
  // A copy: a watch's `ready` may end watches or make new ones.
  const auto watches = watches_;
  std::vector<pollfd> fds;
  for (const auto& w : watches) fds.push_back({w->fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), 0) <= 0) return false;
  bool ran = false;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    if (fds[i].revents == 0 || watches[i]->ended) continue;
    ran = true;
    const auto ready = watches[i]->ready;  // kept while it runs, even if its watch ends in it
    ready();
  }
  return ran;
}

ManualMainLoop::~ManualMainLoop() {
  watches_.clear();
  while (true) {
    std::vector<std::function<void()>> posted;
    {
      std::lock_guard lock(postedLock_);
      posted.swap(posted_);
    }
    auto timers = std::move(timers_);
    timers_.clear();
    if (posted.empty() && timers.empty()) break;
  }
}

void ManualMainLoop::post(std::function<void()> action) {
  {
    std::lock_guard lock(postedLock_);
    posted_.push_back(std::move(action));
  }
  postedChanged_.notify_all();
}

bool ManualMainLoop::waitForPosted(double limitSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto until =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds));
  std::unique_lock lock(postedLock_);
  // Watched descriptors are looked at between short waits, since nothing posts when one of them reads.
  while (true) {
    if (!posted_.empty()) return true;
    if (!watches_.empty()) {
      lock.unlock();
      const bool ready = anyWatchReady();
      lock.lock();
      if (ready) return true;
    }
    const auto now = Clock::now();
    if (now >= until) return false;
    Clock::duration slice = until - now;
    if (!watches_.empty()) slice = std::min<Clock::duration>(slice, std::chrono::milliseconds(5));
    postedChanged_.wait_for(lock, slice, [this] { return !posted_.empty(); });
  }
}

std::shared_ptr<TimerToken> ManualMainLoop::schedule(TimePoint at, Duration, std::function<void()> action) {
  auto entry = std::make_shared<Entry>(Entry{std::max(at, now_.load()), nextOrder_++, std::move(action)});
  timers_.push_back(entry);
  std::weak_ptr<Entry> weak = entry;
  return std::make_shared<ManualToken>(entry, [weak] {
    if (auto e = weak.lock()) e->cancelled = true;
  });
}

void ManualMainLoop::advance(Duration seconds) {
  const TimePoint target = now_ + seconds;
  while (true) {
    runReadyWatches();
    while (true) {
      std::function<void()> work;
      {
        std::lock_guard lock(postedLock_);
        if (posted_.empty()) break;
        work = std::move(posted_.front());
        posted_.erase(posted_.begin());
      }
      work();
    }
    std::erase_if(timers_, [](const auto& e) { return e->cancelled; });
    auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
      return a->at != b->at ? a->at < b->at : a->order < b->order;
    });
    if (next == timers_.end() || (*next)->at > target) break;
    auto entry = *next;
    timers_.erase(next);
    now_ = std::max(now_.load(), entry->at);
    entry->action();
  }
  now_ = std::max(now_.load(), target);
}

std::size_t ManualMainLoop::pendingTimers() const {
  return static_cast<std::size_t>(
      std::count_if(timers_.begin(), timers_.end(), [](const auto& e) { return !e->cancelled; }));
}

}  // namespace quorvale::test
