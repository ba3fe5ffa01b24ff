#include <gtest/gtest.h>

#include <ctime>

#include "QuorvaleKit/github/GitHubActions.h"
#include "QuorvaleKit/github/GitHubAnswers.h"
#include "tests/kit/github/FakeGh.h"

namespace quorvale {
namespace {

using Status = GitHubWorkflowRun::Status;
using R = GitHubActionsReader;

std::string stamp(TimePoint t) {
  const auto unix = static_cast<std::time_t>(toUnixSeconds(t));
  std::tm tm{};
  ::gmtime_r(&unix, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

std::string repo(const std::string& name, const std::string& pushed, const std::string& extra = "") {
  return R"({"full_name":")" + name + R"(","pushed_at":)" + pushed + extra + "}";
}

std::string listing(const std::vector<std::string>& entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
  return out + "]";
}

std::vector<std::int64_t> ids(const std::vector<GitHubWorkflowRun>& runs) {
  std::vector<std::int64_t> out;
  for (const auto& r : runs) out.push_back(r.id);
  return out;
}

const std::string kListingRequest(R::repositoriesPath);

TEST(GitHubActionsReaderTest, ListsRecentRepositoriesThenReadsTheirRunsTogether) {
  test::FakeGh gh;
  const TimePoint now = systemNow();
  const std::string recent = "\"" + stamp(now - 3600) + "\"";
  gh.answer(kListingRequest, {listing({repo("octo/tools", recent), repo("octo/site", recent),
                                       repo("octo/old", recent, R"(,"archived":true)")}),
                              "", 0});
  gh.answer(R::runsPath("octo/tools"), {test::fixture("runs-octo-tools.json"), "", 0});
  gh.answer(R::runsPath("octo/site"), {test::fixture("runs-octo-site.json"), "", 0});

  const auto reading = R::read({}, std::nullopt, gh.setup());
  EXPECT_EQ(reading.state, GitHubAccountState::ready());
  EXPECT_EQ(reading.repositories, (std::vector<std::string>{"octo/tools", "octo/site"}));
  EXPECT_FALSE(reading.partial);
  // Going runs first; the http run is dropped; id 9000 is kept from the earlier repository.
  EXPECT_EQ(ids(reading.runs), (std::vector<std::int64_t>{9001, 7001, 9000, 8998}));
  const auto& going = reading.runs[0];
  EXPECT_EQ(going.status, Status::running);
  EXPECT_EQ(going.repository, "octo/tools");
  EXPECT_EQ(going.workflow, "CI");
  EXPECT_EQ(going.title, "Bump the parser");
  EXPECT_EQ(going.branch, "main");
  EXPECT_EQ(going.actor, "octocat");
  EXPECT_EQ(going.url, "https://github.com/octo/tools/actions/runs/9001");
  EXPECT_EQ(going.started, *githubanswers::parseTimestamp("2024-05-01T09:00:30Z"));
  EXPECT_EQ(going.updated, *githubanswers::parseTimestamp("2024-05-01T09:05:00Z"));
  EXPECT_EQ(reading.runs[2].status, Status::failed);
  const auto& approval = reading.runs[3];
  EXPECT_EQ(approval.status, Status::actionRequired);
  EXPECT_EQ(approval.workflow, "Workflow");
  EXPECT_EQ(approval.repository, "octo/tools");  // from the address
  EXPECT_EQ(approval.started, *githubanswers::parseTimestamp("2024-04-29T02:00:00Z"));
  EXPECT_FALSE(approval.actor.has_value());

  const auto calls = gh.calls();
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& call : calls) {
    ASSERT_EQ(call.arguments.size(), 4u);
    EXPECT_EQ(call.arguments[0], "api");
    EXPECT_EQ(call.arguments[1], "-H");
    EXPECT_EQ(call.arguments[2], "Accept: application/vnd.github+json");
    EXPECT_EQ(call.quietVariables, "1|1|1");
  }
  EXPECT_EQ(gh.requests(), (std::vector<std::string>{"repos/octo/site/actions/runs?per_page=10",
                                                     "repos/octo/tools/actions/runs?per_page=10", kListingRequest}));
}

TEST(GitHubActionsReaderTest, WhichRepositoriesAreRead) {
  struct Case {
    std::string name;
    std::vector<std::string> picked;
    std::optional<std::vector<std::string>> found;
    std::vector<std::string> repositories;
    bool listed;
  };
  const Case cases[] = {
      {"picked with repeats and junk",
       {"octo/tools", "octo tools", "octo/tools"},
       std::nullopt,
       {"octo/tools", "octo/tools"},
       false},
      {"all picked invalid lists", {"nope", "-x"}, std::nullopt, {"octo/site"}, true},
      {"picked wins over found", {"octo/site"}, std::vector<std::string>{"octo/tools"}, {"octo/site"}, false},
      {"found reused", {}, std::vector<std::string>{"octo/tools"}, {"octo/tools"}, false},
      {"found empty", {}, std::vector<std::string>{}, {}, false},
      {"found names that would steer the path",
       {},
       std::vector<std::string>{"../../user", "octo/site"},
       {"octo/site"},
       false},
  };
  for (const auto& c : cases) {
    test::FakeGh gh;
    gh.answer(kListingRequest, {listing({repo("octo/site", "\"" + stamp(systemNow()) + "\"")}), "", 0});
    gh.answer(R::runsPath("octo/tools"), {test::fixture("runs-octo-tools.json"), "", 0});
    gh.answer(R::runsPath("octo/site"), {test::fixture("runs-octo-site.json"), "", 0});
    const auto reading = R::read(c.picked, c.found, gh.setup());
    EXPECT_EQ(reading.state, GitHubAccountState::ready()) << c.name;
    EXPECT_EQ(reading.repositories, c.repositories) << c.name;
    const auto requests = gh.requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), kListingRequest), c.listed ? 1 : 0) << c.name;
    EXPECT_EQ(requests.size(), c.repositories.size() + (c.listed ? 1 : 0)) << c.name;
    for (const auto& r : requests) EXPECT_FALSE(r.starts_with("-")) << c.name;
  }
  // Repeated names cost a request each but their runs appear once.
  test::FakeGh gh;
  gh.answer(R::runsPath("octo/tools"), {test::fixture("runs-octo-tools.json"), "", 0});
  EXPECT_EQ(ids(R::read({"octo/tools", "octo/tools"}, std::nullopt, gh.setup()).runs),
            (std::vector<std::int64_t>{9001, 9000, 8998}));
}

