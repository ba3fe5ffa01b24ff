#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "QuorvaleKit/localdev/LocalServers.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

struct Facts {
  std::optional<std::string> path;
  std::vector<std::string> arguments;
  std::optional<std::string> project;
  std::optional<std::uint64_t> started;
};

// An inspector over facts the test supplies, counting how often each lookup is asked.
struct PretendInspector {
  std::map<int, Facts> facts;
  std::map<int, int> pathAsks, argumentAsks, projectAsks, startAsks;
  LocalServerInspector inspector() {
    return {[this](int pid) {
              ++pathAsks[pid];
              return facts[pid].path;
            },
            [this](int pid) {
              ++argumentAsks[pid];
              return facts[pid].arguments;
            },
            [this](int pid) {
              ++projectAsks[pid];
              return facts[pid].project;
            },
            [this](int pid) {
              ++startAsks[pid];
              return facts[pid].started;
            }};
  }
};

LocalListener listener(int pid, std::string command, std::vector<std::string> endpoints) {
  return {pid, std::move(command), std::move(endpoints)};
}

TEST(LocalServerScanTest, ParsesLsofFieldOutput) {
  struct Case {
    std::string name, output;
    std::vector<LocalListener> expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"pids only", "p1\np2\n", {}},
      {"two endpoints",
       "p42\ncnode\nf20\nn*:3000\nf21\nn[::1]:3000\n",
       {listener(42, "node", {"*:3000", "[::1]:3000"})}},
      {"n before c is dropped", "p7\nn*:80\ncruby\nn127.0.0.1:4000\n", {listener(7, "ruby", {"127.0.0.1:4000"})}},
      {"unreadable pid", "pabc\ncx\nn*:5000\n", {listener(0, "x", {"*:5000"})}},
      {"overflowing pid", "p99999999999\ncx\n", {listener(0, "x", {})}},
      {"later c replaces", "p+5\nca\ncb\n", {listener(5, "b", {})}},
      {"other line breaks",
       "p1\r\ncone\rn*:1\vp2\fctwo\xC2\x85n*:2\xE2\x80\xA8p3\xE2\x80\xA9"
       "cthree",
       {listener(1, "one", {"*:1"}), listener(2, "two", {"*:2"}), listener(3, "three", {})}},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalServerScan::parseLsof(c.output), c.expected) << c.name;
}

TEST(LocalServerScanTest, OneEntryPerProcessAndPortWithLocalHostsWinning) {
  struct Case {
    std::vector<std::string> endpoints;
    std::string host;
  };
  for (const auto& c :
       {Case{{"*:3000", "[::1]:3000"}, "localhost"}, Case{{"192.168.1.5:3000", "*:3000"}, "localhost"},
        Case{{"*:3000", "192.168.1.5:3000"}, "localhost"}, Case{{"192.168.1.5:3000", "10.0.0.2:3000"}, "10.0.0.2"},
        Case{{"[fe80::1]:3000"}, "[fe80::1]"}, Case{{"0.0.0.0:3000"}, "localhost"}}) {
    PretendInspector pretend;
    const auto servers = LocalServerScan::merge({listener(10, "node", c.endpoints)}, pretend.inspector());
    ASSERT_EQ(servers.size(), 1u) << c.endpoints.front();
    EXPECT_EQ(servers[0].host, c.host);
    EXPECT_EQ(servers[0].id(), "10:3000");
    EXPECT_EQ(pretend.argumentAsks[10], 1);  // asked once per listener
    EXPECT_EQ(pretend.projectAsks[10], 1);
    EXPECT_EQ(pretend.startAsks[10], 1);
  }
}

