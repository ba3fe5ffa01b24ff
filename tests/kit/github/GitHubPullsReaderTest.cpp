#include <gtest/gtest.h>

#include <fstream>

#include "QuorvaleKit/github/GitHubAnswers.h"
#include "QuorvaleKit/github/GitHubPulls.h"
#include "tests/kit/github/FakeGh.h"

namespace quorvale {
namespace {

using Checks = GitHubPullRequest::Checks;
using Decision = GitHubPullRequest::Decision;

std::vector<std::string> urls(const std::vector<GitHubPullRequest>& list) {
  std::vector<std::string> out;
  for (const auto& pr : list) out.push_back(pr.url);
  return out;
}

TEST(GitHubPullsReaderTest, NoToolMeansNoCLIAndNoProcess) {
  test::TempDir dir;
  const auto reading = GitHubPullsReader::read(GitHubCLI::Setup{{(dir / "gh").string()}, 5});
  EXPECT_EQ(reading, GitHubPullsReading::empty(GitHubAccountState::noCLI()));
  EXPECT_FALSE(reading.login.has_value());
  EXPECT_EQ(reading.reviewTotal, 0);
  EXPECT_FALSE(reading.partial);
}

TEST(GitHubPullsReaderTest, CapturedAnswerIsReadIntoBothLists) {
  test::FakeGh gh;
  gh.answer("", {test::fixture("pulls.json"), "", 0});
  const auto reading = GitHubPullsReader::read(gh.setup());

  const auto calls = gh.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, GitHubPullsReader::arguments());
  EXPECT_EQ(calls[0].arguments[3].size(), 612u);
  EXPECT_TRUE(calls[0].arguments[3].starts_with("query=query {\n  viewer { login }\n"));
  EXPECT_FALSE(calls[0].arguments[3].ends_with("\n"));
  EXPECT_EQ(calls[0].quietVariables, "1|1|1");
  EXPECT_EQ(calls[0].input, "");

  EXPECT_EQ(reading.state, GitHubAccountState::ready());
  EXPECT_EQ(reading.login, "octocat");
  EXPECT_FALSE(reading.partial);
  // Null, empty and plain-http results are left out; newest first; no time sorts last.
  EXPECT_EQ(urls(reading.reviews), (std::vector<std::string>{"https://github.com/acme/parser/pull/301",
                                                             "https://github.com/acme/widgets/pull/7",
                                                             "https://github.com/acme/widgets/pull/8"}));
  EXPECT_EQ(reading.reviewTotal, 57);
  const auto& parser = reading.reviews[0];
  EXPECT_EQ(parser.number, 301);
  EXPECT_EQ(parser.title, "Speed up the parser");
  EXPECT_EQ(parser.repository, "acme/parser");
  EXPECT_FALSE(parser.author.has_value());
  EXPECT_TRUE(parser.isDraft);
  EXPECT_EQ(parser.checks, Checks::none);
  EXPECT_FALSE(parser.decision.has_value());
  EXPECT_EQ(reading.reviews[1].author, "hubot");
  EXPECT_EQ(reading.reviews[1].updated, fromUnixSeconds(1714555800));
  EXPECT_EQ(reading.reviews[2].updated, githubanswers::kDistantPast);

