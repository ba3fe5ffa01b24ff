#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>

#include "QuorvaleKit/devtools/Containers.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

using State = EngineContainer::State;

EngineContainer container(std::string name, State state, std::string id = "abc") {
  return EngineContainer{std::move(id), std::move(name), "img", state, "", {}, std::nullopt};
}

// A socket in the test's folder that accepts connections (or, unlistened, refuses them).
class UnixListener {
 public:
  UnixListener(const std::string& path, bool listen) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof(a.sun_path), "%s", path.c_str());
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && (!listen || ::listen(fd_, 8) == 0);
  }
  ~UnixListener() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

std::string writeScript(const std::filesystem::path& path, const std::string& body) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
  return path.string();
}

TEST(ContainerRecordsTest, ShortImage) {
  const std::pair<std::string, std::string> cases[] = {
      {"nginx@sha256:0123456789abcdef", "nginx"},
      {"sha256:0123456789abcdef0123", "0123456789ab"},
      {"sha256:01234", "01234"},
      {"repo/app:12345678901234", "app:12345678901234"},
      {"repo/app:123456789012345", "app"},
      {"app:latest", "app"},
      {"app:Latest", "app:Latest"},
      {"///", "///"},
      {"", ""},
      {"registry.example:5000/team/app", "app"},
      {"registry.example:5000/team/app:1.2", "app:1.2"},
      {"ghcr.io/org/tool:v1@sha256:ff", "tool:v1"},
  };
  for (const auto& [image, expected] : cases) {
    EngineContainer c = container("x", State::running);
    c.image = image;
    EXPECT_EQ(c.shortImage(), expected) << image;
  }
}

TEST(ContainerRecordsTest, FlagsFollowStateAndStatus) {
  struct Case {
    State state;
    std::string status;
    bool canStop, canStart, attention;
  };
  const Case cases[] = {
      {State::running, "Up 3 minutes", true, false, false},
      {State::running, "Up 3 minutes (UNHEALTHY)", true, false, true},
      {State::paused, "Up (Paused)", true, false, true},
      {State::restarting, "Restarting", true, false, true},
      {State::created, "Created", false, true, false},
      {State::exited, "Exited (1) (unhealthy)", false, true, false},
      {State::dead, "Dead", false, false, false},
      {State::removing, "", false, false, false},
      {State::unknown, "", false, false, false},
  };
  for (const auto& c : cases) {
    EngineContainer x = container("x", c.state);
    x.status = c.status;
    EXPECT_EQ(x.canStop(), c.canStop) << c.status;
    EXPECT_EQ(x.canStart(), c.canStart) << c.status;
    EXPECT_EQ(x.needsAttention(), c.attention) << c.status;
  }
}

TEST(ContainerRecordsTest, PortAddressesAndEquality) {
  EXPECT_EQ((ContainerPortMapping{"localhost", 8443}.url()), "https://localhost:8443");
  EXPECT_EQ((ContainerPortMapping{"localhost", 443}.url()), "https://localhost:443");
  EXPECT_EQ((ContainerPortMapping{"0.0.0.0", 8080}.url()), "http://0.0.0.0:8080");
  EXPECT_EQ((ContainerPortMapping{"bad host", 80}.url()), std::nullopt);
  EXPECT_EQ((ContainerPortMapping{"192.168.1.5", 8443}.text()), "192.168.1.5:8443");
  EngineContainer a = container("a", State::running), b = a;
  a.ports = {{"localhost", 1}, {"localhost", 2}};
  b.ports = {{"localhost", 2}, {"localhost", 1}};
  EXPECT_NE(a, b);
  for (auto action : {EngineContainerAction::start, EngineContainerAction::stop, EngineContainerAction::restart}) {
    EXPECT_EQ(actionFromText(actionText(action)), action);
    EXPECT_TRUE(std::string_view(actionBusyTitle(action)).ends_with("\u2026"));
  }
  EXPECT_EQ(actionFromText("Start"), std::nullopt);
  EXPECT_EQ(stateFromText("Running"), std::nullopt);
  EXPECT_EQ(stateFromText("paused"), State::paused);
}

TEST(ContainerListingTest, StateFromStatusText) {
  const std::pair<std::string, State> cases[] = {
      {"Up 2 hours (Paused)", State::paused},
      {"Up 5 minutes (healthy)", State::running},
      {"Removal In Progress", State::removing},
      {"Exited (137) 3 seconds ago", State::exited},
      {"up 3 minutes", State::unknown},
      {"Restarting (1) 2 seconds ago", State::restarting},
      {"Created", State::created},
      {"Dead", State::dead},
      {"", State::unknown},
  };
  for (const auto& [status, state] : cases) EXPECT_EQ(stateFromStatusText(status), state) << status;
}

