#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "QuorvaleKit/localdev/LocalServers.h"
#include "tests/support/FileTestSupport.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

// A socket this test opens; closed when the object goes.
class Socket {
 public:
  Socket(int family, int type) : fd_(::socket(family, type, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

  // Binds to the loopback address on a port the kernel picks and returns the port, 0 on failure.
  int bindLoopback(bool ipv6, bool listen) {
    if (ipv6) {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 0;
    }
    if (listen && ::listen(fd_, 4) != 0) return 0;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    return ipv6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }

 private:
  int fd_;
};

const LocalListener* findPid(const std::vector<LocalListener>& all, int pid) {
  for (const auto& l : all)
    if (l.pid == pid) return &l;
  return nullptr;
}

TEST(LocalListenersTest, KernelAddressesBecomeEndpoints) {
  struct Case {
    std::string address;
    bool ipv6;
    std::optional<std::string> endpoint;
  };
  // The kernel prints each address word as the native integer of its bytes in memory.
  const auto word = [](std::initializer_list<unsigned char> bytes) {
    std::uint32_t v = 0;
    std::memcpy(&v, std::data(bytes), 4);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return std::string(text);
  };
  const std::string loop4 = word({127, 0, 0, 1});
  const std::string lan4 = word({192, 168, 1, 20});
  const std::string zero = "00000000";
  const std::string loop6 = zero + zero + zero + word({0, 0, 0, 1});
  const std::string linkLocal6 = word({0xfe, 0x80, 0, 0}) + zero + zero + word({0, 0, 0, 5});
  const std::vector<Case> cases = {
      {loop4 + ":1F90", false, "127.0.0.1:8080"},
      {lan4 + ":0BB8", false, "192.168.1.20:3000"},
      {zero + ":0050", false, "*:80"},
      {loop6 + ":1F90", true, "[::1]:8080"},
      {zero + zero + zero + zero + ":0BB8", true, "*:3000"},
      {linkLocal6 + ":0BB8", true, "[fe80::5]:3000"},
      {loop4 + ":1F90", true, std::nullopt},  // too short for IPv6
      {"XYZ00000:0050", false, std::nullopt},
      {loop4, false, std::nullopt},
      {loop4 + ":1FFFF", false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalListeners::endpoint(c.address, c.ipv6), c.endpoint) << c.address;
}

TEST(LocalListenersTest, FindsTheTestsOwnListeningSocketsAndNothingElseOfThem) {
  // Descriptors enough to push the listeners past the first few hundred.
  std::vector<std::unique_ptr<Socket>> filler;
  for (int i = 0; i < 300; ++i) filler.push_back(std::make_unique<Socket>(AF_INET, SOCK_DGRAM));
  Socket tcp4(AF_INET, SOCK_STREAM), tcp6(AF_INET6, SOCK_STREAM), udp(AF_INET, SOCK_DGRAM), idle(AF_INET, SOCK_STREAM);
  const int port4 = tcp4.bindLoopback(false, true);
  const int port6 = tcp6.bindLoopback(true, true);
  const int udpPort = udp.bindLoopback(false, false);
  const int idlePort = idle.bindLoopback(false, false);  // bound, never listening
  ASSERT_GT(port4, 0);
  ASSERT_GT(udpPort, 0);
  ASSERT_GT(idlePort, 0);
  ASSERT_GT(tcp4.fd(), 256);
  // A connected pair: neither end listens.
  Socket client(AF_INET, SOCK_STREAM);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(static_cast<std::uint16_t>(port4));
  ASSERT_EQ(::connect(client.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to), 0);

  LocalListeners::Counts counts;
  const auto all = LocalListeners::all(counts);
  const auto* me = findPid(all, ::getpid());
  ASSERT_NE(me, nullptr);
  std::vector<std::string> expected = {"127.0.0.1:" + std::to_string(port4)};
  if (port6 > 0) expected.push_back("[::1]:" + std::to_string(port6));  // hosts without IPv6 skip this one
  EXPECT_EQ(me->endpoints, expected);
  EXPECT_EQ(me->command, LocalListeners::processName(::getpid()));
  EXPECT_GE(counts.processes, 1);
  EXPECT_GE(counts.descriptors, 300);
  EXPECT_GE(counts.sockets, 305);
  EXPECT_GE(counts.endpoints, static_cast<long>(expected.size()));
  const auto ids = LocalListeners::userProcessIDs();
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
  EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), ::getpid()));

  // The merge makes it a server shown as localhost, described from the live process.
  const auto servers = LocalServerScan::scanSockets();
  const auto mine = std::find_if(servers.begin(), servers.end(),
                                 [&](const LocalServer& s) { return s.pid == ::getpid() && s.port == port4; });
  ASSERT_NE(mine, servers.end());
  EXPECT_EQ(mine->host, "localhost");
  EXPECT_EQ(mine->path, fs::read_symlink("/proc/self/exe").string());
}