  ASSERT_EQ(reading.mine.size(), 2u);
  EXPECT_EQ(reading.mine[0].number, 45);
  EXPECT_EQ(reading.mine[0].checks, Checks::passing);
  EXPECT_FALSE(reading.mine[0].decision.has_value());
  EXPECT_EQ(reading.mine[1].number, 44);
  EXPECT_EQ(reading.mine[1].checks, Checks::failing);
  EXPECT_EQ(reading.mine[1].decision, Decision::approved);
  EXPECT_EQ(reading.mine[1].updated, fromUnixSeconds(1714456800));  // 06:00Z
  EXPECT_EQ(reading.mineTotal, 2);
}

TEST(GitHubPullsReaderTest, UsableOutputWinsOverTheExitStatus) {
  test::FakeGh gh;
  std::string withErrors = test::fixture("pulls.json");
  withErrors.insert(withErrors.find('{') + 1,
                    R"("errors":[{"message":"Something was not visible","type":"FORBIDDEN"}],)");
  gh.answer("", {withErrors, "gh: GraphQL: Something was not visible\n", 1});
  const auto reading = GitHubPullsReader::read(gh.setup());
  EXPECT_EQ(reading.state, GitHubAccountState::ready());
  EXPECT_TRUE(reading.partial);
  EXPECT_EQ(reading.reviews.size(), 3u);
}

TEST(GitHubPullsReaderTest, UnusableRunsBecomeStates) {
  struct Case {
    std::string name;
    test::FakeGh::Reply reply;
    double timeout;
    GitHubAccountState expected;
  };
  const Case cases[] = {
      {"error answer",
       {R"({"data":null,"errors":[{"message":"Bad credentials"}]})", "HTTP 401: Bad credentials\n", 1},
       10,
       GitHubAccountState::signedOut()},
      {"not signed in",
       {"", "You are not logged into any GitHub hosts. Run gh auth login to authenticate.\n", 4},
       10,
       GitHubAccountState::signedOut()},
      {"network",
       {"", "error connecting to api.github.com\ncheck your internet connection or https://githubstatus.com\n", 1},
       10,
       GitHubAccountState::offline()},
      {"garbage",
       {std::string("\x00\xff{{{ not json", 15), "", 0},
       10,
       GitHubAccountState::failed("GitHub CLI stopped without saying why")},
      {"review search null",
       {R"({"data":{"viewer":{"login":"a"},"review":null,"mine":{"nodes":[]}}})", "", 0},
       10,
       GitHubAccountState::failed("GitHub CLI stopped without saying why")},
      {"half an answer",
       {R"({"data":{"viewer":{"login":"a"},"review":{"nodes":[)", "gh: unexpected end\n", 2},
       10,
       GitHubAccountState::failed("unexpected end")},
      {"hangs", {"{\"data\":", "", 0, 30}, 0.4, GitHubAccountState::offline()},
  };
  for (const auto& c : cases) {
    test::FakeGh gh;
    gh.answer("", c.reply);
    EXPECT_EQ(GitHubPullsReader::read(gh.setup(c.timeout)), GitHubPullsReading::empty(c.expected)) << c.name;
  }
}

TEST(GitHubPullsReaderTest, AToolThatCannotStartIsReported) {
  test::TempDir dir;
  const auto path = (dir / "gh").string();
  std::ofstream(path) << "#!/nonexistent/interpreter\n";
  ::chmod(path.c_str(), 0755);
  EXPECT_EQ(GitHubPullsReader::read(GitHubCLI::Setup{{path}, 5}),
            GitHubPullsReading::empty(GitHubAccountState::failed("GitHub CLI couldn\u2019t start")));
}

std::string answerWithReviewNodes(const std::string& nodes, const std::string& count = "") {
  return R"({"data":{"viewer":{"login":"me"},"review":{)" + count + R"("nodes":[)" + nodes +
         R"(]},"mine":{"nodes":[]}}})";
}

std::string node(int number, const std::string& extra = "") {
  return R"({"number":)" + std::to_string(number) + R"(,"title":"t","url":"https://github.com/o/r/pull/)" +
         std::to_string(number) + R"(","repository":{"nameWithOwner":"o/r"})" + extra + "}";
}

