#include "QuorvaleKit/system/DevTool.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Utf8.h"

extern char** environ;

namespace quorvale {

namespace {

// Search-path entries a desktop session may leave out but users install tools into.
std::vector<std::string> extraPathDirectories() {
  std::vector<std::string> dirs{"/usr/local/bin"};
  if (const char* home = std::getenv("HOME"); home && *home) dirs.push_back(std::string(home) + "/.local/bin");
  return dirs;
}

constexpr const char* kDefaultPath = "/usr/bin:/bin:/usr/sbin:/sbin";

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return true;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Reads what is there; false once the stream reached its end or failed.
bool drain(int fd, std::string& into, bool& truncated) {
  std::array<char, 65536> buffer;
  while (true) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      const std::size_t room = DevTool::kOutputCap - std::min(into.size(), DevTool::kOutputCap);
      const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
      into.append(buffer.data(), keep);
      if (keep < static_cast<std::size_t>(n)) truncated = true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

int waitStatusCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string DevTool::repairUtf8(const std::string& bytes) { return repairedUtf8(bytes); }

std::string DevTool::Run::text() const { return repairUtf8(output); }

std::optional<pid_t> DevTool::start(const std::string& path, const std::vector<std::string>& arguments,
                                    const std::optional<Environment>& environment, const Streams& streams,
                                    const std::optional<std::string>& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.input, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (streams.output >= 0) posix_spawn_file_actions_adddup2(&actions, streams.output, STDOUT_FILENO);
  if (streams.errors >= 0) posix_spawn_file_actions_adddup2(&actions, streams.errors, STDERR_FILENO);
  if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  // Signals as a fresh process has them, whatever this process blocks or ignores.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  std::vector<char*> envp;
  if (environment) {
    for (const auto& [k, v] : *environment) envStrings.push_back(k + "=" + v);
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
  }

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::nullopt;
  return pid;
}

std::optional<DevTool::Run> DevTool::run(const std::string& path, const std::vector<std::string>& arguments,
                                         const std::optional<Environment>& environment,
                                         const std::optional<std::string>& input, double timeout) {
  Fd outRead, outWrite, errRead, errWrite, inRead, inWrite;
  if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) return std::nullopt;
  if (input && !makePipe(inRead, inWrite)) return std::nullopt;

  // The deadline reaches the tool and everything it started through its process group.
  const auto started =
      start(path, arguments, environment, Streams{input ? inRead.get() : -1, outWrite.get(), errWrite.get()});
  if (!started) return std::nullopt;
  const pid_t pid = *started;

  outWrite.reset();
  errWrite.reset();
  inRead.reset();
  setNonBlocking(outRead.get());
  setNonBlocking(errRead.get());

  // A write to a tool that closed its input must fail with EPIPE, not end this process.
  sigset_t pipeSet, oldMask;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  if (input) {
    setNonBlocking(inWrite.get());
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);
  }
  std::size_t inputSent = 0;

  // Polling a pidfd notices the tool's exit even after it closed both streams.
  Fd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

  Run result;
  bool outOpen = true, errOpen = true, reaped = false;
  int waitStatus = 0;
  const double start = monotonicUptime();
  const double deadline = start + std::max(timeout, 0.0);
  // Negative: not set. The give-up time is set once the tool exited: descendants holding the pipes get that long.
  double killAt = -1;
  double giveUpAt = -1;

