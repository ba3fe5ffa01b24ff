#include <gtest/gtest.h>

#include <fstream>

#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/github/GitHubAnswers.h"
#include "QuorvaleKit/github/GitHubCLI.h"
#include "QuorvaleKit/github/GitHubMonitoring.h"
#include "tests/kit/github/FakeGh.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace ga = githubanswers;
using K = GitHubAccountState::Kind;

TEST(GitHubCLITest, CandidatesFollowTheSearchPathThenTheUsualPlaces) {
  const auto list =
      GitHubCLI::candidatePaths(std::string("/opt/tools/bin::relative/bin:/usr/bin/:/opt/tools/bin"), "/home/ada");
  ASSERT_GE(list.size(), 4u);
  EXPECT_EQ(list[0], "/opt/tools/bin/gh");
  // A relative entry would let the current folder choose the program.
  EXPECT_EQ(list[1], "/usr/bin/gh");
  EXPECT_EQ(std::count(list.begin(), list.end(), "/opt/tools/bin/gh"), 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), "/usr/bin/gh"), 1);
  for (const auto& c : list) EXPECT_TRUE(c.starts_with("/")) << c;
  const auto home = [&](const std::string& tail) { return std::find(list.begin(), list.end(), "/home/ada" + tail); };
  ASSERT_NE(home("/.local/bin/gh"), list.end());
  ASSERT_NE(home("/bin/gh"), list.end());
  ASSERT_NE(home("/.asdf/shims/gh"), list.end());
  EXPECT_LT(std::find(list.begin(), list.end(), "/usr/local/bin/gh"), home("/bin/gh"));

  const auto noPath = GitHubCLI::candidatePaths(std::nullopt, "");
  EXPECT_EQ(noPath.front(), "/usr/bin/gh");
  for (const auto& c : noPath) EXPECT_FALSE(c.starts_with("/.")) << "home entries need a home: " << c;
}

TEST(GitHubCLITest, LocatePassesOverWhatIsNotAnExecutableFile) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "folder" / "gh");
  std::ofstream(dir / "plain") << "#!/bin/sh\n";
  test::FakeGh gh;
  GitHubCLI::Setup setup{{(dir / "missing").string(), (dir / "folder" / "gh").string(), (dir / "plain").string()}, 5};
  EXPECT_FALSE(GitHubCLI::locate(setup).has_value());
  setup.candidates.push_back(gh.path());
  EXPECT_EQ(GitHubCLI::locate(setup), gh.path());
}

TEST(GitHubCLITest, QuietEnvironment) {
  const auto env = GitHubCLI::environment();
  EXPECT_EQ(env.size(), 3u);
  for (const char* name : {"GH_PROMPT_DISABLED", "GH_NO_UPDATE_NOTIFIER", "NO_COLOR"}) EXPECT_EQ(env.at(name), "1");
}