TEST(ContainerListingTest, Ports) {
  using M = std::vector<ContainerPortMapping>;
  const std::pair<std::string, M> cases[] = {
      {"0.0.0.0:8080->80/tcp, :::8080->80/tcp", {{"localhost", 8080}}},
      {"0.0.0.0:5000-5010->5000-5010/tcp",
       {{"localhost", 5000},
        {"localhost", 5001},
        {"localhost", 5002},
        {"localhost", 5003},
        {"localhost", 5004},
        {"localhost", 5005},
        {"localhost", 5006},
        {"localhost", 5007}}},
      {"127.0.0.1:5432->5432/tcp, 0.0.0.0:53->53/udp, 6379/tcp", {{"localhost", 5432}}},
      {"192.168.1.5:8443->443/tcp", {{"192.168.1.5", 8443}}},
      {"[::1]:9000->9000/tcp", {{"localhost", 9000}}},
      {"0.0.0.0:9005-9000->9000/tcp", {{"localhost", 9005}}},
      {"0.0.0.0:+81->80", {{"localhost", 81}}},
      {"1.2.3.4:70->70/sctp, nohost->1, 0.0.0.0:x->1", {}},
      {"0.0.0.0:9223372036854775807->1/tcp", {}},
      {"", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ContainerPortMapping::parse(text), expected) << text;
}

TEST(ContainerListingTest, Labels) {
  const std::string key = "com.docker.compose.project";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"com.docker.compose.project=shop,com.docker.compose.service=web", "shop"},
      {"a=b,com.docker.compose.project=shop", "shop"},
      {"x.com.docker.compose.project=a", std::nullopt},
      {"x.com.docker.compose.project=a,com.docker.compose.project=real", "real"},
      {"com.docker.compose.project=,b=c", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [labels, expected] : cases) EXPECT_EQ(ContainerEngine::labelValue(key, labels), expected) << labels;
}

TEST(ContainerListingTest, ListingLines) {
  const std::string id64(64, 'a');
  const std::string text = "{\"ID\":\"" + id64 +
                           "\",\"Names\":\"web,alias\",\"Image\":\"nginx\",\"State\":\"Running\",\"Status\":\"Up 1s\","
                           "\"Ports\":\"0.0.0.0:80->80/tcp\",\"Labels\":\"com.docker.compose.project=shop\"}\r\n"
                           "\n"
                           "not json\n"
                           "{\"Names\":\"noid\"}\n"
                           "{\"ID\":\"\"}\n"
                           "[1,2]\n"
                           "{\"ID\":\"12345\",\"Names\":\",\",\"Status\":\"Up 2 hours (Paused)\"}\r"
                           "{\"ID\":\"fedcba\",\"State\":\"exited\",\"Status\":\"Up 2 hours\",\"Names\":7}\n";
  const auto list = ContainerEngine::parseListing(text);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0],
            (EngineContainer{"aaaaaaaaaaaa", "web", "nginx", State::running, "Up 1s", {{"localhost", 80}}, "shop"}));
  EXPECT_EQ(list[1], (EngineContainer{"12345", "12345", "", State::paused, "Up 2 hours (Paused)", {}, std::nullopt}));
  EXPECT_EQ(list[2].state, State::exited);
  EXPECT_EQ(list[2].name, "fedcba");
}

TEST(ContainerListingTest, FailureSummary) {
  struct Case {
    std::string message, shortText, fullText;
  };
  const std::string noReason = ContainerEngine::kFailureNoReason;
  const Case cases[] = {
      {"", noReason, noReason},
      {" \t\n\r\n", noReason, noReason},
      {"Error response from daemon: No such container: 4f2a", "No such container: 4f2a",
       "Error response from daemon: No such container: 4f2a"},
      {"  error: something broke  \n\n  second line\r\n", "Something broke", "error: something broke\nsecond line"},
      {"Error response from daemon: Cannot stop container web: tried to kill container, but did not receive an exit "
       "event",
       "Tried to kill container, but did not receive an exit event",
       "Error response from daemon: Cannot stop container web: tried to kill container, but did not receive an exit "
       "event"},
      {"a very long first line that goes on and on and on: short",
       "A very long first line that goes on and on and on: short",
       "a very long first line that goes on and on and on: short"},
      {"\u00e9chec total", "\u00c9chec total", "\u00e9chec total"},
  };
  for (const auto& c : cases) {
    const auto f = EngineContainerFailure::fromMessage(c.message);
    EXPECT_EQ(f.shortText, c.shortText) << c.message;
    EXPECT_EQ(f.fullText, c.fullText) << c.message;
  }
}