TEST(GitHubActionsReaderTest, FailuresBecomeStates) {
  struct Case {
    std::string name;
    test::FakeGh::Reply listingReply;
    test::FakeGh::Reply toolsReply;
    test::FakeGh::Reply siteReply;
    GitHubActionsReading expected;
    // Seconds each request may take: generous, as a loaded machine answers slowly; the case that
    // times out has its first repository never answer, so only its limit is met.
    double timeout = 60;
  };
  const std::string fresh = "\"" + stamp(systemNow()) + "\"";
  const test::FakeGh::Reply bothListed{listing({repo("octo/tools", fresh), repo("octo/site", fresh)}), "", 0};
  const test::FakeGh::Reply tools{test::fixture("runs-octo-tools.json"), "", 0};
  const test::FakeGh::Reply site{test::fixture("runs-octo-site.json"), "", 0};
  const std::vector<std::string> both{"octo/tools", "octo/site"};
  const Case cases[] = {
      {"listing signed out",
       {"", "gh: To get started with GitHub CLI, please run:  gh auth login\n", 4},
       tools,
       site,
       {GitHubAccountState::signedOut(), {}, {}, false}},
      {"listing is an object",
       {R"({"message":"odd"})", "", 0},
       tools,
       site,
       {GitHubAccountState::failed("GitHub CLI stopped without saying why"), {}, {}, false}},
      {"listing garbage with words",
       {"<html>", "gh: unexpected reply\n", 0},
       tools,
       site,
       {GitHubAccountState::failed("unexpected reply"), {}, {}, false}},
      {"nothing recent",
       {listing({repo("octo/tools", "\"2001-01-01T00:00:00Z\"")}), "", 0},
       tools,
       site,
       {GitHubAccountState::ready(), {}, {}, false}},
      {"one repository fails",
       bothListed,
       tools,
       {"", "gh: HTTP 404: Not Found\n", 1},
       {GitHubAccountState::ready(), R::runs(tools.output).value(), both, true}},
      {"one answer lacks the list",
       bothListed,
       tools,
       {R"({"total_count":0})", "", 0},
       {GitHubAccountState::ready(), R::runs(tools.output).value(), both, true}},
      {"first times out, second fails",
       bothListed,
       {"", "", 0, 3600},
       {"", "gh: HTTP 500\n", 1},
       {GitHubAccountState::offline(), {}, both, false},
       10},
      {"all fail, first decides",
       bothListed,
       {"", "gh: HTTP 500: boom\n", 1},
       {"", "dial tcp: no such host", 1},
       {GitHubAccountState::failed("HTTP 500: boom"), {}, both, false}},
  };
  for (const auto& c : cases) {
    test::FakeGh gh;
    gh.answer(kListingRequest, c.listingReply);
    gh.answer(R::runsPath("octo/tools"), c.toolsReply);
    gh.answer(R::runsPath("octo/site"), c.siteReply);
    auto expected = c.expected;
    expected.runs = R::merge(expected.runs, R::runLimit);
    EXPECT_EQ(R::read({}, std::nullopt, gh.setup(c.timeout)), expected) << c.name;
  }
}

