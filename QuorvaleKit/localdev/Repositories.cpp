#include "QuorvaleKit/localdev/Repositories.h"

#include <dirent.h>
#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>

#include "QuorvaleKit/foundation/TextPieces.h"
#include "QuorvaleKit/foundation/TextUnits.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/KitContext.h"

namespace quorvale {

namespace {

// At most `maxSplits` splits at single spaces; empty pieces kept, so the last piece keeps its spaces.
std::vector<std::string_view> splitKeeping(std::string_view text, std::size_t maxSplits) {
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  while (pieces.size() < maxSplits) {
    const std::size_t space = text.find(' ', begin);
    if (space == std::string_view::npos) break;
    pieces.push_back(text.substr(begin, space - begin));
    begin = space + 1;
  }
  pieces.push_back(text.substr(begin));
  return pieces;
}

int decimalOrZero(std::string_view text) {
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;  // from_chars takes a leading minus only
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || first == last) return 0;
  return value;
}

void readHeader(std::string_view record, RepositoryStatus& status) {
  // At most three pieces at spaces, empty pieces dropped; the value keeps any further spaces.
  std::vector<std::string_view> pieces;
  std::size_t begin = 0;
  while (begin < record.size() && pieces.size() < 3) {
    while (begin < record.size() && record[begin] == ' ') ++begin;
    if (begin >= record.size()) break;
    if (pieces.size() == 2) {
      pieces.push_back(record.substr(begin));
      break;
    }
    const std::size_t end = std::min(record.find(' ', begin), record.size());
    pieces.push_back(record.substr(begin, end - begin));
    begin = end;
  }
  if (pieces.size() != 3) return;
  const std::string_view key = pieces[1];
  const std::string value(pieces[2]);
  if (key == "branch.oid") {
    status.head = value == "(initial)" ? std::nullopt : std::optional(value);
  } else if (key == "branch.head") {
    status.branch = value == "(detached)" ? std::nullopt : std::optional(value);
  } else if (key == "branch.upstream") {
    status.upstream = value;
  } else if (key == "branch.ab") {
    const auto counts = textpieces::split(value, " ", textpieces::Empty::drop);
    if (counts.size() != 2) return;
    status.ahead = decimalOrZero(counts[0].substr(1));
    status.behind = decimalOrZero(counts[1].substr(1));
    status.compared = true;
  }
}

std::string groupedNumber(int value, const std::string& localeName) {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault() : icu::Locale(localeName.c_str());
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, error));
  if (U_FAILURE(error) || !format) return std::to_string(value);
  icu::UnicodeString text;
  format->format(static_cast<int32_t>(value), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string countText(int count, std::string_view singular, std::string_view plural, const std::string& locale) {
  if (count == 1) return "1 " + std::string(singular);
  return groupedNumber(count, locale) + " " + std::string(plural);
}

}  // namespace

std::string_view rawValue(RepositoryChangeKind kind) {
  switch (kind) {
    case RepositoryChangeKind::modified:
      return "modified";
    case RepositoryChangeKind::added:
      return "added";
    case RepositoryChangeKind::deleted:
      return "deleted";
    case RepositoryChangeKind::renamed:
      return "renamed";
    case RepositoryChangeKind::untracked:
      return "untracked";
    case RepositoryChangeKind::conflicted:
      return "conflicted";
  }
  return "modified";
}

std::string_view title(RepositoryChangeKind kind) {
  switch (kind) {
    case RepositoryChangeKind::modified:
      return "Modified";
    case RepositoryChangeKind::added:
      return "Added";
    case RepositoryChangeKind::deleted:
      return "Deleted";
    case RepositoryChangeKind::renamed:
      return "Renamed";
    case RepositoryChangeKind::untracked:
      return "New";
    case RepositoryChangeKind::conflicted:
      return "Conflict";
  }
  return "Modified";
}

