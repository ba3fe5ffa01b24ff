#pragma once
// Runs saved shell commands in the background: one zsh per command, leading its own process group,
// output and errors collected together under a bounded buffer, a time limit, a stop on request, and
// one result per run. Main thread only.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/localdev/ShellCommand.h"

namespace quorvale {

// The bytes read from a run's pipe.
class ShellOutputBuffer {
 public:
  static constexpr std::size_t highMark = 524'288;
  static constexpr std::size_t keptAfterCut = 266'240;

  void append(std::string_view bytes);
  std::string snapshot(std::size_t last) const;
  void markAtEnd();
  bool atEnd() const;
  // The bytes and whether the front was dropped.
  std::pair<std::string, bool> take() const;
  // Reported: later bytes are thrown away.
  void close();

 private:
  mutable std::mutex lock_;
  std::string data_;
  bool trimmed_ = false;
  bool closed_ = false;
  bool atEnd_ = false;
};

class ShellCommandRunner {
 public:
  using Environment = std::map<std::string, std::string>;

  static constexpr std::string_view defaultShellPath = "/bin/zsh";
  static constexpr std::size_t liveWindow = 8192;
  static constexpr std::size_t liveLimit = 120;
  static constexpr std::size_t resultLineLimit = 160;
  static constexpr Duration minimumTimeLimit = 1;
  static constexpr Duration maximumTimeLimit = 365.0 * 24 * 3600;
  static constexpr Duration drainWait = 0.5;
  static constexpr Duration drainInterval = 0.05;
  static constexpr Duration killGrace = 2;

  static std::string prelude();
  static std::vector<std::string> arguments(const std::string& command, bool readsStartupFiles);

  explicit ShellCommandRunner(MainLoop& loop);
  // Runs still going are ended (SIGKILL to their groups): nobody is left to take their results.
  ~ShellCommandRunner();
  ShellCommandRunner(const ShellCommandRunner&) = delete;
  ShellCommandRunner& operator=(const ShellCommandRunner&) = delete;

  // True when taken: the run began, or a could-not-start result was already delivered.
  bool start(const ShellCommand& command, const std::optional<Environment>& environment = std::nullopt);
  void stop(const Uuid& id);
  bool isRunning(const Uuid& id) const { return running_.contains(id); }
  std::optional<std::string> liveLine(const Uuid& id) const;

  const std::map<Uuid, TimePoint>& running() const { return running_; }
  // Told after every change of `running` (and for every could-not-start report).
  Subscription observe(std::function<void()> observer) { return observers_.add(std::move(observer)); }

  std::function<void(const Uuid&, const ShellCommandResult&)> onFinish;
  bool readsStartupFiles = true;
  // The shell every run starts; replaceable for tests.
  std::string shellPath = std::string(defaultShellPath);

 private:
  struct Job;
  struct Reader;
  struct PendingKill;
  struct Killing {
    std::mutex lock;
    std::condition_variable changed;
    bool ending = false;
  };
  void stop(const Uuid& id, bool timedOut);
  void finish(const Uuid& id, TimePoint terminatedAt);
  void reportStartFailure(const Uuid& id, TimePoint started, const std::string& line);
  static void signalGroup(Job& job, int signal);

  MainLoop& loop_;
  std::map<Uuid, TimePoint> running_;
  std::map<Uuid, std::shared_ptr<Job>> jobs_;
  ObserverList<> observers_;
  LifetimeGuard guard_;
  std::shared_ptr<Killing> killing_ = std::make_shared<Killing>();
  // Pipes read on the main loop until every writer closed them, which may be after their runs ended.
  std::vector<std::unique_ptr<Reader>> readers_;
  std::unique_ptr<Worker> killer_;
};

}  // namespace quorvale
