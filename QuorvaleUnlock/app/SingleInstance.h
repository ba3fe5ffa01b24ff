#pragma once
// One application per session: the first process owns app.kelpmarrows.unlock on the session bus
// and answers org.freedesktop.Application; a later one calls Activate on it and ends, but only
// when the name's owner is shown to be a copy of this program: by /proc, or, when /proc hides it, by
// the claim record the copy wrote as it took the name.

#include <sys/types.h>

#include <QDBusConnection>
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvale {

// What /proc shows of a process's program: the file (device and inode through the exe link), its
// path, and its command name. `hidden` when others may not read the link, as for a process that is
// not dumpable (ours makes itself so); for another process only the name is then known.
struct ProgramFacts {
  pid_t pid = 0;
  bool hidden = false;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> file;  // device, inode
  std::string path;                                             // " (deleted)" removed
  std::string name;                                             // /proc/<pid>/comm
  // Clock ticks after boot (/proc/<pid>/stat), shown even for a hidden process: with the pid it
  // names one process for good, as a pid alone, reused, does not.
  std::optional<std::uint64_t> started;
};

// Written by the copy that took the name, in a folder of the user's own, right after it took it.
struct ClaimRecord {
  pid_t pid = 0;
  std::uint64_t started = 0;
  friend bool operator==(const ClaimRecord&, const ClaimRecord&) = default;
};

// Reads those facts; tests pass pretend ones for what /proc shows a user other than root.
class ProgramFactsSource {
 public:
  virtual ~ProgramFactsSource() = default;
  // None when the process is gone or /proc cannot be read at all.
  virtual std::optional<ProgramFacts> facts(pid_t pid) = 0;
  static std::shared_ptr<ProgramFactsSource> proc();
};

enum class NameOwnerKind { ours, stranger, unknown };

// Whether the owner runs our program: the same file, or a file at our path (an upgrade replaced it
// while the first copy ran). A hidden owner is ours only when the claim record names that very
// process; anything it could hand over (a descriptor of our program file, a name) any program of the
// user could hand over too, so without the record it is unknown.
NameOwnerKind judgeNameOwner(const ProgramFacts& mine, const std::optional<ProgramFacts>& owner,
                             const std::optional<ClaimRecord>& claim = std::nullopt);

class SingleInstance {
 public:
  static constexpr const char* busName = "app.kelpmarrows.unlock";
  static constexpr const char* objectPath = "/app/kelpmarrows/unlock";

  // `claims`: where the claim record lives ($XDG_RUNTIME_DIR by default); none keeps no record, and
  // a hidden owner is then never shown to be ours.
  explicit SingleInstance(QDBusConnection bus,
                          std::shared_ptr<ProgramFactsSource> programs = ProgramFactsSource::proc(),
                          std::optional<std::filesystem::path> claims = defaultClaimFolder());
  static std::optional<std::filesystem::path> defaultClaimFolder();
  std::optional<std::filesystem::path> claimRecordPath() const;
  ~SingleInstance();
  // True when this process now owns the name; `onActivate` runs for each Activate call.
  bool claim(std::function<void()> onActivate);
  // Asks the owner of the name to activate; true when it answered.
  bool activateRunning();

  // Who holds the name now: its process as the bus reports it, judged against this process (and the
  // claim record when /proc hides it).
  struct Owner {
    NameOwnerKind kind = NameOwnerKind::unknown;
    std::optional<ProgramFacts> facts;
    std::string description() const;  // "process 123 (/usr/bin/x)" for the warning
  };
  Owner nameOwner();

  // The launch's outcome: this process is the one (`first`), it handed over to the running copy
  // (`handedOver`: end now), the running copy did not answer (`ownerSilent`: end with an error), a
  // copy runs and `handOver` was false (`alreadyRunning`: it was not called; end with an error), or
  // the name is held by some other program or one that could not be shown to be ours (`stranger`:
  // run anyway, without the hand-off, and the warning has been written to `warn`). A hand-over is
  // written to `warn` too.
  enum class Start { first, handedOver, ownerSilent, alreadyRunning, stranger };
  // `handOver` false: this launch asks for what only a fresh start can take (a recorded camera).
  Start start(std::function<void()> onActivate, const std::function<void(const std::string&)>& warn,
              bool handOver = true);

 private:
  QDBusConnection bus_;
  std::shared_ptr<ProgramFactsSource> programs_;
  std::optional<std::filesystem::path> claims_;
  std::optional<ClaimRecord> written_;
  std::unique_ptr<QObject> adaptor_;
  bool claimed_ = false;
};

}  // namespace quorvale