std::string_view letter(RepositoryChangeKind kind) {
  switch (kind) {
    case RepositoryChangeKind::modified:
      return "M";
    case RepositoryChangeKind::added:
      return "A";
    case RepositoryChangeKind::deleted:
      return "D";
    case RepositoryChangeKind::renamed:
      return "R";
    case RepositoryChangeKind::untracked:
      return "U";
    case RepositoryChangeKind::conflicted:
      return "!";
  }
  return "M";
}

std::string_view rawValue(RepositoryOperation operation) {
  switch (operation) {
    case RepositoryOperation::merging:
      return "merging";
    case RepositoryOperation::rebasing:
      return "rebasing";
    case RepositoryOperation::cherryPicking:
      return "cherryPicking";
    case RepositoryOperation::reverting:
      return "reverting";
    case RepositoryOperation::bisecting:
      return "bisecting";
    case RepositoryOperation::applying:
      return "applying";
  }
  return "merging";
}

RepositoryChange RepositoryChange::fromCode(std::string_view code, std::string path) {
  const char x = code.size() > 0 ? code[0] : '.';
  const char y = code.size() > 1 ? code[1] : '.';
  const auto either = [&](char c) { return x == c || y == c; };
  RepositoryChange change;
  change.path = std::move(path);
  if (either('R')) {
    change.kind = RepositoryChangeKind::renamed;
  } else if (either('A') || either('C')) {
    change.kind = RepositoryChangeKind::added;
  } else if (either('D')) {
    change.kind = RepositoryChangeKind::deleted;
  } else {
    change.kind = RepositoryChangeKind::modified;
  }
  change.staging = x == '.' ? Staging::none : (y == '.' ? Staging::fully : Staging::partly);
  return change;
}