  auto reap = [&] {
    if (reaped) return;
    pid_t r;
    do {
      r = ::waitpid(pid, &waitStatus, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      reaped = true;
      giveUpAt = std::max(deadline, monotonicUptime()) + kKillGrace;
    }
  };

  while (!reaped || outOpen || errOpen) {
    const double now = monotonicUptime();
    if (!reaped && !result.timedOut && now >= deadline) {
      result.timedOut = true;
      ::kill(-pid, SIGTERM);
      killAt = now + kKillGrace;
    }
    if (killAt >= 0 && now >= killAt) {
      // Also reaches members of the group that outlived its leader and still hold the pipes.
      if (!reaped || groupHasMembers(pid)) ::kill(-pid, SIGKILL);
      killAt = -1;
    }
    if (reaped && giveUpAt >= 0 && now >= giveUpAt) break;

    double wakeAt = result.timedOut ? (killAt >= 0 ? killAt : now + 0.05) : deadline;
    if (giveUpAt >= 0) wakeAt = std::min(wakeAt, giveUpAt);
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({outRead.get(), POLLIN, 0});
    if (errOpen) fds.push_back({errRead.get(), POLLIN, 0});
    if (inWrite.open()) fds.push_back({inWrite.get(), POLLOUT, 0});
    if (!reaped && exitFd.open()) fds.push_back({exitFd.get(), POLLIN, 0});
    double waitSeconds = std::max(0.0, wakeAt - now);
    // Without a pidfd the exit is found by looking now and then.
    if (!reaped && !exitFd.open()) waitSeconds = std::min(waitSeconds, 0.05);
    const int ms = static_cast<int>(std::min(std::ceil(waitSeconds * 1000.0), 3600000.0));
    const int n = ::poll(fds.data(), fds.size(), ms);
    if (n < 0 && errno != EINTR) break;

    if (outOpen) outOpen = drain(outRead.get(), result.output, result.outputTruncated);
    if (errOpen) errOpen = drain(errRead.get(), result.errors, result.outputTruncated);
    if (inWrite.open()) {
      while (inputSent < input->size()) {
        const ssize_t w = ::write(inWrite.get(), input->data() + inputSent, input->size() - inputSent);
        if (w > 0) {
          inputSent += static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EINTR) {
          continue;
        } else {
          if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          inputSent = input->size();  // the tool stopped reading; the rest is dropped
        }
      }
      if (inputSent >= input->size()) inWrite.reset();
    }
    reap();
  }
  inWrite.reset();
  if (!reaped) {
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
  }
  if (input) {
    timespec zero{0, 0};
    while (::sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  }
  result.status = waitStatusCode(waitStatus);
  result.errors = repairUtf8(result.errors);
  return result;
}

std::future<std::optional<DevTool::Run>> DevTool::runInBackground(Worker& worker, std::string path,
                                                                  std::vector<std::string> arguments,
                                                                  std::optional<Environment> environment,
                                                                  double timeout) {
  // Shared, since the worker's tasks are copyable functions.
  auto task = std::make_shared<std::packaged_task<std::optional<Run>()>>(
      [path = std::move(path), arguments = std::move(arguments), environment = std::move(environment), timeout] {
        return run(path, arguments, environment, std::nullopt, timeout);
      });
  auto result = task->get_future();
  worker.post([task] { (*task)(); });
  return result;
}

bool DevTool::groupHasMembers(pid_t group, const std::string& proc) {
  if (group < 1) return false;
  DIR* dir = ::opendir(proc.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const int fd = ::open((proc + "/" + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    std::array<char, 1024> buffer;
    const ssize_t n = ::read(fd, buffer.data(), buffer.size() - 1);
    ::close(fd);
    if (n <= 0) continue;
    // "pid (name) state ppid pgrp ...": the name may hold anything, so the fields count from its last ")".
    const std::string_view line(buffer.data(), static_cast<std::size_t>(n));
    const auto close = line.rfind(')');
    if (close == std::string_view::npos) continue;
    long long parent = 0, member = 0;
    char kind = 0;
    if (std::sscanf(std::string(line.substr(close + 1)).c_str(), " %c %lld %lld", &kind, &parent, &member) == 3 &&
        member == group) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

bool DevTool::launch(const std::string& path, const std::vector<std::string>& arguments, const std::string& folder) {
  // Everything the children need is made before forking: between fork and exec only async-signal-safe calls.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  Fd reportRead, reportWrite;
  if (!makePipe(reportRead, reportWrite)) return false;
  const int report = reportWrite.get();

  // Two forks: the program's parent exits at once, so the system adopts and reaps the program and we
  // never hold its id, and a timer or a closed pipe of ours can never end it.
  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    ::setsid();
    const pid_t program = ::fork();
    if (program != 0) {
      if (program < 0) {
        const int error = errno;
        [[maybe_unused]] const ssize_t n = ::write(report, &error, sizeof error);
      }
      ::_exit(program < 0 ? 1 : 0);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
      if (null > 2) ::close(null);
    }
    if (folder.empty() || ::chdir(folder.c_str()) == 0) ::execve(path.c_str(), argv.data(), environ);
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(report, &error, sizeof error);
    ::_exit(127);
  }
  reportWrite.reset();
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // End of file without a word: the program was executed (the pipe closes on exec).
  int error = 0;
  ssize_t n;
  do {
    n = ::read(reportRead.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  return n == 0;
}

bool DevTool::openWithDesktop(const std::string& target) {
  const auto opener = find("xdg-open", searchPath() + ":/usr/bin");
  if (!opener) return false;
  return launch(*opener, {target});
}

DevTool::Environment DevTool::environment(const EnvironmentChanges& changes) {
  Environment env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::string path = env.contains("PATH") ? env["PATH"] : std::string(kDefaultPath);
  for (const auto& dir : extraPathDirectories()) {
    bool present = false;
    std::size_t begin = 0;
    while (begin <= path.size()) {
      const std::size_t end = std::min(path.find(':', begin), path.size());
      if (path.compare(begin, end - begin, dir) == 0 && end - begin == dir.size()) present = true;
      begin = end + 1;
    }
    if (!present) path += ":" + dir;
  }
  env["PATH"] = path;
  return env;
}

std::optional<std::string> DevTool::firstExecutable(const std::vector<std::string>& candidates) {
  for (const auto& candidate : candidates) {
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

std::string DevTool::searchPath() { return environment({}).at("PATH"); }

std::vector<std::string> DevTool::onSearchPath(std::string_view searchPath, std::string_view name) {
  std::vector<std::string> candidates;
  std::size_t begin = 0;
  while (begin <= searchPath.size()) {
    const std::size_t end = std::min(searchPath.find(':', begin), searchPath.size());
    const std::string_view dir = searchPath.substr(begin, end - begin);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidates.push_back(candidate.append(name));
    }
    begin = end + 1;
  }
  return candidates;
}

std::optional<std::string> DevTool::find(std::string_view name, std::string_view searchPath) {
  return firstExecutable(onSearchPath(searchPath, name));
}

}  // namespace quorvale
