#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "QuorvaleKit/devtools/EndpointProbe.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using test::LocalHttpServer;
using test::RawReply;
using F = EndpointCheckFailure;

EndpointProber::Options fast() {
  EndpointProber::Options o;
  o.timeout = 30;  // answers on this machine come well within it, loaded or not
  o.retryDelay = 0.2;
  o.clock = [] { return 500.0; };
  return o;
}

std::string method(const std::string& head) { return head.substr(0, head.find(' ')); }

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// Answers HEAD and GET with their own statuses.
RawReply byMethod(const std::string& head, int headStatus, int getStatus) {
  const int status = method(head) == "HEAD" ? headStatus : getStatus;
  return RawReply{{LocalHttpServer::reply(status, "X", "", "body")}};
}

TEST(EndpointProbeTest, HeadFirstAndGetWhenHeadIsRefused) {
  struct Case {
    int head, get;
    int status;
    bool up, wantsGET;
    std::vector<std::string> methods;
  };
  const Case cases[] = {
      {200, 500, 200, true, false, {"HEAD"}},         {405, 200, 200, true, true, {"HEAD", "GET"}},
      {404, 404, 404, false, false, {"HEAD", "GET"}}, {501, 501, 501, false, true, {"HEAD", "GET"}},
      {500, 200, 500, false, false, {"HEAD"}},        {401, 401, 401, true, false, {"HEAD", "GET"}},
      {403, 405, 405, false, true, {"HEAD", "GET"}},
  };
  for (const auto& c : cases) {
    LocalHttpServer server([&](const std::string& head) { return byMethod(head, c.head, c.get); });
    ASSERT_TRUE(server.ok());
    const auto check = EndpointProber::check(server.url("/health"), false, true, fast());
    EXPECT_EQ(check.result.status, c.status) << c.head;
    EXPECT_EQ(check.result.isUp(), c.up) << c.head;
    EXPECT_EQ(check.wantsGET, c.wantsGET) << c.head;
    EXPECT_EQ(check.result.failure, std::nullopt);
    EXPECT_TRUE(check.result.latency.has_value());
    EXPECT_EQ(check.result.date, 500.0);
    std::vector<std::string> methods;
    for (const auto& r : server.requests()) methods.push_back(method(r));
    EXPECT_EQ(methods, c.methods) << c.head;
  }
}

TEST(EndpointProbeTest, RememberedGetMakesOneRequest) {
  LocalHttpServer server([](const std::string& head) { return byMethod(head, 405, 200); });
  const auto check = EndpointProber::check(server.url(), true, true, fast());
  EXPECT_EQ(check.result.status, 200);
  EXPECT_TRUE(check.wantsGET);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(method(server.requests()[0]), "GET");
}

TEST(EndpointProbeTest, GetReadsOnlyTheHead) {
  // The body never ends; the probe must not wait for it.
  LocalHttpServer slow([](const std::string&) {
    RawReply r{{"HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", "more", "more"}, 5};
    return r;
  });
  auto o = fast();
  o.timeout = 60;
  const auto start = std::chrono::steady_clock::now();
  const auto attempt = EndpointProber::request(slow.url(), "GET", o);
  EXPECT_EQ(attempt.status, 200);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
}

TEST(EndpointProbeTest, RedirectsAreFollowedFiveTimes) {
  LocalHttpServer server([](const std::string& head) {
    const auto path = head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1);
    const int n = std::stoi(path.substr(path.rfind('/') + 1));
    if (path.starts_with("/end/")) return RawReply{{LocalHttpServer::reply(204, "No Content")}};
    // Relative and absolute locations alike.
    const std::string next = n % 2 ? "/hop/" + std::to_string(n + 1) : "../hop/" + std::to_string(n + 1);
    return RawReply{{LocalHttpServer::reply(302, "Found", "Location: " + (n == 2 ? "/end/9" : next) + "\r\n")}};
  });
  // Two hops then the end: followed to the final answer.
  auto attempt = EndpointProber::request(server.url("/hop/0"), "HEAD", fast());
  EXPECT_EQ(attempt.status, 204);
  EXPECT_EQ(server.requests().size(), 4u);

  LocalHttpServer loop(
      [](const std::string&) { return RawReply{{LocalHttpServer::reply(301, "Moved", "Location: /again\r\n")}}; });
  const auto check = EndpointProber::check(loop.url("/start"), false, true, fast());
  EXPECT_EQ(check.result.status, 301);  // the sixth redirect is the answer, and it counts as up
  EXPECT_TRUE(check.result.isUp());
  EXPECT_EQ(loop.requests().size(), 6u);
}