std::string RepositoryChange::name() const {
  std::string_view p = path;
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

RepositoryStatus RepositoryStatus::make(std::optional<std::string> branch, std::optional<std::string> head,
                                        std::optional<std::string> upstream, int ahead, int behind, bool compared,
                                        std::vector<RepositoryChange> changes, std::optional<int> changeCount,
                                        int untrackedCount, int conflictCount, std::vector<std::string> remotes) {
  RepositoryStatus s;
  s.branch = std::move(branch);
  s.head = std::move(head);
  s.upstream = std::move(upstream);
  s.ahead = ahead;
  s.behind = behind;
  s.compared = compared;
  s.changeCount = changeCount.value_or(static_cast<int>(changes.size()));
  s.changes = std::move(changes);
  s.untrackedCount = untrackedCount;
  s.conflictCount = conflictCount;
  s.remotes = std::move(remotes);
  return s;
}

std::optional<std::string> RepositoryStatus::shortHead() const {
  if (!head) return std::nullopt;
  return head->substr(0, 7);
}

std::string RepositoryStatus::place() const {
  if (branch) return *branch;
  if (head) return head->substr(0, 7);
  return "HEAD";
}

std::string RepositoryStatus::remoteName() const {
  if (upstream) {
    const auto pieces = textpieces::split(*upstream, "/", textpieces::Empty::drop);
    if (!pieces.empty()) return std::string(pieces.front());
  }
  if (remotes.empty() || std::find(remotes.begin(), remotes.end(), "origin") != remotes.end()) return "origin";
  return remotes.front();
}

RepositoryStatus RepositoryStatusParser::parse(std::string_view output) {
  std::vector<std::string> records;
  for (auto piece : textpieces::split(output, std::string_view("\0", 1), textpieces::Empty::drop))
    records.push_back(DevTool::repairUtf8(std::string(piece)));

  RepositoryStatus status;
  std::vector<RepositoryChange> conflicts;
  std::vector<RepositoryChange> others;
  const auto keep = [&](RepositoryChange change) {
    if (change.path.empty()) return;
    ++status.changeCount;
    if (change.kind == RepositoryChangeKind::conflicted) {
      ++status.conflictCount;
      conflicts.push_back(std::move(change));
      return;
    }
    if (change.kind == RepositoryChangeKind::untracked) ++status.untrackedCount;
    if (others.size() < changeLimit) others.push_back(std::move(change));
  };

  std::size_t i = 0;
  while (i < records.size()) {
    const std::string_view record = records[i];
    std::size_t step = 1;
    if (record.starts_with("# ")) {
      readHeader(record, status);
    } else {
      switch (record.front()) {
        case '1': {
          const auto pieces = splitKeeping(record, 8);
          if (pieces.size() == 9) keep(RepositoryChange::fromCode(pieces[1], std::string(pieces[8])));
          break;
        }
        case '2': {
          step = 2;  // the next record is the original path, consumed even when this one is malformed
          const auto pieces = splitKeeping(record, 9);
          if (pieces.size() == 10) {
            auto change = RepositoryChange::fromCode(pieces[1], std::string(pieces[9]));
            if (i + 1 < records.size()) change.original = records[i + 1];
            keep(std::move(change));
          }
          break;
        }
        case 'u': {
          const auto pieces = splitKeeping(record, 10);
          if (pieces.size() == 11)
            keep({std::string(pieces[10]), RepositoryChangeKind::conflicted, RepositoryChange::Staging::none, {}});
          break;
        }
        case '?':
          keep({std::string(record.substr(std::min<std::size_t>(2, record.size()))),
                RepositoryChangeKind::untracked,
                RepositoryChange::Staging::none,
                {}});
          break;
        default:
          break;
      }
    }
    i += step;
  }
  status.changes = std::move(conflicts);
  status.changes.insert(status.changes.end(), std::make_move_iterator(others.begin()),
                        std::make_move_iterator(others.end()));
  if (status.changes.size() > changeLimit) status.changes.resize(changeLimit);
  return status;
}

std::string RepositoryProblem::title() const {
  switch (kind) {
    case Kind::failed:
      return "Can’t read";
    case Kind::noGit:
      return "Git isn’t installed";
    case Kind::missing:
      return "Not found";
    case Kind::noAccess:
      return "No access";
    case Kind::notRepository:
      return "Not a repository";
    case Kind::timedOut:
      return "Too slow to read";
  }
  return "Can’t read";
}

std::optional<RepositoryStanding> RepositoryState::standing() const {
  if (problem || !status) return std::nullopt;
  return RepositoryStanding(*status, operation);
}

const DevTool::EnvironmentChanges& RepositoryReader::gitEnvironmentChanges() {
  static const DevTool::EnvironmentChanges changes = {
      {"GIT_TERMINAL_PROMPT", "0"},
      {"GIT_OPTIONAL_LOCKS", "0"},
      {"GIT_ASKPASS", ""},
      {"SSH_ASKPASS", ""},
      {"SSH_ASKPASS_REQUIRE", "never"},
      {"GCM_INTERACTIVE", "never"},
      {"GIT_PAGER", "cat"},
      {"GIT_EDITOR", ":"},
      {"LC_ALL", "C"},
      {"GIT_DIR", std::nullopt},
      {"GIT_WORK_TREE", std::nullopt},
      {"GIT_INDEX_FILE", std::nullopt},
      {"GIT_COMMON_DIR", std::nullopt},
      {"GIT_OBJECT_DIRECTORY", std::nullopt},
      {"GIT_ALTERNATE_OBJECT_DIRECTORIES", std::nullopt},
      {"GIT_NAMESPACE", std::nullopt},
      {"GIT_PREFIX", std::nullopt},
      // No fetch of any kind, a partial clone's lazy one included: a remote is where a
      // repository's settings can name a program (an "ext::" address, an ssh command, a helper).
      {"GIT_ALLOW_PROTOCOL", ""},
      {"GIT_NO_LAZY_FETCH", "1"},
      {"GIT_PROTOCOL_FROM_USER", "0"},
  };
  return changes;
}

const std::vector<std::string>& RepositoryReader::safeOptions() {
  // Given before the command; a setting given here outranks every configuration file.
  static const std::vector<std::string> options = {
      "--no-pager", "--no-optional-locks",  "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null",
      "-c",         "protocol.allow=never", "-c", "credential.helper=",   "-c", "core.sshCommand=false",
  };
  return options;
}

std::optional<std::string> RepositoryReader::programSetting(std::string_view configList) {
  // "scope NUL key LF value NUL" per entry, as `config --null --show-scope` writes it.
  std::size_t at = 0;
  while (at < configList.size()) {
    const auto scopeEnd = configList.find('\0', at);
    if (scopeEnd == std::string_view::npos) break;
    const auto entryEnd = std::min(configList.find('\0', scopeEnd + 1), configList.size());
    const std::string_view scope = configList.substr(at, scopeEnd - at);
    const std::string_view entry = configList.substr(scopeEnd + 1, entryEnd - scopeEnd - 1);
    at = entryEnd + 1;
    // The user's own settings (their filters, git-lfs's among them) are theirs to run.
    if (scope != "local" && scope != "worktree") continue;
    const std::string_view key = entry.substr(0, entry.find('\n'));
    if (!key.starts_with("filter.")) continue;
    for (const std::string_view program : {".clean", ".process"}) {
      if (key.ends_with(program) && key.size() > 7 + program.size()) return std::string(key);
    }
  }
  return std::nullopt;
}

const DevTool::Environment& RepositoryReader::gitEnvironment() {
  static const DevTool::Environment environment = DevTool::environment(gitEnvironmentChanges());
  return environment;
}

std::optional<std::string> RepositoryReader::locateGit(const std::optional<std::string>& searchPath) {
  return DevTool::find("git", searchPath ? *searchPath : DevTool::searchPath());
}

RepositoryState RepositoryReader::read(const std::string& folder, const std::string& git,
                                       const std::optional<std::string>& gitFolder) {
  const auto failure = [](RepositoryProblem problem) {
    RepositoryState state;
    state.problem = std::move(problem);
    state.read = true;
    return state;
  };

  if (DIR* dir = ::opendir(folder.c_str())) {
    ::closedir(dir);
  } else {
    const int error = errno;
    return failure(RepositoryProblem::of(error == EPERM || error == EACCES ? RepositoryProblem::Kind::noAccess
                                                                           : RepositoryProblem::Kind::missing));
  }

  const auto& env = gitEnvironment();
  // "-C" takes the folder as its value, so a folder named like an option stays a folder.
  const auto gitArguments = [&folder](std::initializer_list<std::string> command) {
    std::vector<std::string> arguments = safeOptions();
    arguments.insert(arguments.end(), {"-C", folder});
    arguments.insert(arguments.end(), command);
    return arguments;
  };

  // A clean filter runs on any file whose timestamps changed, and switching one off would show such
  // files as changed: a repository whose own settings name one is left unread instead. Git is asked
  // only for those keys, so no amount of other settings hides one; an answer not had in full leaves
  // the repository unread too.
  const auto settings =
      DevTool::run(git, gitArguments({"config", "--null", "--show-scope", "--get-regexp", filterProgramKeys}), env,
                   std::nullopt, otherTimeout);
  if (!settings) return failure(RepositoryProblem::of(RepositoryProblem::Kind::noGit));
  if (settings->timedOut) return failure(RepositoryProblem::of(RepositoryProblem::Kind::timedOut));
  if (settings->outputTruncated)
    return failure(RepositoryProblem::failed("Its settings are too long to check, so it\u2019s left unread"));
  // 1: no such key anywhere.
  if (settings->status != 0 && settings->status != 1) return failure(classify(settings->errors, false));
  if (const auto key = programSetting(settings->output))
    return failure(RepositoryProblem::failed(
        fmt::format("Its own settings name a program to run on its files ({}), so it\u2019s left unread", *key)));

  // A submodule's own files are not looked into: that would run git there, under its own settings.
  const auto run =
      DevTool::run(git, gitArguments({"status", "--porcelain=v2", "--branch", "-z", "--ignore-submodules=dirty"}), env,
                   std::nullopt, statusTimeout);
  if (!run) return failure(RepositoryProblem::of(RepositoryProblem::Kind::noGit));
  if (run->status != 0 || run->timedOut) return failure(classify(run->errors, run->timedOut));

  RepositoryState state;
  state.status = RepositoryStatusParser::parse(run->output);
  state.read = true;

  if (state.status->branch && state.status->head && !state.status->upstream) {
    const auto remotes = DevTool::run(git, gitArguments({"remote"}), env, std::nullopt, otherTimeout);
    if (remotes && remotes->succeeded()) {
      for (auto line : textpieces::split(remotes->output, "\n", textpieces::Empty::drop))
        state.status->remotes.emplace_back(line);
    }
  }

  std::optional<std::string> dotGit = gitFolder;
  if (!dotGit) {
    const auto found =
        DevTool::run(git, gitArguments({"rev-parse", "--absolute-git-dir"}), env, std::nullopt, otherTimeout);
    if (found && found->succeeded()) {
      auto text = std::string(textpieces::trimmed(found->output, textpieces::kLineBreaks));
      if (!text.empty()) dotGit = std::move(text);
    }
  }
  if (dotGit) {
    const std::string base = *dotGit;
    state.operation = operation([&base](const std::string& name) {
      std::error_code ec;
      return std::filesystem::exists(std::filesystem::path(base + "/" + name), ec);
    });
    state.gitFolder = dotGit;
  }
  return state;
}

std::optional<std::string> RepositoryReader::topFolder(const std::string& folder, const std::string& git) {
  std::vector<std::string> arguments = safeOptions();
  arguments.insert(arguments.end(), {"-C", folder, "rev-parse", "--show-toplevel"});
  const auto run = DevTool::run(git, arguments, gitEnvironment(), std::nullopt, otherTimeout);
  if (!run || !run->succeeded()) return std::nullopt;
  auto text = std::string(textpieces::trimmed(run->output, textpieces::kLineBreaks));
  if (text.empty()) return std::nullopt;
  return text;
}

RepositoryProblem RepositoryReader::classify(const std::string& errors, bool timedOut) {
  using Kind = RepositoryProblem::Kind;
  if (timedOut) return RepositoryProblem::of(Kind::timedOut);
  if (errors.find("not a git repository") != std::string::npos) return RepositoryProblem::of(Kind::notRepository);
  if (errors.find("must be run in a work tree") != std::string::npos)
    return RepositoryProblem::failed("It’s a bare repository, with no files to show");
  if (errors.find("Operation not permitted") != std::string::npos) return RepositoryProblem::of(Kind::noAccess);
  if (errors.find("Permission denied") != std::string::npos) return RepositoryProblem::of(Kind::noAccess);
  if (errors.find("dubious ownership") != std::string::npos)
    return RepositoryProblem::failed("Git doesn’t trust this folder, as another user owns it");
  return RepositoryProblem::failed(failureMessage(errors).value_or("Git couldn’t read it"));
}

std::optional<std::string> RepositoryReader::failureMessage(const std::string& errors) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin <= errors.size()) {
    std::size_t end = errors.find_first_of("\n\r", begin);
    if (end == std::string::npos) end = errors.size();
    auto line =
        std::string(textpieces::trimmed(std::string_view(errors).substr(begin, end - begin), textpieces::kBlanks));
    if (!line.empty()) lines.push_back(std::move(line));
    begin = end + 1;
  }
  if (lines.empty()) return std::nullopt;
  std::string line = lines.front();
  for (const auto& l : lines) {
    if (l.starts_with("fatal:") || l.starts_with("error:")) {
      line = l;
      break;
    }
  }
  if (line.starts_with("fatal:"))
    line = std::string(textpieces::trimmed(std::string_view(line).substr(6), textpieces::kBlanks));
  if (line.starts_with("error:"))
    line = std::string(textpieces::trimmed(std::string_view(line).substr(6), textpieces::kBlanks));
  if (line.empty()) return std::nullopt;
  return textunits::upperFirst(line);
}