TEST(LocalServerScanTest, DropsPortsAndProcessesThatAreNotDevelopmentServers) {
  PretendInspector pretend;
  pretend.facts[2].path = "/usr/sbin/sshd-like";
  pretend.facts[3].path = "/Applications/Docker.app/Contents/MacOS/x";
  pretend.facts[5].arguments = {"node", "--inspect", "server.js"};
  pretend.facts[6].path = "/usr/lib/systemd/systemd-resolved";
  const auto servers = LocalServerScan::merge(
      {
          listener(0, "zero", {"*:5000"}),
          listener(-3, "negative", {"*:5001"}),
          listener(1, "launchd", {"*:5002"}),
          listener(4, "Launchd", {"*:5003"}),  // exact names only
          listener(2, "whatever", {"*:5004"}),
          listener(3, "helper", {"*:5005"}),
          listener(8, "OrbStack Helper", {"*:5006"}),
          listener(9, "orbstack", {"*:5007"}),
          listener(5, "node", {"*:9229", "*:3000"}),
          listener(6, "resolver", {"*:5353"}),
          listener(7, "low", {"*:80", "*:1023", "*:1024", "*:", "nohost", "*:12x", "*:+1025"}),
          listener(11, "empty", {}),
      },
      pretend.inspector());
  std::vector<std::string> ids;
  for (const auto& s : servers) ids.push_back(s.id());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"4:5003", "5:3000", "7:1024", "7:1025", "9:5007"}));
  // Facts a filtered listener never reaches are never asked.
  EXPECT_EQ(pretend.argumentAsks[2], 0);
  EXPECT_EQ(pretend.projectAsks[3], 0);
  EXPECT_EQ(pretend.pathAsks[0], 0);
}

TEST(LocalServerScanTest, EntriesCarryTheInspectorsFactsAndSortRuntimesFirst) {
  PretendInspector pretend;
  pretend.facts[1] = {"/home/me/.nvm/bin/node", {"node", "/srv/app/server.js"}, "shop", 1234};
  pretend.facts[2] = {std::nullopt, {"postgres", "-D", "/var/lib/pg"}, std::nullopt, std::nullopt};
  pretend.facts[3] = {std::nullopt, {"myapp"}, std::nullopt, 1};
  pretend.facts[4] = {std::nullopt, {"node"}, std::nullopt, 99};
  const auto servers =
      LocalServerScan::merge({listener(3, "myapp", {"*:2000"}), listener(2, "postgres", {"127.0.0.1:1500"}),
                              listener(1, "node", {"*:8000"}), listener(4, "node", {"*:8000", "*:7000"})},
                             pretend.inspector());
  std::vector<std::string> order;
  for (const auto& s : servers) order.push_back(s.id());
  EXPECT_EQ(order, (std::vector<std::string>{"4:7000", "1:8000", "4:8000", "3:2000", "2:1500"}));
  const auto& node = servers[1];
  EXPECT_EQ(node.path, "/home/me/.nvm/bin/node");
  EXPECT_EQ(node.project, "shop");
  EXPECT_EQ(node.script, "server.js");
  EXPECT_FALSE(node.isService);
  EXPECT_EQ(node.displayName(), "shop");
  EXPECT_EQ(node.started, 1234u);
  EXPECT_EQ(servers[0].started, 99u);
  EXPECT_EQ(servers[2].started, 99u);
  const auto& pg = servers.back();
  EXPECT_EQ(pg.started, std::nullopt);
  EXPECT_TRUE(pg.isService);
  EXPECT_EQ(pg.displayName(), "PostgreSQL");
  EXPECT_EQ(servers[3].displayName(), "myapp");
}

TEST(LocalServerScanTest, DerivedValuesOfAServer) {
  LocalServer s{1,  "n", 3000,  "localhost", "/Applications/Outer.app/Contents/Inner.app/Contents/MacOS/n",
                {}, {},  false, {}};
  EXPECT_EQ(s.address(), "localhost:3000");
  EXPECT_EQ(s.url(), "http://localhost:3000");
  EXPECT_EQ(s.appBundlePath(), "/Applications/Outer.app");
  s.path = "/usr/local/bin/n";
  EXPECT_EQ(s.appBundlePath(), std::nullopt);
  s.path.reset();
  EXPECT_EQ(s.appBundlePath(), std::nullopt);
  s.host = "[::1]";
  EXPECT_EQ(s.url(), "http://[::1]:3000");
  s.host = "?";
  EXPECT_EQ(s.url(), std::nullopt);
}

TEST(LocalServerInspectorTest, DebuggerPorts) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<int> debuggerPorts;  // among 3000, 9222, 9229, 9230, 9300
  };
  const std::vector<Case> cases = {
      {{"node", "--inspect", "server.js"}, {9229}},
      {{"node", "--inspect=9300"}, {9300}},
      {{"node", "--inspect-brk=0.0.0.0:9230"}, {9230}},
      {{"node", "--inspect-port=host:"}, {9229}},
      {{"node", "--inspect=localhost:abc"}, {9229}},
      {{"chrome", "--remote-debugging-port=9222"}, {3000, 9222, 9229, 9230, 9300}},
      {{"node", "--inspector", "--debug=9230"}, {}},
      {{"--inspect"}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<int> found;
    for (int port : {3000, 9222, 9229, 9230, 9300})
      if (LocalServerInspector::isDebuggerPort(port, c.arguments)) found.push_back(port);
    EXPECT_EQ(found, c.debuggerPorts) << (c.arguments.size() > 1 ? c.arguments[1] : "-");
  }
}

