#pragma once
// The newest workflow runs of the repositories the user picked (or pushed to lately), read through `gh`
// with one request per repository, all at once. Reading blocks while the tool runs and never fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/github/GitHubCLI.h"

namespace quorvale {

struct GitHubWorkflowRun {
  enum class Status { queued, running, waiting, passed, failed, cancelled, skipped, actionRequired };

  std::int64_t id = 0;
  std::string repository;  // owner/name
  std::string workflow;
  std::string title;
  std::string branch;
  Status status = Status::queued;
  std::string url;  // always https
  TimePoint started = 0;
  TimePoint updated = 0;
  std::optional<std::string> actor;

  std::string shortRepository() const;
  bool operator==(const GitHubWorkflowRun&) const = default;

  // GitHub's status and conclusion texts; a run that is going wins over any conclusion.
  static Status statusFrom(const std::optional<std::string>& status, const std::optional<std::string>& conclusion);
};

std::string_view rawValue(GitHubWorkflowRun::Status status);
std::optional<GitHubWorkflowRun::Status> workflowRunStatus(std::string_view rawValue);
std::string_view label(GitHubWorkflowRun::Status status);
bool isActive(GitHubWorkflowRun::Status status);

struct GitHubActionsReading {
  GitHubAccountState state;
  std::vector<GitHubWorkflowRun> runs;
  std::vector<std::string> repositories;
  bool partial = false;
  bool operator==(const GitHubActionsReading&) const = default;
};

class GitHubActionsReader {
 public:
  static constexpr int runsPerRepository = 10;
  static constexpr std::size_t recentLimit = 6;
  static constexpr std::size_t runLimit = 12;
  static constexpr Duration pushedWithin = 2'592'000;
  static constexpr std::string_view repositoriesPath =
      "user/repos?sort=pushed&direction=desc&per_page=20&affiliation=owner,collaborator,organization_member";
  // How many runs requests go out at the same time.
  static constexpr std::size_t parallelRequests = 8;

  static std::vector<std::string> repositoryArguments();
  static std::vector<std::string> runsArguments(const std::string& repository);
  static std::string runsPath(const std::string& repository);

  // `found`: an earlier listing to reuse when no picked name is valid.
  static GitHubActionsReading read(const std::vector<std::string>& picked,
                                   const std::optional<std::vector<std::string>>& found,
                                   const GitHubCLI::Setup& setup = GitHubCLI::Setup::system());

  static bool isValidRepositoryName(std::string_view name);
  static std::optional<std::vector<std::string>> recentRepositories(std::string_view listing, TimePoint now,
                                                                    std::size_t limit);
  static std::optional<std::vector<GitHubWorkflowRun>> runs(std::string_view answer);
  static std::optional<std::string> repositoryName(std::string_view address);
  static std::vector<GitHubWorkflowRun> merge(const std::vector<GitHubWorkflowRun>& runs, std::size_t limit);
};

}  // namespace quorvale