std::optional<RepositoryOperation> RepositoryReader::operation(const std::function<bool(const std::string&)>& exists) {
  if (exists("rebase-merge")) return RepositoryOperation::rebasing;
  if (exists("rebase-apply"))
    return exists("rebase-apply/applying") ? RepositoryOperation::applying : RepositoryOperation::rebasing;
  if (exists("MERGE_HEAD")) return RepositoryOperation::merging;
  if (exists("CHERRY_PICK_HEAD")) return RepositoryOperation::cherryPicking;
  if (exists("REVERT_HEAD")) return RepositoryOperation::reverting;
  if (exists("BISECT_LOG")) return RepositoryOperation::bisecting;
  return std::nullopt;
}

RepositoryStanding RepositoryStanding::of(Kind kind, int count) {
  RepositoryStanding s;
  s.kind = kind;
  s.count = count;
  return s;
}

RepositoryStanding::RepositoryStanding(const RepositoryStatus& status,
                                       const std::optional<RepositoryOperation>& operation) {
  if (operation) {
    kind = Kind::operation;
    this->operation = *operation;
    count = status.conflictCount;
  } else if (status.conflictCount > 0) {
    kind = Kind::conflicts;
    count = status.conflictCount;
  } else if (!status.branch && status.head) {
    kind = Kind::detached;
  } else if (status.changeCount > 0) {
    kind = Kind::changes;
    count = status.changeCount;
  } else if (!status.head) {
    kind = Kind::noCommits;
  } else if (!status.upstream) {
    kind = status.remotes.empty() ? Kind::committed : Kind::unpublished;
  } else if (!status.compared) {
    kind = Kind::gone;
  } else if (status.ahead > 0 && status.behind > 0) {
    kind = Kind::diverged;
    ahead = status.ahead;
    behind = status.behind;
  } else if (status.behind > 0) {
    kind = Kind::behind;
    count = status.behind;
  } else if (status.ahead > 0) {
    kind = Kind::ahead;
    count = status.ahead;
  } else {
    kind = Kind::upToDate;
  }
}