TEST(LocalServerInspectorTest, ScriptNames) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> script;
  };
  const std::vector<Case> cases = {
      {{"node", "/srv/app/server.js"}, "server.js"},
      {{"node", "/opt/homebrew/bin/npm", "run", "dev"}, "npm run"},
      {{"python3", "-m", "http.server"}, "http.server"},
      {{"node"}, std::nullopt},
      {{"node", "--watch", "-r"}, std::nullopt},
      {{"node", std::string(41, 'a')}, std::nullopt},
      {{"node", std::string(40, 'a')}, std::string(40, 'a')},
      {{"node", "npx", std::string(31, 'b')}, "npx"},
      {{"node", "pnpm", std::string(30, 'b')}, "pnpm " + std::string(30, 'b')},
      {{"node", "/srv/app/"}, "app"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalServerInspector::script(c.arguments), c.script);
}

TEST(LocalServerInspectorTest, ServicesAndContainerEngines) {
  EXPECT_TRUE(LocalServerInspector::isService("Postgres", {}));
  EXPECT_EQ(LocalServerInspector::serviceName("Postgres"), "PostgreSQL");
  EXPECT_TRUE(LocalServerInspector::isService("java", {"java", "-cp", "x", "org.apache.KAFKA.Main"}));
  EXPECT_EQ(LocalServerInspector::serviceName("java"), "java");
  EXPECT_TRUE(LocalServerInspector::isService("redis-server", {}));
  EXPECT_EQ(LocalServerInspector::serviceName("redis-server"), "Redis");
  EXPECT_TRUE(LocalServerInspector::isService("rabbitmq-server", {}));
  EXPECT_EQ(LocalServerInspector::serviceName("rabbitmq-server"), "rabbitmq-server");
  EXPECT_FALSE(LocalServerInspector::isService("node", {"node", "app.js"}));

  EXPECT_TRUE(LocalServerInspector::isContainerEngine("/Applications/Docker.app/Contents/x", "x"));
  EXPECT_TRUE(LocalServerInspector::isContainerEngine(std::nullopt, "OrbStack Helper"));
  EXPECT_FALSE(LocalServerInspector::isContainerEngine(std::nullopt, "orbstack helper"));
  EXPECT_TRUE(LocalServerInspector::isContainerEngine("/opt/colima/bin/x", "x"));
  EXPECT_FALSE(LocalServerInspector::isContainerEngine("/usr/bin/node", "node"));
}

TEST(LocalServerInspectorTest, ProjectWalksUpToSixFoldersBelowHome) {
  test::TempDir dir;
  const fs::path home = dir / "home";
  const auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  };
  write(home / "shop" / "package.json", R"({"name": "web-shop"})");
  fs::create_directories(home / "shop" / "a" / "b");
  write(home / "nameless" / "package.json", R"({"name": ""})");
  write(home / "broken" / "package.json", "{not json");
  fs::create_directories(home / "rusty" / ".git");
  fs::create_directories(home / "rusty" / "src");
  write(home / "deep" / "Cargo.toml", "");
  fs::create_directories(home / "deep" / "1" / "2" / "3" / "4" / "5" / "6");
  fs::create_directories(home / "loose" / "x");
  const std::string h = home.string();

  struct Case {
    fs::path folder;
    std::optional<std::string> project;
  };
  const std::vector<Case> cases = {
      {home, std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {home / "shop" / "a" / "b", "web-shop"},
      {home / "nameless", "nameless"},
      {home / "broken", "broken"},
      {home / "rusty" / "src", "rusty"},
      {home / "deep" / "1" / "2" / "3" / "4" / "5", "deep"},     // five levels up: found
      {home / "deep" / "1" / "2" / "3" / "4" / "5" / "6", "6"},  // six levels up: not found
      {home / "loose" / "x", "x"},                               // the walk stops at home
  };
  for (const auto& c : cases) EXPECT_EQ(LocalServerInspector::projectFor(c.folder.string(), h), c.project) << c.folder;
}

}  // namespace
}  // namespace quorvale