TEST(GitHubPullsReaderTest, DecodingRules) {
  struct Case {
    std::string name;
    std::string answer;
    bool decodes;
    std::vector<std::int64_t> numbers;
    std::int64_t total;
  };
  std::string twenty;
  for (int i = 1; i <= 20; ++i) twenty += (i > 1 ? "," : "") + node(i);
  const Case cases[] = {
      {"count above the list", answerWithReviewNodes(twenty, R"("issueCount":57,)"), true, {}, 57},
      {"no count", answerWithReviewNodes(node(1) + "," + node(2)), true, {1, 2}, 2},
      {"count below the list", answerWithReviewNodes(node(1) + "," + node(2), R"("issueCount":1,)"), true, {1, 2}, 2},
      {"number as text spoils all", answerWithReviewNodes(R"({"number":"1"})"), false, {}, 0},
      {"wrong kind in a dropped node", answerWithReviewNodes(R"({"title":"t","isDraft":"no"})"), false, {}, 0},
      {"null in errors", R"({"errors":[null],"data":{"review":{},"mine":{}}})", false, {}, 0},
      {"list where an object belongs", R"({"data":{"review":[],"mine":{}}})", false, {}, 0},
      {"top level list", "[]", false, {}, 0},
      {"missing repository", answerWithReviewNodes(R"({"number":1,"title":"t","url":"https://x/1"})"), true, {}, 0},
      {"no scheme",
       answerWithReviewNodes(R"({"number":1,"title":"t","url":"github.com/1","repository":{"nameWithOwner":"o/r"}})"),
       true,
       {},
       0},
      {"upper-case scheme",
       answerWithReviewNodes(R"({"number":1,"title":"t","url":"HTTPS://x/1","repository":{"nameWithOwner":"o/r"}})"),
       true,
       {},
       0},
      {"same times keep their order",
       answerWithReviewNodes(
           node(3, R"(,"updatedAt":"2024-01-01T00:00:00Z")") + "," + node(1, R"(,"updatedAt":"2024-01-01T00:00:00Z")") +
           "," + node(2, R"(,"updatedAt":"2024-01-02T00:00:00Z")") + "," + node(4, R"(,"updatedAt":"soon")")),
       true,
       {2, 3, 1, 4},
       4},
  };
  for (const auto& c : cases) {
    const auto reading = GitHubPullsReader::decode(c.answer);
    ASSERT_EQ(reading.has_value(), c.decodes) << c.name;
    if (!reading) continue;
    if (c.name != "count above the list") {
      std::vector<std::int64_t> numbers;
      for (const auto& pr : reading->reviews) numbers.push_back(pr.number);
      EXPECT_EQ(numbers, c.numbers) << c.name;
    } else {
      EXPECT_EQ(reading->reviews.size(), 20u);
    }
    EXPECT_EQ(reading->reviewTotal, c.total) << c.name;
  }
}

TEST(GitHubPullsReaderTest, ChecksAndDecisions) {
  struct Case {
    std::string commits;
    std::string decision;
    Checks checks;
    std::optional<Decision> expected;
  };
  const Case cases[] = {
      {R"({"nodes":[null,{"commit":{"statusCheckRollup":{"state":"SUCCESS"}}}]})", R"("APPROVED")", Checks::passing,
       Decision::approved},
      {R"({"nodes":[{"commit":{"statusCheckRollup":{"state":"SUCCESS"}}},{"commit":{"statusCheckRollup":null}}]})",
       R"("CHANGES_REQUESTED")", Checks::none, Decision::changesRequested},
      {R"({"nodes":[{"commit":{"statusCheckRollup":{"state":"ERROR"}}}]})", R"("REVIEW_REQUIRED")", Checks::failing,
       std::nullopt},
      {R"({"nodes":[{"commit":{"statusCheckRollup":{"state":"EXPECTED"}}}]})", R"("approved")", Checks::pending,
       std::nullopt},
      {R"({"nodes":[{"commit":{"statusCheckRollup":{"state":"success"}}}]})", "null", Checks::none, std::nullopt},
      {R"({"nodes":[]})", "null", Checks::none, std::nullopt},
      {"null", "null", Checks::none, std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string answer = R"({"data":{"review":{},"mine":{"nodes":[)" +
                               node(1, R"(,"commits":)" + c.commits + R"(,"reviewDecision":)" + c.decision) + "]}}}";
    const auto reading = GitHubPullsReader::decode(answer);
    ASSERT_TRUE(reading.has_value()) << c.commits;
    ASSERT_EQ(reading->mine.size(), 1u);
    EXPECT_EQ(reading->mine[0].checks, c.checks) << c.commits;
    EXPECT_EQ(reading->mine[0].decision, c.expected) << c.decision;
    EXPECT_FALSE(reading->login.has_value());
  }
}

TEST(GitHubPullsReaderTest, References) {
  GitHubPullRequest pr{"https://github.com/acme/widgets/pull/7",
                       7,
                       "t",
                       "acme/widgets",
                       std::nullopt,
                       0,
                       false,
                       Checks::none,
                       std::nullopt};
  EXPECT_EQ(pr.reference(), "acme/widgets#7");
  EXPECT_EQ(pr.shortReference(), "widgets#7");
  EXPECT_EQ(pr.id(), pr.url);
  pr.repository = "solo";
  EXPECT_EQ(pr.shortReference(), "solo#7");
  pr.repository = "//";
  EXPECT_EQ(pr.shortReference(), "//#7");
  pr.repository = "acme/widgets/";
  EXPECT_EQ(pr.shortReference(), "widgets#7");
}

TEST(GitHubPullsReaderTest, AbsentTotalsCountTheLists) {
  GitHubPullRequest pr{"https://x/1", 1, "t", "o/r", std::nullopt, 0, false, Checks::none, std::nullopt};
  const GitHubPullsReading reading(GitHubAccountState::ready(), "me", {pr, pr}, {pr}, std::nullopt, 9, false);
  EXPECT_EQ(reading.reviewTotal, 2);
  EXPECT_EQ(reading.mineTotal, 9);
}

}  // namespace
}  // namespace quorvale