std::string RepositoryStanding::title(const std::string& remote, const std::string& locale) const {
  switch (kind) {
    case Kind::operation:
      if (count > 0) return countText(count, "conflict", "conflicts", locale) + " to fix";
      switch (operation) {
        case RepositoryOperation::merging:
          return "Merging";
        case RepositoryOperation::rebasing:
          return "Rebasing";
        case RepositoryOperation::cherryPicking:
          return "Cherry-picking";
        case RepositoryOperation::reverting:
          return "Reverting";
        case RepositoryOperation::bisecting:
          return "Bisecting";
        case RepositoryOperation::applying:
          return "Applying patches";
      }
      return "Merging";
    case Kind::conflicts:
      return countText(count, "conflict", "conflicts", locale) + " to fix";
    case Kind::changes:
      return countText(count, "change", "changes", locale) + " to commit";
    case Kind::diverged:
      return groupedNumber(ahead, locale) + " to push, " + groupedNumber(behind, locale) + " to pull";
    case Kind::behind:
      return countText(count, "commit", "commits", locale) + " to pull";
    case Kind::ahead:
      return countText(count, "commit", "commits", locale) + " to push";
    case Kind::detached:
      return "Not on a branch";
    case Kind::gone:
      return "Gone from " + remote;
    case Kind::unpublished:
      return "Not pushed yet";
    case Kind::noCommits:
      return "No commits yet";
    case Kind::committed:
      return "All committed";
    case Kind::upToDate:
      return "Up to date";
  }
  return "Up to date";
}

