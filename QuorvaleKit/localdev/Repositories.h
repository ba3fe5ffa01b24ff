#pragma once
// The git state of working copies: the porcelain status parser, the reader that runs the user's git,
// the standing that says the one thing worth showing, and the monitor that keeps wanted folders fresh.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/DevTool.h"
#include "QuorvaleKit/system/PublishedState.h"

namespace quorvale {

class QuorvaleActivity;

enum class RepositoryChangeKind { modified, added, deleted, renamed, untracked, conflicted };

std::string_view rawValue(RepositoryChangeKind kind);
std::string_view title(RepositoryChangeKind kind);
std::string_view letter(RepositoryChangeKind kind);

struct RepositoryChange {
  enum class Staging { none, partly, fully };

  // Kind and staging from the two-character index/work-tree code of a status line.
  static RepositoryChange fromCode(std::string_view code, std::string path);

  std::string path;  // relative to the top of the working copy; an untracked folder ends with "/"
  RepositoryChangeKind kind = RepositoryChangeKind::modified;
  Staging staging = Staging::none;
  std::optional<std::string> original;  // the path before a rename or copy

  bool isFolder() const { return !path.empty() && path.back() == '/'; }
  std::string name() const;
  bool operator==(const RepositoryChange&) const = default;
};

struct RepositoryStatus {
  std::optional<std::string> branch;    // none when HEAD is detached
  std::optional<std::string> head;      // none before the first commit
  std::optional<std::string> upstream;  // e.g. origin/main
  int ahead = 0;
  int behind = 0;
  bool compared = false;  // git reported ahead/behind (it does not once the upstream is gone)
  std::vector<RepositoryChange> changes;
  int changeCount = 0;
  int untrackedCount = 0;
  int conflictCount = 0;
  std::vector<std::string> remotes;

  // Sample data: the change count defaults to the number of changes given.
  static RepositoryStatus make(std::optional<std::string> branch, std::optional<std::string> head,
                               std::optional<std::string> upstream, int ahead, int behind, bool compared,
                               std::vector<RepositoryChange> changes, std::optional<int> changeCount = std::nullopt,
                               int untrackedCount = 0, int conflictCount = 0, std::vector<std::string> remotes = {});

  std::optional<std::string> shortHead() const;
  bool upstreamGone() const { return upstream.has_value() && !compared; }
  std::string place() const;
  std::string remoteName() const;
  bool operator==(const RepositoryStatus&) const = default;
};

class RepositoryStatusParser {
 public:
  static constexpr std::size_t changeLimit = 200;
  // The standard output of `status --porcelain=v2 --branch -z`; never fails.
  static RepositoryStatus parse(std::string_view output);
};

enum class RepositoryOperation { merging, rebasing, cherryPicking, reverting, bisecting, applying };
std::string_view rawValue(RepositoryOperation operation);

struct RepositoryProblem {
  enum class Kind { failed, noGit, missing, noAccess, notRepository, timedOut };
  Kind kind = Kind::failed;
  std::string message;  // why git failed; only for `failed`

  static RepositoryProblem failed(std::string why) { return {Kind::failed, std::move(why)}; }
  static RepositoryProblem of(Kind kind) { return {kind, {}}; }
  std::string title() const;
  bool operator==(const RepositoryProblem&) const = default;
};

struct RepositoryState {
  std::optional<RepositoryStatus> status;
  std::optional<RepositoryOperation> operation;
  std::optional<RepositoryProblem> problem;
  bool read = false;
  std::optional<std::string> gitFolder;

  // The standing to show; none with a problem or without a status.
  std::optional<struct RepositoryStanding> standing() const;
  bool operator==(const RepositoryState&) const = default;
};

class RepositoryReader {
 public:
  // Variables set for every git run (none removes), so git never prompts, pages, edits or takes
  // optional locks, speaks untranslated, and no inherited variable picks another repository.
  static const DevTool::EnvironmentChanges& gitEnvironmentChanges();
  static const DevTool::Environment& gitEnvironment();
  // Options given before every git command, so that no program a repository's own settings name
  // (a file-system monitor, hooks, credential helpers, an ssh command, an external diff) is run.
  static const std::vector<std::string>& safeOptions();
  // The first setting of the repository's own configuration (not the user's) that names a filter
  // program a status read would run, from the output of `config --null --show-scope` (listing all
  // settings, or those matching filterProgramKeys).
  static std::optional<std::string> programSetting(std::string_view configList);
  // The keys of those settings, as `config --get-regexp` matches them (sections and names in lower case).
  static constexpr const char* filterProgramKeys = "^filter\\..*\\.(clean|process)$";

  static constexpr double statusTimeout = 15;
  static constexpr double otherTimeout = 5;

