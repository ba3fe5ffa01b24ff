#include "QuorvaleKit/github/GitHubActions.h"

#include <algorithm>
#include <memory>
#include <set>

#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/github/GitHubAnswers.h"

namespace quorvale {

namespace ga = githubanswers;

namespace {

constexpr auto kSnake = ga::Keys::snakeCase;
constexpr const char* kAccept = "Accept: application/vnd.github+json";

bool isNamePiece(std::string_view piece) {
  if (piece.empty() || piece.size() > 100 || piece == "." || piece == "..") return false;
  return std::all_of(piece.begin(), piece.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

std::optional<TimePoint> timestamp(const std::optional<std::string>& text) {
  return text ? ga::parseTimestamp(*text) : std::nullopt;
}

std::optional<GitHubWorkflowRun> runFrom(const ga::Json& record) {
  ga::requireObject(record);
  const auto id = ga::integer(record, "id", kSnake);
  const auto name = ga::text(record, "name", kSnake);
  const auto displayTitle = ga::text(record, "displayTitle", kSnake);
  const auto headBranch = ga::text(record, "headBranch", kSnake);
  const auto status = ga::text(record, "status", kSnake);
  const auto conclusion = ga::text(record, "conclusion", kSnake);
  const auto htmlUrl = ga::text(record, "htmlUrl", kSnake);
  const auto createdAt = ga::text(record, "createdAt", kSnake);
  const auto updatedAt = ga::text(record, "updatedAt", kSnake);
  const auto runStartedAt = ga::text(record, "runStartedAt", kSnake);
  const ga::Json* actor = ga::object(record, "actor", kSnake);
  const auto login = actor ? ga::text(*actor, "login", kSnake) : std::nullopt;
  const ga::Json* repository = ga::object(record, "repository", kSnake);
  const auto fullName = repository ? ga::text(*repository, "fullName", kSnake) : std::nullopt;

  if (!id || !htmlUrl) return std::nullopt;
  const auto address = ga::WebAddress::parse(*htmlUrl);
  if (!address || address->scheme != "https") return std::nullopt;
  auto repositoryText = fullName ? fullName : GitHubActionsReader::repositoryName(*htmlUrl);
  if (!repositoryText) return std::nullopt;

  GitHubWorkflowRun run;
  run.id = *id;
  run.repository = std::move(*repositoryText);
  run.workflow = name.value_or("Workflow");
  run.title = displayTitle.value_or("");
  run.branch = headBranch.value_or("");
  run.status = GitHubWorkflowRun::statusFrom(status, conclusion);
  run.url = *htmlUrl;
  const TimePoint created = timestamp(createdAt).value_or(ga::kDistantPast);
  run.started = timestamp(runStartedAt).value_or(created);
  run.updated = timestamp(updatedAt).value_or(run.started);
  run.actor = login;
  return run;
}

}  // namespace

std::string GitHubWorkflowRun::shortRepository() const {
  std::string last;
  std::size_t begin = 0;
  while (begin <= repository.size()) {
    const std::size_t end = std::min(repository.find('/', begin), repository.size());
    if (end > begin) last = repository.substr(begin, end - begin);
    begin = end + 1;
  }
  return last.empty() ? repository : last;
}

GitHubWorkflowRun::Status GitHubWorkflowRun::statusFrom(const std::optional<std::string>& s,
                                                        const std::optional<std::string>& c) {
  const auto is = [](const std::optional<std::string>& v, std::initializer_list<std::string_view> any) {
    return v && std::find(any.begin(), any.end(), *v) != any.end();
  };
  if (is(s, {"in_progress"})) return Status::running;
  if (is(s, {"queued", "requested", "pending"})) return Status::queued;
  if (is(s, {"waiting"})) return Status::waiting;
  if (is(c, {"success"})) return Status::passed;
  if (is(c, {"failure", "timed_out", "startup_failure"})) return Status::failed;
  if (is(c, {"cancelled"})) return Status::cancelled;
  if (is(c, {"action_required"})) return Status::actionRequired;
  if (is(c, {"skipped", "neutral", "stale"})) return Status::skipped;
  if (is(s, {"completed"})) return Status::skipped;
  return Status::queued;
}

namespace {
struct StatusText {
  GitHubWorkflowRun::Status status;
  std::string_view raw;
  std::string_view label;
};
constexpr StatusText kStatusTexts[] = {
    {GitHubWorkflowRun::Status::queued, "queued", "Queued"},
    {GitHubWorkflowRun::Status::running, "running", "Running"},
    {GitHubWorkflowRun::Status::waiting, "waiting", "Waiting"},
    {GitHubWorkflowRun::Status::passed, "passed", "Passed"},
    {GitHubWorkflowRun::Status::failed, "failed", "Failed"},
    {GitHubWorkflowRun::Status::cancelled, "cancelled", "Cancelled"},
    {GitHubWorkflowRun::Status::skipped, "skipped", "Skipped"},
    {GitHubWorkflowRun::Status::actionRequired, "actionRequired", "Needs approval"},
};
}  // namespace

std::string_view rawValue(GitHubWorkflowRun::Status status) { return kStatusTexts[static_cast<int>(status)].raw; }
std::string_view label(GitHubWorkflowRun::Status status) { return kStatusTexts[static_cast<int>(status)].label; }

std::optional<GitHubWorkflowRun::Status> workflowRunStatus(std::string_view raw) {
  for (const auto& entry : kStatusTexts)
    if (entry.raw == raw) return entry.status;
  return std::nullopt;
}

bool isActive(GitHubWorkflowRun::Status status) {
  using S = GitHubWorkflowRun::Status;
  return status == S::queued || status == S::running || status == S::waiting;
}

std::vector<std::string> GitHubActionsReader::repositoryArguments() {
  return {"api", "-H", kAccept, std::string(repositoriesPath)};
}

std::string GitHubActionsReader::runsPath(const std::string& repository) {
  return "repos/" + repository + "/actions/runs?per_page=" + std::to_string(runsPerRepository);
}

std::vector<std::string> GitHubActionsReader::runsArguments(const std::string& repository) {
  return {"api", "-H", kAccept, runsPath(repository)};
}

bool GitHubActionsReader::isValidRepositoryName(std::string_view name) {
  const std::size_t slash = name.find('/');
  if (slash == std::string_view::npos) return false;
  const auto owner = name.substr(0, slash), repo = name.substr(slash + 1);
  return repo.find('/') == std::string_view::npos && isNamePiece(owner) && isNamePiece(repo);
}

std::optional<std::vector<std::string>> GitHubActionsReader::recentRepositories(std::string_view listing, TimePoint now,
                                                                                std::size_t limit) {
  const auto json = ga::parse(listing);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<std::string> kept;
  try {
    for (const auto& entry : *json) {
      ga::requireObject(entry);
      const auto fullName = ga::text(entry, "fullName", kSnake);
      const auto pushedAt = ga::text(entry, "pushedAt", kSnake);
      const auto archived = ga::boolean(entry, "archived", kSnake);
      const auto disabled = ga::boolean(entry, "disabled", kSnake);
      if (!fullName || !isValidRepositoryName(*fullName) || archived.value_or(false) || disabled.value_or(false))
        continue;
      const auto pushed = timestamp(pushedAt);
      if (!pushed || now - *pushed > pushedWithin) continue;
      kept.push_back(*fullName);
    }
  } catch (const ga::WrongKind&) {
    return std::nullopt;
  }
  if (kept.size() > limit) kept.resize(limit);
  return kept;
}

std::optional<std::vector<GitHubWorkflowRun>> GitHubActionsReader::runs(std::string_view answer) {
  const auto json = ga::parse(answer);
  if (!json) return std::nullopt;
  try {
    ga::requireObject(*json);
    const ga::Json* list = ga::list(*json, "workflowRuns", kSnake);
    if (!list) return std::nullopt;
    std::vector<GitHubWorkflowRun> out;
    std::vector<std::optional<GitHubWorkflowRun>> made;
    for (const auto& record : *list) made.push_back(runFrom(record));
    for (auto& run : made)
      if (run) out.push_back(std::move(*run));
    return out;
  } catch (const ga::WrongKind&) {
    return std::nullopt;
  }
}

std::optional<std::string> GitHubActionsReader::repositoryName(std::string_view address) {
  const auto parsed = ga::WebAddress::parse(address);
  if (!parsed) return std::nullopt;
  const auto parts = parsed->pathComponents();
  if (parts.size() < 2) return std::nullopt;
  return parts[0] + "/" + parts[1];
}

std::vector<GitHubWorkflowRun> GitHubActionsReader::merge(const std::vector<GitHubWorkflowRun>& all,
                                                          std::size_t limit) {
  std::set<std::int64_t> seen;
  std::vector<GitHubWorkflowRun> active, finished;
  for (const auto& run : all) {
    if (!seen.insert(run.id).second) continue;
    (isActive(run.status) ? active : finished).push_back(run);
  }
  std::stable_sort(active.begin(), active.end(), [](const auto& a, const auto& b) { return a.started > b.started; });
  std::stable_sort(finished.begin(), finished.end(),
                   [](const auto& a, const auto& b) { return a.updated > b.updated; });
  active.insert(active.end(), finished.begin(), finished.end());
  if (active.size() > limit) active.resize(limit);
  return active;
}

GitHubActionsReading GitHubActionsReader::read(const std::vector<std::string>& picked,
                                               const std::optional<std::vector<std::string>>& found,
                                               const GitHubCLI::Setup& setup) {
  const auto path = GitHubCLI::locate(setup);
  if (!path) return {GitHubAccountState::noCLI(), {}, {}, false};
  const auto environment = DevTool::environment(GitHubCLI::environment());

  std::vector<std::string> names;
  std::copy_if(picked.begin(), picked.end(), std::back_inserter(names), isValidRepositoryName);
  if (names.empty()) {
    if (found) {
      // A reused listing is checked too: a name becomes part of a request path, and "../" must not steer it.
      std::copy_if(found->begin(), found->end(), std::back_inserter(names), isValidRepositoryName);
    } else {
      const auto listing = GitHubCLI::run(*path, repositoryArguments(), environment, setup);
      if (!listing) return {GitHubAccountState::failed(std::string(GitHubCLI::kCouldNotStart)), {}, {}, false};
      std::optional<std::vector<std::string>> recent;
      if (listing->succeeded()) recent = recentRepositories(listing->output, systemNow(), recentLimit);
      if (!recent) return {GitHubCLI::classify(*listing), {}, {}, false};
      names = std::move(*recent);
    }
  }
  if (names.empty()) return {GitHubAccountState::ready(), {}, {}, false};

  // A few requests at once; a request that could not start leaves its slot empty.
  const std::vector<std::optional<DevTool::Run>> slots = parallelMap(
      names, parallelRequests,
      [&](const std::string& name) { return GitHubCLI::run(*path, runsArguments(name), environment, setup); },
      WorkerPool::waiting);
  int successes = 0;
  std::optional<DevTool::Run> firstFailure;
  std::vector<GitHubWorkflowRun> collected;
  for (const auto& slot : slots) {
    if (!slot) continue;
    std::optional<std::vector<GitHubWorkflowRun>> decoded;
    if (slot->succeeded()) decoded = runs(slot->output);
    if (!decoded) {
      if (!firstFailure) firstFailure = slot;
      continue;
    }
    ++successes;
    collected.insert(collected.end(), decoded->begin(), decoded->end());
  }
  if (successes == 0 && firstFailure) return {GitHubCLI::classify(*firstFailure), {}, names, false};
  // A request that never started is a failure too: no answer at all must not read as "no runs".
  const bool unstarted = std::ranges::any_of(slots, [](const auto& slot) { return !slot.has_value(); });
  if (successes == 0 && unstarted)
    return {GitHubAccountState::failed(std::string(GitHubCLI::kCouldNotStart)), {}, names, false};
  return {GitHubAccountState::ready(), merge(collected, runLimit), names, firstFailure.has_value() || unstarted};
}

}  // namespace quorvale
