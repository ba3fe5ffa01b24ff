#pragma once
// The open pull requests waiting for the signed-in user's review and those the user opened, read with one
// GraphQL request through `gh`. Reading blocks while the tool runs and never fails: trouble becomes a state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/github/GitHubCLI.h"

namespace quorvale {

struct GitHubPullRequest {
  enum class Checks { none, passing, failing, pending };
  enum class Decision { approved, changesRequested };

  std::string url;  // always https when made by the reader
  std::int64_t number = 0;
  std::string title;
  std::string repository;  // owner/name
  std::optional<std::string> author;
  TimePoint updated = 0;
  bool isDraft = false;
  Checks checks = Checks::none;
  std::optional<Decision> decision;

  const std::string& id() const { return url; }
  std::string reference() const;       // owner/name#42
  std::string shortReference() const;  // name#42
  bool operator==(const GitHubPullRequest&) const = default;
};

struct GitHubPullsReading {
  GitHubAccountState state;
  std::optional<std::string> login;
  std::vector<GitHubPullRequest> reviews;
  std::vector<GitHubPullRequest> mine;
  std::int64_t reviewTotal = 0;
  std::int64_t mineTotal = 0;
  bool partial = false;

  GitHubPullsReading() = default;
  // An absent total stands for the length of its list.
  GitHubPullsReading(GitHubAccountState state, std::optional<std::string> login, std::vector<GitHubPullRequest> reviews,
                     std::vector<GitHubPullRequest> mine, std::optional<std::int64_t> reviewTotal,
                     std::optional<std::int64_t> mineTotal, bool partial);
  // The given state with no login, no lists and zero totals.
  static GitHubPullsReading empty(GitHubAccountState state);
  bool operator==(const GitHubPullsReading&) const = default;
};

class GitHubPullsReader {
 public:
  static constexpr int kPerSearch = 20;
  // "query=" and the GraphQL document, sent as the request's query field.
  static const std::string& queryArgument();
  static std::vector<std::string> arguments();

  static GitHubPullsReading read(const GitHubCLI::Setup& setup = GitHubCLI::Setup::system());
  // None when the bytes are not a usable answer.
  static std::optional<GitHubPullsReading> decode(std::string_view bytes);
};

}  // namespace quorvale
