#include "QuorvaleKit/localdev/ShellCommandRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>

#include "QuorvaleKit/system/ChildWatch.h"
#include "QuorvaleKit/system/DevTool.h"
#include "QuorvaleKit/system/PipeReader.h"

namespace quorvale {

// ---- ShellOutputBuffer

void ShellOutputBuffer::append(std::string_view bytes) {
  std::lock_guard guard(lock_);
  if (closed_) return;
  data_.append(bytes);
  if (data_.size() > highMark) {
    // A fresh copy, so the larger storage is released.
    data_ = std::string(data_.end() - static_cast<std::ptrdiff_t>(keptAfterCut), data_.end());
    trimmed_ = true;
  }
}

std::string ShellOutputBuffer::snapshot(std::size_t last) const {
  std::lock_guard guard(lock_);
  return data_.size() <= last ? data_ : data_.substr(data_.size() - last);
}

void ShellOutputBuffer::markAtEnd() {
  std::lock_guard guard(lock_);
  atEnd_ = true;
}

bool ShellOutputBuffer::atEnd() const {
  std::lock_guard guard(lock_);
  return atEnd_;
}

std::pair<std::string, bool> ShellOutputBuffer::take() const {
  std::lock_guard guard(lock_);
  return {data_, trimmed_};
}

void ShellOutputBuffer::close() {
  std::lock_guard guard(lock_);
  closed_ = true;
  data_ = std::string();
}

// ---- ShellCommandRunner

struct ShellCommandRunner::Job {
  pid_t pid = -1;
  TimePoint started = 0;
  std::shared_ptr<ShellOutputBuffer> output = std::make_shared<ShellOutputBuffer>();
  std::optional<ShellCommandResult::Outcome> ending;
  std::shared_ptr<TimerToken> watchdog;
  int waitStatus = 0;
  // The shell's end, reaped on the main loop; signals go through it, so they never reach a reused id.
  std::unique_ptr<ChildWatch> child;

  bool hasExited() const { return child->reaped(); }
};

// Reads a run's pipe on the main loop until every writer closed it, which a child the command left behind
// may delay past the run's end, or until the runner goes.
struct ShellCommandRunner::Reader {
  std::shared_ptr<ShellOutputBuffer> output;
  PipeReader pipe;

  Reader(MainLoop& loop, std::shared_ptr<ShellOutputBuffer> buffer, int fd)
      : output(std::move(buffer)),
        pipe(
            loop, fd, [output = output](std::string_view bytes) { output->append(bytes); },
            [output = output] { output->markAtEnd(); }) {}
};

// The SIGKILL a stop sends once the grace is over: by the killer when the time comes, or at once when the
// runner ends first (a kill still waiting is dropped, and dropping it sends it).
struct ShellCommandRunner::PendingKill {
  std::shared_ptr<Job> job;
  std::atomic<bool> sent = false;
  explicit PendingKill(std::shared_ptr<Job> j) : job(std::move(j)) {}
  ~PendingKill() { send(); }
  void send() {
    if (!sent.exchange(true)) signalGroup(*job, SIGKILL);
  }
};

std::string ShellCommandRunner::prelude() {
  return R"(__quorvale_rc="${ZDOTDIR:-$HOME}/.zshrc"; [[ -r $__quorvale_rc ]] && source $__quorvale_rc >/dev/null 2>&1 </dev/null; unset __quorvale_rc; eval "$1")";
}

std::vector<std::string> ShellCommandRunner::arguments(const std::string& command, bool readsStartupFiles) {
  // The command is a positional parameter of the prelude, never spliced into its text.
  if (readsStartupFiles) return {"-lc", prelude(), "zsh", command};
  return {"-fc", command};
}

ShellCommandRunner::ShellCommandRunner(MainLoop& loop) : loop_(loop) {}

ShellCommandRunner::~ShellCommandRunner() {
  // Kills still waiting are sent now, while every run's shell is still watched.
  {
    std::lock_guard guard(killing_->lock);
    killing_->ending = true;
  }
  killing_->changed.notify_all();
  killer_.reset();
  for (auto& [id, job] : jobs_) {
    if (job->watchdog) job->watchdog->cancel();
    signalGroup(*job, SIGKILL);
    // Reaped here; a kill task may still hold the job, which then needs nothing of the loop.
    job->child.reset();
  }
  readers_.clear();
}

void ShellCommandRunner::signalGroup(Job& job, int signal) {
  if (!job.child) return;
  if (job.child->signalGroup(signal)) return;
  // The shell was reaped but what it started may live on in its group (a child that ignores SIGTERM): the
  // group's id stays taken while it has a member, so it still names that group and no other.
  if (DevTool::groupHasMembers(job.pid)) ::kill(-job.pid, signal);
}

void ShellCommandRunner::reportStartFailure(const Uuid& id, TimePoint started, const std::string& line) {
  const auto result = ShellCommandResult::make(ShellCommandResult::Outcome::couldNotStart, std::nullopt, started,
                                               loop_.now(), std::string(), false, line);
  running_.erase(id);
  observers_.notify();
  if (onFinish) onFinish(id, result);
}

bool ShellCommandRunner::start(const ShellCommand& command, const std::optional<Environment>& environment) {
  if (jobs_.contains(command.id)) return false;
  if (!command.hasCommand()) return false;
  const Uuid id = command.id;
  const TimePoint started = loop_.now();
  const std::string folder = command.folderPath();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    reportStartFailure(id, started, "No folder at " + folder);
    return true;
  }

  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    reportStartFailure(id, started, "Couldn’t start " + shellPath);
    return true;
  }
  // Its own process group, so a stop reaches what the command starts.
  const auto pid = DevTool::start(shellPath, arguments(command.command, readsStartupFiles), environment,
                                  DevTool::Streams{-1, fds[1], fds[1]}, folder);
  ::close(fds[1]);
  if (!pid) {
    ::close(fds[0]);
    reportStartFailure(id, started, "Couldn’t start " + shellPath);
    return true;
  }

  auto job = std::make_shared<Job>();
  job->pid = *pid;
  job->started = started;

  // Readers whose pipes closed are let go as new runs start, so their number stays that of open pipes.
  std::erase_if(readers_, [](const std::unique_ptr<Reader>& reader) { return reader->output->atEnd(); });
  readers_.push_back(std::make_unique<Reader>(loop_, job->output, fds[0]));

  job->child = std::make_unique<ChildWatch>(loop_, *pid, [this, id, raw = job.get()](int status) {
    raw->waitStatus = status;
    // Posted: the result is made once this watch has returned, and sees what the pipe still brings.
    loop_.post(guard_.guarded([this, id] { finish(id, loop_.now()); }));
  });

  jobs_[id] = job;
  running_[id] = started;
  double limit = std::max(minimumTimeLimit, command.timeLimit);
  if (!std::isfinite(limit) || limit > maximumTimeLimit) limit = maximumTimeLimit;
  job->watchdog = loop_.schedule(loop_.now() + limit, 0, guard_.guarded([this, id] { stop(id, true); }));
  observers_.notify();
  return true;
}