std::string RepositoryStanding::symbolName() const {
  switch (kind) {
    case Kind::operation:
      return "arrow.triangle.merge";
    case Kind::conflicts:
      return "exclamationmark.triangle";
    case Kind::changes:
      return "pencil.circle";
    case Kind::diverged:
      return "arrow.up.arrow.down.circle";
    case Kind::behind:
      return "arrow.down.circle";
    case Kind::ahead:
      return "arrow.up.circle";
    case Kind::detached:
      return "arrow.triangle.branch";
    case Kind::gone:
      return "arrow.triangle.branch";
    case Kind::unpublished:
      return "arrow.up.circle";
    case Kind::noCommits:
      return "arrow.triangle.branch";
    case Kind::committed:
      return "checkmark.circle";
    case Kind::upToDate:
      return "checkmark.circle";
  }
  return "checkmark.circle";
}

RepositoriesMonitor::Services RepositoriesMonitor::systemServices() {
  Services s;
  s.locateGit = [] { return RepositoryReader::locateGit(); };
  s.read = [](const std::string& folder, const std::string& git, const std::optional<std::string>& gitFolder) {
    return RepositoryReader::read(folder, git, gitFolder);
  };
  s.topFolder = [](const std::string& folder, const std::string& git) {
    return RepositoryReader::topFolder(folder, git);
  };
  return s;
}