TEST(EndpointProbeTest, RedirectToPlainHttpElsewhereIsRefused) {
  LocalHttpServer server([](const std::string&) {
    return RawReply{{LocalHttpServer::reply(302, "Found", "Location: http://example.com/login\r\n")}};
  });
  const auto check = EndpointProber::check(server.url(), false, true, fast());
  EXPECT_EQ(check.result.failure, F::plainHTTP);
  EXPECT_EQ(check.result.status, std::nullopt);
  EXPECT_EQ(server.requests().size(), 1u);  // not retried, and nothing left the machine
  EXPECT_EQ(EndpointProber::request("http://example.com/", "HEAD", fast()).failure, F::plainHTTP);
}

TEST(EndpointProbeTest, NoCredentialsAreSent) {
  LocalHttpServer server([](const std::string&) {
    return RawReply{{LocalHttpServer::reply(401, "Unauthorized",
                                            "WWW-Authenticate: Basic realm=\"x\"\r\n"
                                            "Set-Cookie: session=1\r\n")}};
  });
  const auto check = EndpointProber::check(server.url(), false, true, fast());
  EXPECT_EQ(check.result.status, 401);
  EXPECT_TRUE(check.result.isUp());
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.find("Authorization"), std::string::npos);
    EXPECT_EQ(r.find("Cookie"), std::string::npos);
  }
}

TEST(EndpointProbeTest, PassingFailuresAreRetriedOnce) {
  // The server hangs up without a word: a lost connection, worth one retry.
  LocalHttpServer server([](const std::string&) { return RawReply{}; });
  auto check = EndpointProber::check(server.url(), false, true, fast());
  EXPECT_EQ(check.result.failure, F::lost);
  EXPECT_EQ(server.requests().size(), 2u);
  check = EndpointProber::check(server.url(), false, false, fast());
  EXPECT_EQ(server.requests().size(), 3u);

  const std::string closed = "http://127.0.0.1:" + std::to_string(freePort()) + "/";
  EXPECT_EQ(EndpointProber::check(closed, false, true, fast()).result.failure, F::refused);
  auto offline = fast();
  offline.online = [] { return false; };
  EXPECT_EQ(EndpointProber::check(closed, false, false, offline).result.failure, F::offline);
}