TEST(GitHubCLITest, FailureMessage) {
  const std::string long140(140, 'x');
  struct Case {
    std::string errors;
    std::string expected;
  };
  const Case cases[] = {
      {"", "GitHub CLI stopped without saying why"},
      {"\n  \n\t\r\n", "GitHub CLI stopped without saying why"},
      {"\n  gh: Could not resolve to a Repository\nmore\n", "Could not resolve to a Repository"},
      {"gh: \nnext", "gh:"},
      {"gh:   spaced", "  spaced"},
      {"GH: upper", "GH: upper"},
      {"gh:tight", "gh:tight"},
      {"\u2028\u00a0 after a line separator \u3000\nx", "after a line separator"},
      {"first\u0085second", "first"},
      {"one\x0btwo", "one"},
      {long140, long140},
      {long140 + "y", std::string(139, 'x') + "\u2026"},
      // 141 user-perceived characters, each two code points: cut by character, not by byte.
      {[] {
         std::string s;
         for (int i = 0; i < 141; ++i) s += "e\u0301";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 139; ++i) s += "e\u0301";
         return s + "\u2026";
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(GitHubCLI::failureMessage(c.errors), c.expected) << c.errors;
}

TEST(GitHubCLITest, Classify) {
  struct Case {
    int status;
    std::string errors;
    bool timedOut;
    GitHubAccountState expected;
  };
  const Case cases[] = {
      {4, "bad credentials", true, GitHubAccountState::offline()},
      {4, "dial tcp: lookup api.github.com: no such host", false, GitHubAccountState::signedOut()},
      {1, "HTTP 401: Bad credentials (https://api.github.com/graphql)", false, GitHubAccountState::signedOut()},
      {1, "bad credentials; dial tcp", false, GitHubAccountState::signedOut()},
      {1, "error connecting to api.github.com\ncheck your internet connection", false, GitHubAccountState::offline()},
      {1, "Post \"https://api.github.com/graphql\": dial tcp: lookup api.github.com: no such host", false,
       GitHubAccountState::offline()},
      {1, "net/http: TLS handshake timeout", false, GitHubAccountState::offline()},
      {1, "read tcp: connection reset by peer", false, GitHubAccountState::offline()},
      {1, "gh: Could Not Resolve To A Repository", false,
       GitHubAccountState::failed("Could Not Resolve To A Repository")},
      {0, "", false, GitHubAccountState::failed("GitHub CLI stopped without saying why")},
      {2, "context deadline exceeded (Client.Timeout)", false, GitHubAccountState::offline()},
  };
  for (const auto& c : cases) EXPECT_EQ(GitHubCLI::classify(c.status, c.errors, c.timedOut), c.expected) << c.errors;
}

TEST(GitHubCLITest, StateEquality) {
  EXPECT_NE(GitHubAccountState::failed("Broken"), GitHubAccountState::failed("broken"));
  EXPECT_EQ(GitHubAccountState::failed("Broken"), GitHubAccountState::failed("Broken"));
  EXPECT_NE(GitHubAccountState::offline(), GitHubAccountState::signedOut());
  EXPECT_EQ(GitHubAccountState(), GitHubAccountState::unknown());
}

TEST(GitHubCLITest, HowAMonitorTakesInAState) {
  using E = GitHubStateChange::Effect;
  struct Case {
    GitHubAccountState shown, incoming;
    GitHubStateChange expected;
  };
  const Case cases[] = {
      {GitHubAccountState::offline(), GitHubAccountState::offline(), {false, E::keep}},
      {GitHubAccountState::failed("a"), GitHubAccountState::failed("a"), {false, E::keep}},
      {GitHubAccountState::failed("a"), GitHubAccountState::failed("b"), {true, E::keep}},
      {GitHubAccountState::signedOut(), GitHubAccountState::signedOut(), {false, E::clear}},
      {GitHubAccountState::ready(), GitHubAccountState::noCLI(), {true, E::clear}},
      {GitHubAccountState::ready(), GitHubAccountState::ready(), {false, E::update}},
      {GitHubAccountState::unknown(), GitHubAccountState::ready(), {true, E::update}},
      {GitHubAccountState::ready(), GitHubAccountState::offline(), {true, E::keep}},
  };
  for (const auto& c : cases) EXPECT_EQ(gitHubStateChange(c.shown, c.incoming), c.expected);
}

TEST(GitHubCLITest, Timestamps) {
  const double may1 = fromUnixSeconds(1714555800);  // 2024-05-01T09:30:00Z
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"2024-05-01T09:30:00Z", may1},
      {"2024-05-01T11:30:00+02:00", may1},
      {"2024-05-01T04:00:00-0530", may1},
      {"2024-05-01T09:30:00.250Z", may1 + 0.25},
      {"2024-02-29T00:00:00Z", fromUnixSeconds(1709164800)},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-05-01 09:30:00Z", std::nullopt},
      {"2024-05-01T09:30:00", std::nullopt},
      {"2024-05-01T09:30:00z", std::nullopt},
      {"2024-13-01T09:30:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T09:30:00Zjunk", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ga::parseTimestamp(c.text), c.expected) << c.text;
}

TEST(GitHubCLITest, WebAddresses) {
  struct Case {
    std::string text;
    bool parses;
    std::string scheme;
    std::optional<std::string> host;
    std::vector<std::string> components;
  };
  const Case cases[] = {
      {"https://github.com/octo/tools/actions/runs/5",
       true,
       "https",
       "github.com",
       {"octo", "tools", "actions", "runs", "5"}},
      {"https://user@gist.github.com:443//a%20b/c?x=1#f", true, "https", "gist.github.com", {"a b", "c"}},
      {"HTTP://example.com", true, "HTTP", "example.com", {}},
      {"mailto:someone", true, "mailto", std::nullopt, {"someone"}},
      {"https://github.com/with space", false, "", std::nullopt, {}},
      {"https://github.com/bad%zz", false, "", std::nullopt, {}},
      {"https://g\xC3\xAEthub.com/", false, "", std::nullopt, {}},
      {"/just/a/path", false, "", std::nullopt, {}},
      {"-o/tmp/x", false, "", std::nullopt, {}},
      {"1http://x", false, "", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto a = ga::WebAddress::parse(c.text);
    ASSERT_EQ(a.has_value(), c.parses) << c.text;
    if (!a) continue;
    EXPECT_EQ(a->scheme, c.scheme) << c.text;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->pathComponents(), c.components) << c.text;
  }
}

TEST(GitHubCLITest, ProfileHostCheck) {
  const std::pair<std::string, bool> cases[] = {
      {"https://github.com/octocat", true},    {"https://gist.github.com/octocat", true},
      {"http://github.com/octocat", false},    {"https://evilgithub.com/octocat", false},
      {"https://github.com.evil.io/x", false}, {"https:github.com/octocat", false},
      {"https://.github.com/", false},
  };
  for (const auto& [text, ok] : cases) {
    const auto a = ga::WebAddress::parse(text);
    ASSERT_TRUE(a.has_value()) << text;
    EXPECT_EQ(ga::isGitHubWebAddress(*a), ok) << text;
  }
}

TEST(GitHubCLITest, LenientFieldsAndSnakeCaseKeys) {
  const auto json = ga::parse(R"({"display_title":"T","count":3.0,"big":1e30,"flag":null,"n":"7"})");
  ASSERT_TRUE(json.has_value());
  EXPECT_EQ(ga::text(*json, "displayTitle", ga::Keys::snakeCase), "T");
  EXPECT_FALSE(ga::text(*json, "displayTitle").has_value());
  EXPECT_EQ(ga::integer(*json, "count"), 3);
  EXPECT_THROW(ga::integer(*json, "big"), ga::WrongKind);
  EXPECT_THROW(ga::integer(*json, "n"), ga::WrongKind);
  EXPECT_FALSE(ga::boolean(*json, "flag").has_value());
  EXPECT_FALSE(ga::boolean(*json, "missing").has_value());
  EXPECT_EQ(ga::camelCased("_run_started_at_"), "_runStartedAt_");
  EXPECT_FALSE(ga::parse("{\"a\":").has_value());
}

TEST(GitHubCLITest, AnswersNestedBeyondTheLimitAreRefused) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(ga::parse(nested(kMaxJsonDepth)).has_value());
  EXPECT_FALSE(ga::parse(nested(kMaxJsonDepth + 1)).has_value());
  EXPECT_FALSE(ga::parse(nested(100000)).has_value());
}

TEST(GitHubCLITest, OnlyWebAddressesReachTheBrowser) {
  const std::pair<std::string, bool> cases[] = {
      {"https://github.com/o/r/pull/1", true},
      {"http://localhost:8080/x", true},
      {"file:///etc/passwd", false},
      {"-n", false},
      {"--help", false},
      {"mailto:someone@example.com", false},
      {"https:///no-host", false},
      {"https://github.com/a b", false},
  };
  for (const auto& [address, ok] : cases) EXPECT_EQ(isBrowsableAddress(address), ok) << address;
}

}  // namespace
}  // namespace quorvale
