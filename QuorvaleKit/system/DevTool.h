#pragma once
// Runs an outside command-line tool to completion with a time limit: arguments as a list, no shell,
// the tool leading its own process group, SIGTERM then SIGKILL to that group at the deadline.

#include <sys/types.h>

#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Worker.h"

namespace quorvale {

class DevTool {
 public:
  struct Run {
    // The wait status as waitpid gives it: exit code for a normal exit, 128 + signal for a signalled end.
    int status = 0;
    std::string output;  // standard output, bytes unaltered
    std::string errors;  // standard error, invalid UTF-8 replaced by U+FFFD
    bool timedOut = false;
    // More than the cap was written to a stream; the rest was read and dropped.
    bool outputTruncated = false;

    bool succeeded() const { return status == 0 && !timedOut; }
    std::string text() const;
    bool operator==(const Run&) const = default;
  };

  using Environment = std::map<std::string, std::string>;
  using EnvironmentChanges = std::map<std::string, std::optional<std::string>>;

  // Each stream keeps at most this many bytes; a chatty tool cannot exhaust memory.
  static constexpr std::size_t kOutputCap = 32u << 20;
  // How long a tool has to go after SIGTERM before SIGKILL.
  static constexpr double kKillGrace = 2.0;

  // Where a started tool's standard streams go: a descriptor of ours, or -1 for input from /dev/null and
  // output and errors to this process's.
  struct Streams {
    int input = -1;
    int output = -1;
    int errors = -1;
  };

  // Starts the tool without waiting, leading a process group of its own (so a signal to the group reaches
  // all it starts), with no signal blocked or ignored, in `folder` when given. None when it could not start.
  static std::optional<pid_t> start(const std::string& path, const std::vector<std::string>& arguments,
                                    const std::optional<Environment>& environment, const Streams& streams,
                                    const std::optional<std::string>& folder = std::nullopt);

  // Blocks until the tool exited and both streams reached end of file; none when it could not be launched.
  // `environment` none: inherit this process's. `input` none: standard input is /dev/null.
  static std::optional<Run> run(const std::string& path, const std::vector<std::string>& arguments,
                                const std::optional<Environment>& environment = std::nullopt,
                                const std::optional<std::string>& input = std::nullopt, double timeout = 10.0);

  // The same run as a task of `worker`; a worker that ends before the task begins leaves the future broken.
  static std::future<std::optional<Run>> runInBackground(Worker& worker, std::string path,
                                                         std::vector<std::string> arguments,
                                                         std::optional<Environment> environment, double timeout);

  // Whether any process (a zombie included) is still in the process group, from `<proc>/<pid>/stat`. A group
  // whose leader was reaped is signalled only while it has members: once empty, its id may be given to another.
  static bool groupHasMembers(pid_t group, const std::string& proc = "/proc");

  // Starts a program that belongs to the desktop, not to us (an opener, a launcher, an application): in a
  // session of its own, its standard streams on /dev/null, parented to the system (so no zombie of ours is
  // left), never waited for, timed or signalled, in `folder` when one is given. Returns once it was executed;
  // false when it could not be.
  static bool launch(const std::string& path, const std::vector<std::string>& arguments,
                     const std::string& folder = {});

  // Hands an address or a file to the desktop's opener without waiting; false when there is no opener.
  // The target goes as one argument, never through a shell.
  static bool openWithDesktop(const std::string& target);

  // This process's environment with the changes applied (none removes) and a usable search path.
  static Environment environment(const EnvironmentChanges& changes);

  // The first candidate that is an executable regular file.
  static std::optional<std::string> firstExecutable(const std::vector<std::string>& candidates);

  // This process's search path with the usual extra places, as `environment` hands it to tools.
  static std::string searchPath();
  // `name` in each absolute folder of `searchPath`, in order. Relative entries are skipped: they would let
  // the current folder decide which program runs.
  static std::vector<std::string> onSearchPath(std::string_view searchPath, std::string_view name);
  // The first executable `name` on `searchPath`.
  static std::optional<std::string> find(std::string_view name, std::string_view searchPath);

  // Text as UTF-8 with every invalid sequence replaced by U+FFFD.
  static std::string repairUtf8(const std::string& bytes);
};

}  // namespace quorvale
