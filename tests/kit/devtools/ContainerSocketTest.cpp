#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "QuorvaleKit/devtools/ContainerSocket.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using O = ContainerSocketScan::Outcome;
using test::LocalHttpServer;
using test::RawReply;

const std::string kOneContainer =
    R"json([{"Id":"0123456789abcdef0123","Names":["/web"],"Image":"nginx","State":"running","Status":"Up 2 minutes"}])json";

class ContainerSocketTest : public ::testing::Test {
 protected:
  EngineHost emptyHost() {
    EngineHost h;
    h.home = (dir / "home").string();
    h.environment["PATH"] = (dir / "bin").string();
    h.environment["XDG_DATA_DIRS"] = (dir / "share").string();
    h.toolDirectories = {};
    return h;
  }
  ContainerSocketScan scanWith(RawReply reply, double timeout = 2.0) {
    const auto path = (dir / "engine.sock").string();
    std::filesystem::remove(path);
    LocalHttpServer server(path, [reply](const std::string&) { return reply; });
    EXPECT_TRUE(server.ok());
    auto result = ContainerSocket::scan(path, timeout, emptyHost());
    const auto requests = server.requests();
    if (!requests.empty()) {
      EXPECT_EQ(requests.front().rfind("GET /containers/json HTTP/1.1\r\n", 0), 0u);
    }
    return result;
  }
  test::TempDir dir;
};