RepositoriesMonitor::RepositoriesMonitor(MainLoop& loop, QuorvaleActivity& activity, Services services)
    : services_(std::move(services)),
      service_(loop, activity, "kit.repos",
               {.plan = [this](const Folders& folders) { return plan(folders); },
                .next = [](const State&, const Folders&) { return pollInterval; },
                .combine =
                    [](const std::vector<Folders>& all) {
                      Folders wanted;
                      for (const auto& folders : all) wanted.insert(folders.begin(), folders.end());
                      return wanted;
                    },
                // A view asking for folders another view asked for, or one leaving, reads nothing at once.
                .covers =
                    [](const Folders& read, const Folders& wanted) {
                      return std::includes(read.begin(), read.end(), wanted.begin(), wanted.end());
                    },
                .fold = [this](const State& state, const Reading& reading) { return fold(state, reading); }}) {}

RepositoriesMonitor& RepositoriesMonitor::shared() {
  return KitContext::required().service<RepositoriesMonitor>([](KitContext& kit) {
    return std::make_unique<RepositoriesMonitor>(kit.loop(), kit.activity(), systemServices());
  });
}

DemandService<RepositoriesMonitor::State, RepositoriesMonitor::Folders, RepositoriesMonitor::Reading>::ReadStep
RepositoriesMonitor::plan(const Folders& folders) {
  if (folders.empty()) return {};
  readingFolders_ = folders;
  // Each folder with the git folder its last read found, which spares git the search.
  std::vector<std::pair<std::string, std::optional<std::string>>> asks;
  for (const auto& folder : folders) {
    const auto found = states().find(folder);
    asks.emplace_back(folder, found == states().end() ? std::nullopt : found->second.gitFolder);
  }
  return [locate = services_.locateGit, read = services_.read, git = git_, asks = std::move(asks)] {
    Reading out;
    out.git = git ? git : locate();
    for (const auto& [folder, gitFolder] : asks) {
      RepositoryState state;
      if (out.git) {
        state = read(folder, *out.git, gitFolder);
      } else {
        state.problem = RepositoryProblem::of(RepositoryProblem::Kind::noGit);
        state.read = true;
      }
      out.states.emplace(folder, std::move(state));
    }
    return out;
  };
}

RepositoriesMonitor::State RepositoriesMonitor::fold(const State& state, const Reading& reading) {
  const bool noGit = std::any_of(reading.states.begin(), reading.states.end(), [](const auto& entry) {
    return entry.second.problem && entry.second.problem->kind == RepositoryProblem::Kind::noGit;
  });
  // A git that could not run is looked for again on the next read.
  git_ = noGit ? std::nullopt : reading.git;
  State next = state;
  next.hasGit = git_.has_value();
  for (const auto& [folder, read] : reading.states) next.states[folder] = read;
  return next;
}

void RepositoriesMonitor::topFolder(const std::string& folder, std::function<void(std::optional<std::string>)> done) {
  service_.perform([locate = services_.locateGit, top = services_.topFolder, folder, git = git_,
                    done = std::move(done)]() mutable -> std::function<void()> {
    const auto path = git ? git : locate();
    return [done = std::move(done), answer = path ? top(folder, *path) : std::nullopt] { done(answer); };
  });
}

std::string RepositoriesMonitor::displayName(const std::string& folder) {
  std::string_view f = folder;
  while (f.size() > 1 && f.back() == '/') f.remove_suffix(1);
  const auto slash = f.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? f : f.substr(slash + 1);
  if (last.empty()) return folder;
  return std::string(last);
}

}  // namespace quorvale