TEST(ContainerListingTest, Order) {
  std::vector<EngineContainer> list{container("db", State::exited),    container("web10", State::running),
                                    container("new", State::created),  container("web2", State::running),
                                    container("cache", State::paused), container("Web2", State::running, "second")};
  EngineContainer::sort(list);
  std::vector<std::string> names;
  for (const auto& c : list) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"cache", "web2", "Web2", "web10", "new", "db"}));
  EXPECT_EQ(list[2].id, "second");  // equal names keep their arrival order
}

class DiscoveryTest : public ::testing::Test {
 protected:
  EngineHost host() {
    EngineHost h;
    h.home = (dir / "home").string();
    h.systemSocket = (dir / "system.sock").string();
    h.environment["PATH"] = (dir / "bin").string();
    h.toolDirectories = {(dir / "fixed").string()};
    return h;
  }
  test::TempDir dir;
};

std::string hexSha256(const std::string& s) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(s.data(), s.size(), d, &n, EVP_sha256(), nullptr);
  std::string out;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    out += b;
  }
  return out;
}

TEST_F(DiscoveryTest, SocketPathFromHostContextOrLooking) {
  auto h = host();
  EXPECT_EQ(ContainerEngine::socketPath(h), (EngineSocket{h.systemSocket, false}));

  // A rootless engine's socket is found and the tool is told about it; the system socket wins when present.
  const auto runtime = dir / "run";
  std::filesystem::create_directories(runtime / "podman");
  h.environment["XDG_RUNTIME_DIR"] = runtime.string();
  UnixListener podman((runtime / "podman/podman.sock").string(), true);
  ASSERT_TRUE(podman.ok());
  EXPECT_EQ(ContainerEngine::socketPath(h), (EngineSocket{(runtime / "podman/podman.sock").string(), true}));
  UnixListener system(h.systemSocket, true);
  EXPECT_EQ(ContainerEngine::socketPath(h), (EngineSocket{h.systemSocket, false}));

  h.environment["DOCKER_HOST"] = "unix:///elsewhere.sock";
  EXPECT_EQ(ContainerEngine::socketPath(h), (EngineSocket{"/elsewhere.sock", false}));
  h.environment["DOCKER_HOST"] = "tcp://127.0.0.1:2375";
  EXPECT_EQ(ContainerEngine::socketPath(h), std::nullopt);
  h.environment["DOCKER_HOST"] = "UNIX:///x.sock";
  EXPECT_EQ(ContainerEngine::socketPath(h), std::nullopt);
  h.environment.erase("DOCKER_HOST");

  const auto config = dir / "home/.docker";
  std::filesystem::create_directories(config);
  std::ofstream(config / "config.json") << R"({"currentContext":"desk"})";
  EXPECT_EQ(ContainerEngine::socketPath(h), std::nullopt);  // named context without its meta file
  const auto meta = config / "contexts/meta" / hexSha256("desk");
  std::filesystem::create_directories(meta);
  std::ofstream(meta / "meta.json")
      << R"({"Endpoints":{"docker":{"Host":"unix:///home/u/.docker/desktop/docker.sock"}}})";
  EXPECT_EQ(ContainerEngine::socketPath(h), (EngineSocket{"/home/u/.docker/desktop/docker.sock", false}));
  std::ofstream(meta / "meta.json") << R"({"Endpoints":{"docker":{"Host":"tcp://1.2.3.4"}}})";
  EXPECT_EQ(ContainerEngine::socketPath(h), std::nullopt);

  h.environment["DOCKER_CONTEXT"] = "default";
  EXPECT_EQ(ContainerEngine::socketPath(h), (EngineSocket{h.systemSocket, false}));
  std::ofstream(config / "config.json") << "not json";
  h.environment.erase("DOCKER_CONTEXT");
  EXPECT_EQ(ContainerEngine::socketPath(h), (EngineSocket{h.systemSocket, false}));

  const auto other = dir / "cfg";
  std::filesystem::create_directories(other);
  std::ofstream(other / "config.json") << R"({"currentContext":5})";
  h.environment["DOCKER_CONFIG"] = other.string();
  EXPECT_EQ(ContainerEngine::socketPath(h), (EngineSocket{h.systemSocket, false}));
}

