#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuorvaleKit/devtools/Endpoints.h"

namespace quorvale {
namespace {

using P = EndpointURL::Problem;
using Json = nlohmann::json;

EndpointTransportPolicy strict() { return {}; }
EndpointTransportPolicy local() { return EndpointTransportPolicy{true, false, {}}; }

TEST(EndpointURLTest, CheckNormalisesOrNamesTheProblem) {
  struct Case {
    std::string text;
    EndpointTransportPolicy policy;
    std::expected<std::string, P> result;
  };
  const Case cases[] = {
      {"  example.com/health \n", strict(), "https://example.com/health"},
      {"ftp://example.com", strict(), std::unexpected(P::scheme)},
      {"mailto:me@example.com", strict(), std::unexpected(P::credentials)},
      {"HTTPS://Example.COM/Path/Keep?Q=Case", strict(), "https://example.com/Path/Keep?Q=Case"},
      {"localhost:8080/health", strict(), "http://localhost:8080/health"},
      {"10.0.0.5", local(), "http://10.0.0.5/"},
      {"10.0.0.5", strict(), std::unexpected(P::plainHTTP)},
      {"[::1]:9000", strict(), "http://[::1]:9000/"},
      {"127.0.0.1:3000/x", strict(), "http://127.0.0.1:3000/x"},
      {"router.lan", strict(), std::unexpected(P::plainHTTP)},
      {"router.lan", local(), std::unexpected(P::plainHTTP)},
      {"printer.local", local(), "http://printer.local/"},
      {"nas", local(), "http://nas/"},
      {"https://user:pw@example.com/?token=1", strict(), std::unexpected(P::credentials)},
      {"https://@example.com/", strict(), std::unexpected(P::credentials)},
      {"https://example.com/?Token=1", strict(), std::unexpected(P::secret)},
      {"https://example.com/?a=1&API_KEY=x", strict(), std::unexpected(P::secret)},
      {"https://example.com/?code", strict(), std::unexpected(P::secret)},
      {"https://example.com/?mysessionid=4", strict(), std::unexpected(P::secret)},
      {"https://example.com/?%74oken=4", strict(), std::unexpected(P::secret)},
      {"https://example.com/?codec=h264&barcode=1", strict(), "https://example.com/?codec=h264&barcode=1"},
      {"https://example.com/token/path#code", strict(), "https://example.com/token/path"},
      {"https://example.com:443/a", strict(), "https://example.com/a"},
      {"http://localhost:80/a", strict(), "http://localhost/a"},
      {"https://example.com:8443", strict(), "https://example.com:8443/"},
      {"http://example.com/", strict(), std::unexpected(P::plainHTTP)},
      {"https://", strict(), std::unexpected(P::notAddress)},
      {"exa mple.com", strict(), std::unexpected(P::notAddress)},
      {"", strict(), std::unexpected(P::notAddress)},
  };
  for (const auto& c : cases) EXPECT_EQ(EndpointURL::check(c.text, c.policy), c.result) << c.text;
}

TEST(EndpointURLTest, LooksLocal) {
  const std::pair<std::string, bool> cases[] = {
      {"localhost", true},
      {"LOCALHOST:3000", true},
      {"app.localhost", true},
      {"box.local/x", true},
      {"svc.internal", true},
      {"router.lan", true},
      {"nas.home.arpa", true},
      {"site.test", true},
      {"nas", true},
      {"[fe80::1]:80", true},
      {"10.0.0.5", true},
      {"8.8.8.8", true},
      {"-0.1.2.3", true},
      {"256.1.1.1", false},
      {"1.2.3", false},
      {"1..2.3", false},
      {"example.com", false},
      {"user@nas/path", true},
      {"a@example.com?x=nas", false},
      {"example.com:80", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(EndpointURL::looksLocal(text), expected) << text;
}

TEST(EndpointTransportPolicyTest, ReadsSettings) {
  EXPECT_EQ(EndpointTransportPolicy::fromSettings(Json::object()), strict());
  EXPECT_EQ(EndpointTransportPolicy::fromSettings(Json::array()), strict());
  EXPECT_EQ(EndpointTransportPolicy::fromSettings(Json{{"NSAllowsArbitraryLoads", true}}).allowsAny, true);
  const auto p = EndpointTransportPolicy::fromSettings(
      Json{{"NSAllowsArbitraryLoads", true},
           {"NSAllowsLocalNetworking", false},
           {"NSExceptionDomains",
            {{"Dev.Example", {{"NSExceptionAllowsInsecureHTTPLoads", true}, {"NSIncludesSubdomains", true}}},
             {"exact.example", {{"NSExceptionAllowsInsecureHTTPLoads", true}}},
             {"secure.example", {{"NSIncludesSubdomains", true}}},
             {"odd.example", {{"NSExceptionAllowsInsecureHTTPLoads", "yes"}}}}}});
  EXPECT_FALSE(p.allowsAny);  // the local-networking key's presence is enough
  EXPECT_FALSE(p.allowsLocal);
  EXPECT_EQ(p.exceptions, (std::map<std::string, bool>{{"dev.example", true}, {"exact.example", false}}));
  EXPECT_EQ(EndpointTransportPolicy::current(), strict());
}

TEST(EndpointTransportPolicyTest, PlainHttpRule) {
  const EndpointTransportPolicy withExceptions{false, false, {{"dev.example", true}, {"exact.example", false}}};
  const EndpointTransportPolicy any{false, true, {}};
  struct Case {
    std::string host;
    bool strictly, locally, excepted, anywhere;
  };
  const Case cases[] = {
      {"localhost", true, true, true, true},
      {"LOCALHOST", true, true, true, true},
      {"127.0.0.1", true, true, true, true},
      {"127.8.9.10", true, true, true, true},
      {"[::1]", true, true, true, true},
      {"::1", true, true, true, true},
      {"192.168.1.5", false, true, false, true},
      {"[fe80::1]", false, true, false, true},
      {"nas", false, true, false, true},
      {"printer.local", false, true, false, true},
      {"router.lan", false, false, false, true},
      {"dev.example", false, false, true, true},
      {"a.b.dev.example", false, false, true, true},
      {"exact.example", false, false, true, true},
      {"sub.exact.example", false, false, false, true},
      {"notdev.example", false, false, false, true},
      {"localhost.evil.com", false, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strict().allowsPlainHTTP(c.host), c.strictly) << c.host;
    EXPECT_EQ(local().allowsPlainHTTP(c.host), c.locally) << c.host;
    EXPECT_EQ(withExceptions.allowsPlainHTTP(c.host), c.excepted) << c.host;
    EXPECT_EQ(any.allowsPlainHTTP(c.host), c.anywhere) << c.host;
  }
}

TEST(EndpointURLTest, DisplayText) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://example.com/", "example.com"},
      {"https://example.com/?", "example.com"},
      {"https://example.com/?a=1", "example.com/?a=1"},
      {"https://example.com/api%20v1/health?x=%2F", "example.com/api v1/health?x=/"},
      {"http://localhost:8080/#frag", "localhost:8080"},
      {"not a url", "not a url"},
  };
  for (const auto& [url, text] : cases) EXPECT_EQ(EndpointURL::displayText(url), text) << url;
}

TEST(EndpointURLTest, StoredList) {
  EXPECT_EQ(EndpointURL::encodeList({}), std::nullopt);
  const std::vector<std::string> urls{"https://example.com/health", "http://localhost:8080/"};
  const auto stored = EndpointURL::encodeList(urls);
  EXPECT_EQ(stored, R"(["https://example.com/health","http://localhost:8080/"])");
  EXPECT_EQ(EndpointURL::decodeList(stored), urls);
  EXPECT_TRUE(EndpointURL::decodeList(std::nullopt).empty());
  EXPECT_TRUE(EndpointURL::decodeList("[]").empty());
  EXPECT_TRUE(EndpointURL::decodeList("nope").empty());
  EXPECT_TRUE(EndpointURL::decodeList(R"(["https://a.example/", 3])").empty());
  EXPECT_EQ(EndpointURL::decodeList(R"(["ftp://x.example/","https://","https://a.example/","https://a.example/"])"),
            (std::vector<std::string>{"https://a.example/", "https://a.example/"}));
}

TEST(EndpointURLTest, ProblemSentences) {
  EXPECT_EQ(EndpointURL::message(P::full), "That\u2019s as many as one widget checks");
  EXPECT_TRUE(EndpointURL::message(P::notAddress).starts_with("Type a web address, like "));
  EXPECT_TRUE(EndpointURL::message(P::notAddress).ends_with("/health"));
}

}  // namespace
}  // namespace quorvale