  // git on the search path (`searchPath` none: this process's PATH with the usual extra places).
  static std::optional<std::string> locateGit(const std::optional<std::string>& searchPath = std::nullopt);
  static RepositoryState read(const std::string& folder, const std::string& git,
                              const std::optional<std::string>& gitFolder);
  static std::optional<std::string> topFolder(const std::string& folder, const std::string& git);
  static RepositoryProblem classify(const std::string& errors, bool timedOut);
  static std::optional<std::string> failureMessage(const std::string& errors);
  static std::optional<RepositoryOperation> operation(const std::function<bool(const std::string&)>& exists);
};

struct RepositoryStanding {
  enum class Kind {
    operation,
    conflicts,
    changes,
    diverged,
    behind,
    ahead,
    detached,
    gone,
    unpublished,
    noCommits,
    committed,
    upToDate
  };
  Kind kind = Kind::upToDate;
  RepositoryOperation operation = RepositoryOperation::merging;  // only for `operation`
  int count = 0;   // conflicts for operation/conflicts, changes, behind or ahead
  int ahead = 0;   // diverged
  int behind = 0;  // diverged

  RepositoryStanding() = default;
  RepositoryStanding(const RepositoryStatus& status, const std::optional<RepositoryOperation>& operation);
  static RepositoryStanding of(Kind kind, int count = 0);

  // `locale` is an ICU locale name for the number grouping; empty uses the default locale.
  std::string title(const std::string& remote, const std::string& locale = {}) const;
  std::string symbolName() const;
  bool isSettled() const { return kind == Kind::committed || kind == Kind::upToDate; }
  bool needsAttention() const { return kind == Kind::operation || kind == Kind::conflicts; }
  bool operator==(const RepositoryStanding&) const = default;
};

class RepositoriesMonitor : public PublishedState<RepositoriesMonitor> {
 public:
  // All blocking; run on the monitor's worker, one at a time, in order.
  struct Services {
    std::function<std::optional<std::string>()> locateGit;
    std::function<RepositoryState(const std::string& folder, const std::string& git,
                                  const std::optional<std::string>& gitFolder)>
        read;
    std::function<std::optional<std::string>(const std::string& folder, const std::string& git)> topFolder;
  };
  static Services systemServices();

  static constexpr Duration pollInterval = 30;
  // The working copies a view shows; the monitor reads every view's folders together.
  using Folders = std::set<std::string>;

  RepositoriesMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services);
  RepositoriesMonitor(const RepositoriesMonitor&) = delete;
  RepositoriesMonitor& operator=(const RepositoriesMonitor&) = delete;

  // The kit context's, on its loop and activity monitor; made on first ask.
  static RepositoriesMonitor& shared();

  // What views show: each folder's state, kept for folders no longer wanted so a view coming back shows
  // them at once, and whether git was found (none before the first read).
  struct State {
    std::map<std::string, RepositoryState> states;
    std::optional<bool> hasGit;
    friend bool operator==(const State&, const State&) = default;
  };

  // demand(folders) keeps `folders` fresh while the token lives: read at once when no read brought them yet,
  // then with the other views' folders every pollInterval. Observers are told after each change of the
  // state. A demo stands in at once and nothing is read while it does; its end reads again while demanded.

  // Reads the wanted folders now unless a read is under way or a demo stands in.
  void refresh() { service_.readNow(); }
  // The answer arrives on the main thread; asked even while the session is paused.
  void topFolder(const std::string& folder, std::function<void(std::optional<std::string>)> done);
  static std::string displayName(const std::string& folder);

  const std::map<std::string, RepositoryState>& states() const { return state().states; }
  std::optional<bool> hasGit() const { return state().hasGit; }
  bool isDemo() const { return demo().has_value(); }
  const std::optional<std::string>& git() const { return git_; }
  // The folders of the read under way.
  Folders reading() const { return service_.isReading() ? readingFolders_ : Folders{}; }

  // For the owner's diagnostics and tests.
  const DemandServiceCore& service() const { return service_; }

 private:
  // One read of the wanted folders, with the git that read them.
  struct Reading {
    std::optional<std::string> git;
    std::map<std::string, RepositoryState> states;
    friend bool operator==(const Reading&, const Reading&) = default;
  };

  DemandService<State, Folders, Reading>::ReadStep plan(const Folders& folders);
  State fold(const State& state, const Reading& reading);

  Services services_;
  std::optional<std::string> git_;
  Folders readingFolders_;
  friend PublishedState<RepositoriesMonitor>;
  // Last, so its worker is joined before the rest goes.
  DemandService<State, Folders, Reading> service_;
};

}  // namespace quorvale