TEST_F(DiscoveryTest, SettingsFilesAreNeverWaitedOnNorReadBeyondTheirCap) {
  const auto h = host();
  const auto config = dir / "home/.docker";
  const auto meta = config / "contexts/meta" / hexSha256("desk");
  const EngineSocket desk{"/home/u/.docker/desktop/docker.sock", false};
  std::filesystem::create_directories(meta);
  std::ofstream(config / "config.json") << R"({"currentContext":"desk"})";
  std::ofstream(meta / "meta.json")
      << R"({"Endpoints":{"docker":{"Host":"unix:///home/u/.docker/desktop/docker.sock"}}})";
  test::expectOutsideFilesRefused({
      {"the tool's settings", config / "config.json", [&] { return ContainerEngine::socketPath(h) == desk; },
       R"({"currentContext":"desk"})", ContainerEngine::kLargestSettingsFile, ' '},
      {"a context's endpoints", meta / "meta.json", [&] { return ContainerEngine::socketPath(h) == desk; },
       R"({"Endpoints":{"docker":{"Host":"unix:///home/u/.docker/desktop/docker.sock"}}})",
       ContainerEngine::kLargestSettingsFile, ' '},
  });
}

TEST_F(DiscoveryTest, ToolPathAndKind) {
  auto h = host();
  h.home = (dir / "nohome").string();
  h.environment["PATH"] = (dir / "empty").string() + ":" + (dir / "bin").string();
  std::filesystem::create_directories(dir / "bin");
  std::ofstream(dir / "bin/docker") << "not executable";
  EXPECT_EQ(ContainerEngine::cliPath(h), std::nullopt);
  const auto fixed = writeScript(dir / "fixed/docker", "true\n");
  EXPECT_EQ(ContainerEngine::cliPath(h), fixed);
  const auto tool = writeScript(dir / "empty/docker", "true\n");
  EXPECT_EQ(ContainerEngine::cliPath(h), tool);

  std::filesystem::create_directories(dir / "opt/docker-desktop/bin");
  const auto desktop = writeScript(dir / "opt/docker-desktop/bin/docker", "true\n");
  std::filesystem::create_symlink(desktop, dir / "linked-docker");
  const std::string linked = (dir / "linked-docker").string();
  struct Case {
    std::string cli;
    std::optional<std::string> socket;
    ContainerEngineKind kind;
  };
  const Case cases[] = {
      {tool, std::nullopt, ContainerEngineKind::other},
      {linked, std::nullopt, ContainerEngineKind::dockerDesktop},
      {tool, "/home/u/.docker/desktop/docker.sock", ContainerEngineKind::dockerDesktop},
      {tool, "/home/u/.docker/run/docker.sock", ContainerEngineKind::dockerDesktop},
      {linked, "/home/u/.orbstack/run/docker.sock", ContainerEngineKind::orbStack},
      {tool, "/run/user/1000/podman/podman.sock", ContainerEngineKind::other},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainerEngine::engineKind(c.cli, c.socket), c.kind) << c.cli;
}

TEST_F(DiscoveryTest, ListeningProbe) {
  UnixListener listening((dir / "up.sock").string(), true);
  UnixListener stale((dir / "stale.sock").string(), false);
  ASSERT_TRUE(listening.ok() && stale.ok());
  std::ofstream(dir / "plain") << "x";
  EXPECT_TRUE(ContainerEngine::isListening((dir / "up.sock").string()));
  EXPECT_FALSE(ContainerEngine::isListening((dir / "stale.sock").string()));
  EXPECT_FALSE(ContainerEngine::isListening((dir / "missing.sock").string()));
  EXPECT_FALSE(ContainerEngine::isListening((dir / "plain").string()));
  EXPECT_FALSE(ContainerEngine::isListening((dir / "plain/under").string()));
  EXPECT_TRUE(ContainerEngine::isListening("/" + std::string(200, 'x')));  // cannot tell: let the tool decide
}