TEST(EndpointProbeTest, LoopbackProbesBypassAConfiguredProxy) {
  LocalHttpServer server([](const std::string& head) { return byMethod(head, 200, 200); });
  const std::string proxy = "http://127.0.0.1:" + std::to_string(freePort());
  ::setenv("http_proxy", proxy.c_str(), 1);
  const auto attempt = EndpointProber::request(server.url(), "HEAD", fast());
  ::unsetenv("http_proxy");
  EXPECT_EQ(attempt.status, 200);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(EndpointProbeTest, TimeoutIsNotRetried) {
  LocalHttpServer server([](const std::string&) { return RawReply{{}, 0, true}; });
  auto o = fast();
  o.timeout = 0.3;
  const auto check = EndpointProber::check(server.url(), false, true, o);
  EXPECT_EQ(check.result.failure, F::timedOut);
  // A loaded server may record the request after the probe gave up on it; a retry would have come
  // before the check returned.
  for (int i = 0; i < 600 && server.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(EndpointProbeTest, UntrustedCertificateIsInsecure) {
  const auto openssl = test::findProgram("openssl");
  QUORVALE_REQUIRE(openssl, "openssl");
  test::TempDir dir;
  test::ChildProcess make({openssl->string(), "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                           "-nodes", "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(),
                           "-days", "1", "-subj", "/CN=127.0.0.1"});
  ASSERT_EQ(make.wait(20), 0);
  const int port = freePort();
  test::ChildProcess server({openssl->string(), "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                             (dir / "cert.pem").string(), "-key", (dir / "key.pem").string(), "-www", "-quiet"});
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  EndpointProber::Attempt attempt;
  for (int i = 0; i < 600; ++i) {  // up to half a minute for a loaded machine to start it
    attempt = EndpointProber::request(url, "HEAD", fast());
    if (attempt.failure != F::refused) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(attempt.failure, F::insecure);
  EXPECT_FALSE(isWorthRetry(F::insecure));
}

TEST(EndpointProbeTest, TransferErrorsMapToFailures) {
  const std::pair<CURLcode, F> cases[] = {
      {CURLE_OPERATION_TIMEDOUT, F::timedOut},       {CURLE_COULDNT_RESOLVE_HOST, F::noHost},
      {CURLE_COULDNT_CONNECT, F::refused},           {CURLE_RECV_ERROR, F::lost},
      {CURLE_PEER_FAILED_VERIFICATION, F::insecure}, {CURLE_SSL_CONNECT_ERROR, F::insecure},
      {CURLE_WEIRD_SERVER_REPLY, F::badResponse},    {CURLE_ABORTED_BY_CALLBACK, F::other},
  };
  for (const auto& [code, failure] : cases) EXPECT_EQ(failureFromTransferError(code), failure) << code;
  std::vector<F> worth;
  for (int i = 0; i <= static_cast<int>(F::other); ++i)
    if (isWorthRetry(static_cast<F>(i))) worth.push_back(static_cast<F>(i));
  EXPECT_EQ(worth, (std::vector<F>{F::noHost, F::refused, F::lost, F::other}));
}

EndpointCheckResult up(TimePoint date, double latency = 0.1) { return {date, 200, latency, std::nullopt}; }
EndpointCheckResult down(TimePoint date) { return {date, 503, 0.2, std::nullopt}; }
EndpointCheckResult offlineAt(TimePoint date) { return {date, std::nullopt, std::nullopt, F::offline}; }

TEST(EndpointHealthTest, StreaksHistoryAndOffline) {
  EndpointHealth h;
  h.record(up(0), 180);
  EXPECT_EQ(h.since, 0);
  h.record(up(100), 180);
  EXPECT_EQ(h.since, 0);  // 100 s apart: the streak goes on
  h.record(up(300), 180);
  EXPECT_EQ(h.since, 300);  // 200 s apart: a new streak
  h.record(down(310), 180);
  EXPECT_EQ(h.since, 310);
  h.record(offlineAt(320), 180);
  EXPECT_TRUE(h.offline);
  EXPECT_EQ(h.verdict, down(310));
  EXPECT_EQ(h.since, 310);
  EXPECT_EQ(verdictOf(h), EndpointVerdict::unknown);
  h.record(up(330, 0.5), 180);
  EXPECT_FALSE(h.offline);
  EXPECT_EQ(verdictOf(h), EndpointVerdict::up);
  EXPECT_EQ(h.latencies, (std::vector<std::optional<double>>{0.1, 0.1, 0.1, std::nullopt, std::nullopt, 0.5}));

  for (int i = 0; i < 25; ++i) h.record(up(400 + i, i), 180);
  ASSERT_EQ(h.latencies.size(), EndpointHealth::historyLimit);
  EXPECT_EQ(h.latencies.front(), 5);
  EXPECT_EQ(h.latencies.back(), 24);

  // Once the history is all absent samples, more offline results change nothing.
  for (int i = 0; i < 20; ++i) h.record(offlineAt(500), 180);
  const auto before = h;
  h.record(offlineAt(600), 180);
  EXPECT_EQ(h, before);
}

TEST(EndpointHealthTest, Verdicts) {
  struct Case {
    std::optional<EndpointHealth> health;
    EndpointVerdict verdict;
  };
  EndpointHealth offlineUp{up(1), 1, true, {}};
  const Case cases[] = {
      {std::nullopt, EndpointVerdict::checking},
      {EndpointHealth{}, EndpointVerdict::checking},
      {offlineUp, EndpointVerdict::unknown},
      {EndpointHealth{EndpointCheckResult{1, std::nullopt, std::nullopt, F::refused}, 1, false, {}},
       EndpointVerdict::down},
      {EndpointHealth{EndpointCheckResult{1, 403, 0.1, std::nullopt}, 1, false, {}}, EndpointVerdict::up},
      {EndpointHealth{EndpointCheckResult{1, 399, 0.1, std::nullopt}, 1, false, {}}, EndpointVerdict::up},
      {EndpointHealth{EndpointCheckResult{1, 404, 0.1, std::nullopt}, 1, false, {}}, EndpointVerdict::down},
      {EndpointHealth{EndpointCheckResult{1, 199, 0.1, std::nullopt}, 1, false, {}}, EndpointVerdict::down},
  };
  for (const auto& c : cases) EXPECT_EQ(verdictOf(c.health), c.verdict);
  EXPECT_EQ(label(EndpointVerdict::unknown), "Not known");
  EXPECT_EQ(label(F::refused), "Can\u2019t connect");
}

}  // namespace
}  // namespace quorvale