// A pretend /proc and a project of the user's: whatever stands where a file should be is never waited
// on, and files grown past their caps are not read.
TEST(LocalListenersTest, ProcessAndProjectFilesAreNeverWaitedOnNorReadBeyondTheirCaps) {
  test::TempDir dir;
  const fs::path proc = dir.path() / "proc", home = dir.path() / "home";
  fs::create_directories(proc / "40" / "fd");
  fs::create_directories(proc / "net");
  fs::create_symlink("socket:[222]", proc / "40" / "fd" / "0");
  std::ofstream(proc / "40" / "comm") << "web\n";
  fs::create_directories(home / "shop");
  const LocalListeners::Source source{proc.string(), static_cast<unsigned>(::getuid())};
  const std::string statLine = "40 (web) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 424242 20 21\n";
  test::expectOutsideFilesRefused({
      {"the socket table", proc / "net" / "tcp",
       [&] {
         LocalListeners::Counts counts;
         return !LocalListeners::all(counts, source).empty();
       },
       "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
       "   1: 00000000:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 222 1\n"},
      {"a process's name", proc / "40" / "comm", [&] { return LocalListeners::processName(40, source) == "web"; },
       "web\n", 64},
      {"a process's start", proc / "40" / "stat",
       [&] { return LocalServerInspector::processStartTime(40, proc.string()).has_value(); }, statLine, 4096},
      {"a project's package", home / "shop" / "package.json",
       [&] { return LocalServerInspector::projectFor((home / "shop").string(), home.string()) == "web-shop"; },
       R"({"name": "web-shop"})", LocalServerInspector::kLargestPackageFile, ' '},
  });
}

TEST(LocalListenersTest, LsofFindsTheSameSocket) {
  const auto lsof = LocalServerScan::locateLsof();
  QUORVALE_REQUIRE(lsof, "lsof");
  Socket tcp4(AF_INET, SOCK_STREAM);
  const int port = tcp4.bindLoopback(false, true);
  ASSERT_GT(port, 0);
  const auto servers = LocalServerScan::scan();
  ASSERT_TRUE(servers);
  const auto mine = std::find_if(servers->begin(), servers->end(),
                                 [&](const LocalServer& s) { return s.pid == ::getpid() && s.port == port; });
  ASSERT_NE(mine, servers->end());
  EXPECT_EQ(mine->host, "localhost");
  EXPECT_EQ(mine->name, LocalListeners::processName(::getpid()));

  // Without lsof on the search path there is no list at all, not an empty one.
  test::TempDir empty;
  EXPECT_EQ(LocalServerScan::scan(empty.path().string()), std::nullopt);
}

TEST(LocalListenersTest, PretendProcessTableCountsAndDropsNamelessProcesses) {
  test::TempDir dir;
  const fs::path proc = dir.path();
  fs::create_directories(proc / "net");
  std::ofstream(proc / "net" / "tcp")
      << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      << "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 111 1\n"
      << "   1: 00000000:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 222 1\n"
      << "   2: 0100007F:1F91 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 333 1\n";
  std::ofstream(proc / "net" / "tcp6")
      << "  sl  local_address                         remote_address                        st tx rx tr tm retr uid "
         "timeout inode\n"
      << "   0: 00000000000000000000000000000000:0BB8 00000000000000000000000000000000:0000 0A 0:0 0:0 0 1000 0 444\n";
  const auto process = [&](int pid, const std::string& name, std::vector<std::string> targets) {
    fs::create_directories(proc / std::to_string(pid) / "fd");
    std::ofstream(proc / std::to_string(pid) / "comm") << name;
    for (std::size_t i = 0; i < targets.size(); ++i)
      fs::create_symlink(targets[i], proc / std::to_string(pid) / "fd" / std::to_string(i));
  };
  process(40, "web\n", {"/dev/null", "socket:[222]", "socket:[444]", "socket:[333]"});
  process(7, "", {"socket:[111]"});             // listening but nameless: dropped, still counted
  process(12, "idle\n", {"pipe:[5]", "/tmp"});  // nothing listening
  fs::create_directories(proc / "self");
  fs::create_directories(proc / "sys");

  LocalListeners::Source source{proc.string(), static_cast<unsigned>(::getuid())};
  LocalListeners::Counts counts;
  const auto all = LocalListeners::all(counts, source);
  EXPECT_EQ(all, (std::vector<LocalListener>{{40, "web", {"*:3000", "*:3000"}}}));
  EXPECT_EQ(counts.processes, 3);
  EXPECT_EQ(counts.descriptors, 7);
  EXPECT_EQ(counts.sockets, 4);
  EXPECT_EQ(counts.endpoints, 3);
  EXPECT_EQ(LocalListeners::userProcessIDs(source), (std::vector<int>{7, 12, 40}));
  // Another user's processes are not listed.
  LocalListeners::Source other{proc.string(), static_cast<unsigned>(::getuid()) + 1};
  EXPECT_TRUE(LocalListeners::userProcessIDs(other).empty());
  // The IPv4 and IPv6 wildcard of one port merge into one localhost entry.
  const auto servers = LocalServerScan::merge(all, {});
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].host, "localhost");
  EXPECT_EQ(servers[0].port, 3000);
}

TEST(LocalListenersTest, LiveInspectorReadsThisProcess) {
  const auto path = LocalServerInspector::processPath(::getpid());
  EXPECT_EQ(path, fs::read_symlink("/proc/self/exe").string());
  const auto arguments = LocalServerInspector::processArguments(::getpid());
  ASSERT_FALSE(arguments.empty());
  EXPECT_NE(arguments[0].find("LocalListenersTest"), std::string::npos);
  EXPECT_EQ(LocalServerInspector::processPath(0), std::nullopt);
  EXPECT_TRUE(LocalServerInspector::processArguments(-1).empty());

  test::TempDir dir;
  fs::create_directories(dir / "api" / "src");
  std::ofstream(dir / "api" / "package.json") << R"({"name":"billing-api"})";
  const auto cwd = fs::current_path();
  fs::current_path(dir / "api" / "src");
  const auto project = LocalServerInspector::projectOfProcess(::getpid());
  fs::current_path(cwd);
  EXPECT_EQ(project, "billing-api");
}

}  // namespace
}  // namespace quorvale