TEST_F(DiscoveryTest, ScanThroughTheTool) {
  auto h = host();
  EXPECT_EQ(ContainerEngine::scan(h), ContainerEngineScan::notInstalled());

  const auto log = dir / "args";
  const auto tool = writeScript(
      dir / "bin/docker", "printf '%s|' \"$@\" > \"" + log.string() +
                              "\"\n"
                              "printf '%s|%s|%s' \"$DOCKER_HOST\" \"$DOCKER_CLI_HINTS\" \"$DOCKER_CLI_HOOKS\" >> \"" +
                              log.string() +
                              "\"\n"
                              "[ -e \"" +
                              (dir / "fail").string() +
                              "\" ] && { echo 'Cannot connect' >&2; exit 1; }\n"
                              "echo '{\"ID\":\"bbb\",\"Names\":\"b\",\"State\":\"exited\"}'\n"
                              "echo '{\"ID\":\"aaa\",\"Names\":\"a\",\"State\":\"running\"}'\n");
  auto readLog = [&] {
    std::ifstream in(log);
    std::string s;
    std::getline(in, s);
    return s;
  };
  // Nothing listens on the system socket: stopped without running the tool.
  EXPECT_EQ(ContainerEngine::scan(h), ContainerEngineScan::stopped(tool, ContainerEngineKind::other));
  EXPECT_FALSE(std::filesystem::exists(log));

  UnixListener system(h.systemSocket, true);
  const auto scan = ContainerEngine::scan(h);
  ASSERT_EQ(scan.outcome, ContainerEngineScan::Outcome::running);
  ASSERT_EQ(scan.containers.size(), 2u);
  EXPECT_EQ(scan.containers[0].id, "bbb");  // the tool's order; sorting is the monitor's
  EXPECT_EQ(readLog(), "ps|--all|--size=false|--format|{{json .}}||false|false");

  h.environment["DOCKER_HOST"] = "tcp://127.0.0.1:1";  // no socket to probe: the tool decides
  EXPECT_EQ(ContainerEngine::scan(h).outcome, ContainerEngineScan::Outcome::running);
  std::ofstream(dir / "fail") << "";
  EXPECT_EQ(ContainerEngine::scan(h), ContainerEngineScan::stopped(tool, ContainerEngineKind::other));
}

TEST_F(DiscoveryTest, ScanPointsTheToolAtADiscoveredSocket) {
  auto h = host();
  const auto runtime = dir / "run";
  std::filesystem::create_directories(runtime);
  h.environment["XDG_RUNTIME_DIR"] = runtime.string();
  UnixListener rootless((runtime / "docker.sock").string(), true);
  const auto tool =
      writeScript(dir / "bin/docker", "echo \"{\\\"ID\\\":\\\"ab\\\",\\\"Names\\\":\\\"$DOCKER_HOST\\\"}\"\n");
  const auto scan = ContainerEngine::scan(h);
  ASSERT_EQ(scan.outcome, ContainerEngineScan::Outcome::running);
  ASSERT_EQ(scan.containers.size(), 1u);
  EXPECT_EQ(scan.containers[0].name, "unix://" + (runtime / "docker.sock").string());
  EXPECT_EQ(scan.socket, (runtime / "docker.sock").string());
}

TEST_F(DiscoveryTest, Actions) {
  const auto log = dir / "args";
  const auto tool = writeScript(dir / "bin/docker",
                                "printf '%s|' \"$@\" > \"" + log.string() +
                                    "\"\n"
                                    "[ \"$2\" = \"bad\" ] && { echo 'Error: No such container: bad' >&2; exit 1; }\n"
                                    "[ \"$2\" = \"0e\" ] && exit 1\n"
                                    "exit 0\n");
  EXPECT_EQ(ContainerEngine::perform(EngineContainerAction::stop, "ABCdef0", tool), std::nullopt);
  std::ifstream in(log);
  std::string args;
  std::getline(in, args);
  EXPECT_EQ(args, "stop|ABCdef0|");
  std::filesystem::remove(log);
  for (const std::string id : {"", "ab-cd", "ab cd", "--help", "0x1f", "abcdefg"}) {
    EXPECT_EQ(ContainerEngine::perform(EngineContainerAction::start, id, tool),
              ContainerEngine::kFailureUnknownContainer)
        << id;
  }
  EXPECT_FALSE(std::filesystem::exists(log));  // none of those reached the tool
  EXPECT_EQ(ContainerEngine::perform(EngineContainerAction::restart, "0e", tool), "");
  EXPECT_EQ(ContainerEngine::perform(EngineContainerAction::start, "bad", tool), "Error: No such container: bad\n");
  EXPECT_EQ(ContainerEngine::perform(EngineContainerAction::start, "00", (dir / "missing").string()),
            ContainerEngine::kFailureNotRun);
  EXPECT_EQ(ContainerEngine::actionTimeout(EngineContainerAction::start), 60);
  EXPECT_EQ(ContainerEngine::actionTimeout(EngineContainerAction::stop), 90);
  EXPECT_EQ(ContainerEngine::actionTimeout(EngineContainerAction::restart), 90);
}

}  // namespace
}  // namespace quorvale
