#include "QuorvaleKit/github/GitHubPulls.h"

#include <algorithm>

#include "QuorvaleKit/github/GitHubAnswers.h"

namespace quorvale {

namespace ga = githubanswers;

namespace {

std::optional<GitHubPullRequest> pullRequest(const ga::Json* node) {
  if (!node) return std::nullopt;
  ga::requireObject(*node);
  // Every field is read first, so a wrongly typed one spoils the answer even in a node that is dropped.
  const auto number = ga::integer(*node, "number");
  const auto title = ga::text(*node, "title");
  const auto url = ga::text(*node, "url");
  const auto updatedAt = ga::text(*node, "updatedAt");
  const auto isDraft = ga::boolean(*node, "isDraft");
  const auto decisionText = ga::text(*node, "reviewDecision");
  const ga::Json* repository = ga::object(*node, "repository");
  const auto nameWithOwner = repository ? ga::text(*repository, "nameWithOwner") : std::nullopt;
  const ga::Json* author = ga::object(*node, "author");
  const auto authorLogin = author ? ga::text(*author, "login") : std::nullopt;
  std::optional<std::string> rollupState;
  if (const ga::Json* commits = ga::object(*node, "commits")) {
    if (const ga::Json* nodes = ga::list(*commits, "nodes")) {
      // The last element that is not null decides; absent parts below it mean no checks.
      for (const auto& element : *nodes) {
        if (element.is_null()) continue;
        const ga::Json* commit = ga::object(element, "commit");
        const ga::Json* rollup = commit ? ga::object(*commit, "statusCheckRollup") : nullptr;
        rollupState = rollup ? ga::text(*rollup, "state") : std::nullopt;
      }
    }
  }

  if (!number || !title || !url) return std::nullopt;
  const auto address = ga::WebAddress::parse(*url);
  if (!address || address->scheme != "https") return std::nullopt;
  if (!nameWithOwner) return std::nullopt;

  GitHubPullRequest pr;
  pr.url = *url;
  pr.number = *number;
  pr.title = *title;
  pr.repository = *nameWithOwner;
  pr.author = authorLogin;
  pr.updated = (updatedAt ? ga::parseTimestamp(*updatedAt) : std::nullopt).value_or(ga::kDistantPast);
  pr.isDraft = isDraft.value_or(false);
  using C = GitHubPullRequest::Checks;
  if (rollupState == "SUCCESS") {
    pr.checks = C::passing;
  } else if (rollupState == "FAILURE" || rollupState == "ERROR") {
    pr.checks = C::failing;
  } else if (rollupState == "PENDING" || rollupState == "EXPECTED") {
    pr.checks = C::pending;
  }
  if (decisionText == "APPROVED") {
    pr.decision = GitHubPullRequest::Decision::approved;
  } else if (decisionText == "CHANGES_REQUESTED") {
    pr.decision = GitHubPullRequest::Decision::changesRequested;
  }
  return pr;
}

struct SearchResult {
  std::vector<GitHubPullRequest> list;
  std::int64_t total = 0;
};

SearchResult search(const ga::Json& found) {
  SearchResult result;
  const auto count = ga::integer(found, "issueCount");
  if (const ga::Json* nodes = ga::list(found, "nodes")) {
    for (const auto& node : *nodes) {
      if (auto pr = pullRequest(node.is_null() ? nullptr : &node)) result.list.push_back(std::move(*pr));
    }
  }
  std::stable_sort(result.list.begin(), result.list.end(),
                   [](const auto& a, const auto& b) { return a.updated > b.updated; });
  const auto kept = static_cast<std::int64_t>(result.list.size());
  result.total = count ? std::max(*count, kept) : kept;
  return result;
}

}  // namespace

std::string GitHubPullRequest::reference() const { return repository + "#" + std::to_string(number); }

std::string GitHubPullRequest::shortReference() const {
  std::string last;
  std::size_t begin = 0;
  while (begin <= repository.size()) {
    const std::size_t end = std::min(repository.find('/', begin), repository.size());
    if (end > begin) last = repository.substr(begin, end - begin);
    begin = end + 1;
  }
  return (last.empty() ? repository : last) + "#" + std::to_string(number);
}

GitHubPullsReading::GitHubPullsReading(GitHubAccountState state_, std::optional<std::string> login_,
                                       std::vector<GitHubPullRequest> reviews_, std::vector<GitHubPullRequest> mine_,
                                       std::optional<std::int64_t> reviewTotal_, std::optional<std::int64_t> mineTotal_,
                                       bool partial_)
    : state(std::move(state_)),
      login(std::move(login_)),
      reviews(std::move(reviews_)),
      mine(std::move(mine_)),
      reviewTotal(reviewTotal_.value_or(static_cast<std::int64_t>(reviews.size()))),
      mineTotal(mineTotal_.value_or(static_cast<std::int64_t>(mine.size()))),
      partial(partial_) {}

GitHubPullsReading GitHubPullsReading::empty(GitHubAccountState state) {
  return GitHubPullsReading(std::move(state), std::nullopt, {}, {}, 0, 0, false);
}

const std::string& GitHubPullsReader::queryArgument() {
  static const std::string query =
      "query=query {\n"
      "  viewer { login }\n"
      "  review: search(query: \"is:pr is:open archived:false review-requested:@me sort:updated-desc\", type: ISSUE, "
      "first: 20) {\n"
      "    issueCount\n"
      "    nodes { ... on PullRequest { number title url updatedAt isDraft repository { nameWithOwner } author { login "
      "} } }\n"
      "  }\n"
      "  mine: search(query: \"is:pr is:open archived:false author:@me sort:updated-desc\", type: ISSUE, first: 20) {\n"
      "    issueCount\n"
      "    nodes { ... on PullRequest { number title url updatedAt isDraft reviewDecision repository { nameWithOwner "
      "}\n"
      "      commits(last: 1) { nodes { commit { statusCheckRollup { state } } } } } }\n"
      "  }\n"
      "}";
  return query;
}

std::vector<std::string> GitHubPullsReader::arguments() { return {"api", "graphql", "-f", queryArgument()}; }

std::optional<GitHubPullsReading> GitHubPullsReader::decode(std::string_view bytes) {
  const auto json = ga::parse(bytes);
  if (!json) return std::nullopt;
  try {
    ga::requireObject(*json);
    const ga::Json* data = ga::object(*json, "data");
    bool partial = false;
    if (const ga::Json* errors = ga::list(*json, "errors")) {
      for (const auto& problem : *errors) {
        ga::requireObject(problem);
        (void)ga::text(problem, "message");
      }
      partial = !errors->empty();
    }
    if (!data) return std::nullopt;
    const ga::Json* viewer = ga::object(*data, "viewer");
    const auto login = viewer ? ga::text(*viewer, "login") : std::nullopt;
    const ga::Json* review = ga::object(*data, "review");
    const ga::Json* mine = ga::object(*data, "mine");
    if (!review || !mine) {
      // The other search is still checked for kinds, as a full decode would.
      if (review) (void)search(*review);
      if (mine) (void)search(*mine);
      return std::nullopt;
    }
    auto reviews = search(*review);
    auto mineResult = search(*mine);
    return GitHubPullsReading(GitHubAccountState::ready(), login, std::move(reviews.list), std::move(mineResult.list),
                              reviews.total, mineResult.total, partial);
  } catch (const ga::WrongKind&) {
    return std::nullopt;
  }
}

GitHubPullsReading GitHubPullsReader::read(const GitHubCLI::Setup& setup) {
  const auto path = GitHubCLI::locate(setup);
  if (!path) return GitHubPullsReading::empty(GitHubAccountState::noCLI());
  const auto environment = DevTool::environment(GitHubCLI::environment());
  const auto run = GitHubCLI::run(*path, arguments(), environment, setup);
  if (!run) return GitHubPullsReading::empty(GitHubAccountState::failed(std::string(GitHubCLI::kCouldNotStart)));
  if (auto reading = decode(run->output)) return *reading;
  return GitHubPullsReading::empty(GitHubCLI::classify(*run));
}

}  // namespace quorvale