TEST(GitHubActionsReaderTest, NoToolAndToolThatCannotStart) {
  test::TempDir dir;
  EXPECT_EQ(R::read({"octo/tools"}, std::nullopt, GitHubCLI::Setup{{(dir / "gh").string()}, 5}),
            (GitHubActionsReading{GitHubAccountState::noCLI(), {}, {}, false}));
  const auto path = (dir / "broken").string();
  std::ofstream(path) << "#!/nonexistent/interpreter\n";
  ::chmod(path.c_str(), 0755);
  const GitHubCLI::Setup broken{{path}, 5};
  EXPECT_EQ(R::read({}, std::nullopt, broken),
            (GitHubActionsReading{GitHubAccountState::failed("GitHub CLI couldn\u2019t start"), {}, {}, false}));
  // Runs requests that cannot start give no answer at all: a failure, never "no runs".
  EXPECT_EQ(
      R::read({"octo/tools"}, std::nullopt, broken),
      (GitHubActionsReading{GitHubAccountState::failed("GitHub CLI couldn\u2019t start"), {}, {"octo/tools"}, false}));
}

TEST(GitHubActionsReaderTest, RepositoryNames) {
  const std::pair<std::string, bool> cases[] = {
      {"octo/tools", true},
      {"octo/my.repo_v-2", true},
      {"-octo/tools", true},
      {"octotools", false},
      {"octo/tools/x", false},
      {"/tools", false},
      {"octo/", false},
      {"octo/.", false},
      {"octo/..", false},
      {"octo/my repo", false},
      {"octo/t\xC3\xB6ols", false},
      {std::string(100, 'a') + "/x", true},
      {std::string(101, 'a') + "/x", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(R::isValidRepositoryName(name), ok) << name;
  EXPECT_EQ(R::runsPath("octo/tools"), "repos/octo/tools/actions/runs?per_page=10");
}

TEST(GitHubActionsReaderTest, RecentRepositories) {
  const TimePoint now = 800'000'000;
  const auto at = [&](double ago) { return "\"" + stamp(now - ago) + "\""; };
  const auto day = 86400.0;
  std::vector<std::string> entries{
      repo("a/archived", at(10), R"(,"archived":true)"),
      repo("a/disabled", at(10), R"(,"disabled":true)"),
      R"({"full_name":"a/nopush"})",
      repo("a/old", at(31 * day)),
      repo("a/edge", at(30 * day)),
      repo("a/future", at(-day), R"(,"archived":false,"extra":{"x":1})"),
      repo("bad name/x", at(10)),
  };
  for (int i = 0; i < 10; ++i) entries.push_back(repo("b/r" + std::to_string(i), at(100)));
  EXPECT_EQ(R::recentRepositories(listing(entries), now, 6),
            (std::vector<std::string>{"a/edge", "a/future", "b/r0", "b/r1", "b/r2", "b/r3"}));
  EXPECT_EQ(R::recentRepositories("[]", now, 6), std::vector<std::string>{});
  EXPECT_FALSE(R::recentRepositories("{}", now, 6).has_value());
  EXPECT_FALSE(R::recentRepositories("[null]", now, 6).has_value());
  EXPECT_FALSE(R::recentRepositories(R"([{"full_name":"a/b","archived":"yes"}])", now, 6).has_value());
}

TEST(GitHubActionsReaderTest, StatusMapping) {
  using O = std::optional<std::string>;
  struct Case {
    O status, conclusion;
    Status expected;
  };
  const Case cases[] = {
      {"completed", "success", Status::passed},
      {"completed", std::nullopt, Status::skipped},
      {"in_progress", "failure", Status::running},
      {"COMPLETED", std::nullopt, Status::queued},
      {"completed", "action_required", Status::actionRequired},
      {"requested", std::nullopt, Status::queued},
      {"waiting", "success", Status::waiting},
      {"completed", "timed_out", Status::failed},
      {"completed", "stale", Status::skipped},
      {std::nullopt, "cancelled", Status::cancelled},
      {std::nullopt, std::nullopt, Status::queued},
      {"completed", "weird", Status::skipped},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GitHubWorkflowRun::statusFrom(c.status, c.conclusion), c.expected)
        << c.status.value_or("-") << " " << c.conclusion.value_or("-");
  for (int i = 0; i <= static_cast<int>(Status::actionRequired); ++i) {
    const auto s = static_cast<Status>(i);
    EXPECT_EQ(workflowRunStatus(rawValue(s)), s);
    EXPECT_EQ(isActive(s), i < 3);
  }
  EXPECT_EQ(label(Status::actionRequired), "Needs approval");
  EXPECT_FALSE(workflowRunStatus("Passed").has_value());
}

TEST(GitHubActionsReaderTest, RunRecords) {
  const auto one = [](const std::string& record) { return R::runs(R"({"workflow_runs":[)" + record + "]}"); };
  // Address rules and the repository taken from the address.
  EXPECT_EQ(one(R"({"id":1,"html_url":"http://github.com/o/r/actions/runs/1"})")->size(), 0u);
  EXPECT_EQ(one(R"({"id":1,"html_url":"https://github.com/solo"})")->size(), 0u);
  EXPECT_EQ(one(R"({"html_url":"https://github.com/o/r/actions/runs/1"})")->size(), 0u);
  const auto fromAddress = one(R"({"id":5,"html_url":"https://github.com/octo/tools/actions/runs/5","name":""})");
  ASSERT_EQ(fromAddress->size(), 1u);
  EXPECT_EQ((*fromAddress)[0].repository, "octo/tools");
  EXPECT_EQ((*fromAddress)[0].shortRepository(), "tools");
  EXPECT_EQ((*fromAddress)[0].workflow, "");
  EXPECT_EQ((*fromAddress)[0].started, githubanswers::kDistantPast);
  EXPECT_EQ((*fromAddress)[0].updated, githubanswers::kDistantPast);
  const auto startOnly = one(R"({"id":5,"html_url":"https://x.io/a/b","run_started_at":"2024-01-01T00:00:00Z"})");
  EXPECT_EQ((*startOnly)[0].updated, (*startOnly)[0].started);
  // Wrong kinds spoil the whole answer; a missing list is unusable.
  EXPECT_FALSE(one(R"({"id":"5","html_url":"https://x.io/a/b"})").has_value());
  EXPECT_FALSE(one("null").has_value());
  EXPECT_FALSE(R::runs(R"({"workflow_runs":{}})").has_value());
  EXPECT_FALSE(R::runs(R"({"total_count":3})").has_value());
  EXPECT_EQ(R::runs(R"({"workflow_runs":[]})"), std::vector<GitHubWorkflowRun>{});
}

TEST(GitHubActionsReaderTest, MergeOrder) {
  const auto run = [](std::int64_t id, Status status, TimePoint started, TimePoint updated) {
    return GitHubWorkflowRun{id,      "o/r",   "w",         "t", "b", status, "https://x/" + std::to_string(id),
                             started, updated, std::nullopt};
  };
  std::vector<GitHubWorkflowRun> runs;
  for (int i = 0; i < 13; ++i) runs.push_back(run(i, Status::running, 100 + i % 3, 0));
  for (int i = 0; i < 5; ++i) runs.push_back(run(100 + i, Status::passed, 0, 1e9));
  const auto merged = R::merge(runs, 12);
  ASSERT_EQ(merged.size(), 12u);
  for (const auto& r : merged) EXPECT_TRUE(isActive(r.status));
  // Newest start first, equal starts in their order.
  EXPECT_EQ(ids(merged), (std::vector<std::int64_t>{2, 5, 8, 11, 1, 4, 7, 10, 0, 3, 6, 9}));

  const auto mixed = R::merge({run(1, Status::passed, 0, 50), run(2, Status::waiting, 10, 10),
                               run(3, Status::actionRequired, 0, 60), run(1, Status::queued, 99, 99)},
                              12);
  EXPECT_EQ(ids(mixed), (std::vector<std::int64_t>{2, 3, 1}));
}

}  // namespace
}  // namespace quorvale
