#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <map>
#include <string>

#include "QuorvaleKit/foundation/UserFolders.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;

UserFolders::Environment environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* key) -> const char* {
    auto it = values.find(key);
    return it == values.end() ? nullptr : it->second.c_str();
  };
}

// Where home() falls back to without a usable HOME.
fs::path accountHome() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/' ? fs::path(entry->pw_dir)
                                                                                 : fs::path("/");
}

TEST(UserFolders, AbsoluteValuesWinAndEmptyOrRelativeOnesAreIgnored) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path home, data, config;
  };
  const fs::path account = accountHome();
  const std::vector<Case> cases = {
      {"all set",
       {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/config"}},
       "/home/ada",
       "/data",
       "/config"},
      {"only home", {{"HOME", "/home/ada"}}, "/home/ada", "/home/ada/.local/share", "/home/ada/.config"},
      {"empty XDG values",
       {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}},
       "/home/ada",
       "/home/ada/.local/share",
       "/home/ada/.config"},
      {"relative XDG values",
       {{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "./config"}},
       "/home/ada",
       "/home/ada/.local/share",
       "/home/ada/.config"},
      {"no HOME", {}, account, account / ".local/share", account / ".config"},
      {"empty HOME", {{"HOME", ""}}, account, account / ".local/share", account / ".config"},
      {"relative HOME", {{"HOME", "home/ada"}}, account, account / ".local/share", account / ".config"},
      {"XDG values without HOME", {{"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}, account, "/d", "/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto env = environment(c.env);
    EXPECT_EQ(UserFolders::home(env), c.home);
    EXPECT_EQ(UserFolders::dataHome(env), c.data);
    EXPECT_EQ(UserFolders::configHome(env), c.config);
  }
}

}  // namespace
}  // namespace quorvale