void ShellCommandRunner::stop(const Uuid& id) { stop(id, false); }

void ShellCommandRunner::stop(const Uuid& id, bool timedOut) {
  const auto found = jobs_.find(id);
  if (found == jobs_.end()) return;
  const auto job = found->second;
  if (job->ending || job->hasExited()) return;
  job->ending = timedOut ? ShellCommandResult::Outcome::timedOut : ShellCommandResult::Outcome::stopped;
  signalGroup(*job, SIGTERM);
  // Real time, not the loop's: the kill must come even when the loop has nothing left to run.
  const auto deadline =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(killGrace));
  if (!killer_) killer_ = std::make_unique<Worker>("kit.shell-kill", WorkerPool::waiting);
  // Every stop waits the same grace, so the kills come due in the order they are posted.
  killer_->post([kill = std::make_shared<PendingKill>(job), deadline, killing = killing_] {
    {
      std::unique_lock guard(killing->lock);
      killing->changed.wait_until(guard, deadline, [&] { return killing->ending; });
    }
    kill->send();
  });
}

void ShellCommandRunner::finish(const Uuid& id, TimePoint terminatedAt) {
  const auto found = jobs_.find(id);
  if (found == jobs_.end()) return;
  const auto job = found->second;
  if (!job->output->atEnd() && loop_.now() - terminatedAt < drainWait) {
    loop_.schedule(loop_.now() + drainInterval, 0,
                   guard_.guarded([this, id, terminatedAt] { finish(id, terminatedAt); }));
    return;
  }
  jobs_.erase(found);
  if (job->watchdog) job->watchdog->cancel();

  const auto [bytes, trimmed] = job->output->take();
  const auto kept = ShellCommandOutput::tail(bytes, ShellCommandOutput::outputLimit);
  std::string output = ShellCommandOutput::clean(DevTool::repairUtf8(kept.bytes));

  const int status = job->waitStatus;
  const bool byItself = WIFEXITED(status);
  const int exitCode = byItself ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? 128 + WTERMSIG(status) : status);
  ShellCommandResult::Outcome outcome;
  if (job->ending) {
    outcome = *job->ending;
  } else {
    outcome = byItself && exitCode == 0 ? ShellCommandResult::Outcome::succeeded : ShellCommandResult::Outcome::failed;
  }
  const auto result =
      ShellCommandResult::make(outcome, exitCode, job->started, loop_.now(), std::move(output), kept.cut || trimmed);
  running_.erase(id);
  observers_.notify();
  if (onFinish) onFinish(id, result);
  job->output->close();
}

std::optional<std::string> ShellCommandRunner::liveLine(const Uuid& id) const {
  const auto found = jobs_.find(id);
  if (found == jobs_.end()) return std::nullopt;
  const std::string window = found->second->output->snapshot(liveWindow);
  return ShellCommandOutput::lastLine(ShellCommandOutput::clean(DevTool::repairUtf8(window)), liveLimit);
}

}  // namespace quorvale