TEST_F(ContainerSocketTest, AnswersAndTheirFraming) {
  const std::string head200 = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  struct Case {
    std::string name;
    RawReply reply;
    O outcome;
    std::size_t count;
  };
  const Case cases[] = {
      {"http/1.0 empty list", {{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n[]"}}, O::running, 0},
      {"content length", {{LocalHttpServer::reply(200, "OK", "", kOneContainer)}}, O::running, 1},
      {"server error with json", {{LocalHttpServer::reply(500, "Oops", "", R"({"message":"x"})")}}, O::noAnswer, 0},
      {"until close", {{head200 + "\r\n", kOneContainer.substr(0, 20), kOneContainer.substr(20)}, 0.02}, O::running, 1},
      {"not json", {{LocalHttpServer::reply(200, "OK", "", "hello")}}, O::noAnswer, 0},
      {"not a list", {{LocalHttpServer::reply(200, "OK", "", "{}")}}, O::noAnswer, 0},
      {"short body", {{head200 + "Content-Length: 50\r\n\r\n[]"}}, O::noAnswer, 0},
      {"closed without answer", {{}}, O::noAnswer, 0},
      {"http/2 status line", {{"HTTP/2 200\r\nContent-Length: 2\r\n\r\n[]"}}, O::noAnswer, 0},
  };
  for (const auto& c : cases) {
    const auto result = scanWith(c.reply);
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_EQ(result.containers.size(), c.count) << c.name;
  }
}

TEST_F(ContainerSocketTest, ChunkedAnswersAreJoined) {
  // Upper-case sizes, an extension after ";" and the body split across several chunks and writes.
  const std::string a = kOneContainer.substr(0, 26), b = kOneContainer.substr(26);
  auto hex = [](std::size_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%zX", n);
    return std::string(buf);
  };
  RawReply good{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", hex(a.size()) + ";name=x\r\n" + a + "\r\n",
                 hex(b.size()) + "\r\n" + b + "\r\n0\r\n\r\n"},
                0.02};
  const auto result = scanWith(good);
  ASSERT_EQ(result.outcome, O::running);
  ASSERT_EQ(result.containers.size(), 1u);
  EXPECT_EQ(result.containers[0].name, "web");
  RawReply broken{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                   hex(a.size()) + "\r\n" + a + "XX" + hex(b.size()) + "\r\n" + b + "\r\n0\r\n\r\n"}};
  EXPECT_EQ(scanWith(broken).outcome, O::noAnswer);
}

TEST_F(ContainerSocketTest, SilentEngineRunsIntoTheLimit) {
  EXPECT_EQ(scanWith(RawReply{{}, 0, true}, 0.3).outcome, O::noAnswer);
  EXPECT_EQ(scanWith(RawReply{{}, 0, true}, 0).outcome, O::noAnswer);
}

TEST_F(ContainerSocketTest, OversizedAnswerIsRefused) {
  std::string big = "[" + std::string(ContainerSocket::kMaxAnswer, ' ') + "]";
  EXPECT_EQ(scanWith(RawReply{{LocalHttpServer::reply(200, "OK", "", big)}}, 10).outcome, O::noAnswer);
}

TEST_F(ContainerSocketTest, NothingThereOrNothingListening) {
  const auto host = emptyHost();
  EXPECT_EQ(ContainerSocket::scan(std::nullopt, 1, host).outcome, O::notInstalled);
  EXPECT_EQ(ContainerSocket::scan((dir / "missing.sock").string(), 1, host).outcome, O::notInstalled);

  std::ofstream(dir / "plain") << "x";
  EXPECT_EQ(ContainerSocket::scan((dir / "plain").string(), 1, host).outcome, O::stopped);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", (dir / "stale.sock").c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  EXPECT_EQ(ContainerSocket::scan((dir / "stale.sock").string(), 1, host).outcome, O::stopped);
  ::close(fd);

  // An installed engine application makes a missing socket a stopped engine.
  std::filesystem::create_directories(dir / "share/applications");
  std::ofstream(dir / "share/applications/docker-desktop.desktop") << "[Desktop Entry]\n";
  EXPECT_TRUE(ContainerSocket::isEngineInstalled(host));
  EXPECT_EQ(ContainerSocket::scan(std::nullopt, 1, host).outcome, O::stopped);
}

TEST(ContainerSocketJsonTest, ContainersFromTheEngineList) {
  const std::string json = R"json([
    {"Id":"bbbbbbbbbbbbbbbbbb","Names":[],"Image":"redis","State":"Exited","Status":"Exited (0) 1 hour ago"},
    {"Id":"","Names":["/dropped"]},
    {"Names":["/dropped-too"]},
    7,
    {"Id":"aaaa","Names":["/web","/alias"],"Image":"nginx","Status":"Up 1 minute (Paused)",
     "Labels":{"com.docker.compose.project":"shop"},
     "Ports":[{"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
              {"IP":"::","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},
              {"IP":"[::1]","PrivatePort":81,"PublicPort":81,"Type":"TCP"},
              {"IP":"192.168.1.5","PrivatePort":1,"PublicPort":5,"Type":"tcp"},
              {"IP":"0.0.0.0","PrivatePort":53,"PublicPort":53,"Type":"udp"},
              {"IP":"0.0.0.0","PrivatePort":9,"PublicPort":0,"Type":"tcp"},
              {"IP":"0.0.0.0","PrivatePort":7,"PublicPort":7}]},
    {"Id":"cccc","Names":["/job"],"State":"running","Labels":{"com.docker.compose.project":""}}
  ])json";
  const auto list = ContainerSocket::containers(json);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1], (EngineContainer{"aaaa",
                                      "web",
                                      "nginx",
                                      EngineContainer::State::paused,
                                      "Up 1 minute (Paused)",
                                      {{"192.168.1.5", 5}, {"localhost", 81}, {"localhost", 8080}},
                                      "shop"}));
  EXPECT_EQ(list[0].name, "job");
  EXPECT_EQ(list[0].project, std::nullopt);
  EXPECT_EQ(list[2].name, "bbbbbbbbbbbb");
  EXPECT_EQ(list[2].state, EngineContainer::State::exited);
  EXPECT_TRUE(ContainerSocket::containers("{}").empty());
  EXPECT_EQ(ContainerSocket::parseContainers("nope"), std::nullopt);
  EXPECT_EQ(ContainerSocket::parseContainers("[]"), std::vector<EngineContainer>{});
}

}  // namespace
}  // namespace quorvale
