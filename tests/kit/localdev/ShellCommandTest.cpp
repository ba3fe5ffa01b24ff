#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "QuorvaleKit/localdev/ShellCommand.h"
#include "tests/support/TestSupport.h"

namespace quorvale {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Outcome = ShellCommandResult::Outcome;

const std::string kId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

bool waitFor(const std::function<bool()>& condition, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string home() { return std::getenv("HOME") ? std::getenv("HOME") : "/"; }

TEST(ShellCommandTest, DecodesLenientlyAndEncodesEveryKey) {
  auto decoded = ShellCommand::fromJson(nlohmann::json{{"id", kId}, {"name", nullptr}, {"unknown", 5}});
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->id.string(), kId);
  EXPECT_EQ(decoded->name, "");
  EXPECT_EQ(decoded->symbol, "terminal");
  EXPECT_EQ(decoded->command, "");
  EXPECT_EQ(decoded->folder, "~");
  EXPECT_FALSE(decoded->runsInTerminal);
  EXPECT_FALSE(decoded->asksFirst);
  EXPECT_EQ(decoded->timeLimit, 600);
  const auto encoded = decoded->toJson();
  EXPECT_EQ(encoded.size(), 8u);
  EXPECT_EQ(ShellCommand::fromJson(encoded), decoded);

  for (double limit : {0.0, -5.0, 2.5}) {
    const auto c = ShellCommand::fromJson(nlohmann::json{{"id", kId}, {"timeLimit", limit}});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->timeLimit, limit);
    EXPECT_EQ(c->toJson()["timeLimit"], limit);
  }
  EXPECT_FALSE(ShellCommand::fromJson(nlohmann::json{{"id", kId.substr(0, 8)}}));
}

TEST(ShellCommandTest, RejectsMissingIdsAndWrongTypes) {
  for (const auto& bad :
       {nlohmann::json{{"name", "x"}}, nlohmann::json{{"id", nullptr}}, nlohmann::json{{"id", "not-a-uuid"}},
        nlohmann::json{{"id", kId}, {"name", 3}}, nlohmann::json{{"id", kId}, {"timeLimit", "60"}},
        nlohmann::json{{"id", kId}, {"asksFirst", "yes"}}, nlohmann::json::array()}) {
    EXPECT_FALSE(ShellCommand::fromJson(bad)) << bad.dump();
  }
}

TEST(ShellCommandTest, DerivedNamesCommandsAndFolders) {
  ShellCommand c;
  c.name = " \n\t ";
  EXPECT_EQ(c.displayName(), "Untitled");
  c.name = "  Deploy  ";
  EXPECT_EQ(c.displayName(), "Deploy");
  c.command = "  \t\n ";
  EXPECT_FALSE(c.hasCommand());
  c.command = "\n ls";
  EXPECT_TRUE(c.hasCommand());

  struct Case {
    std::string folder, path;
  };
  const std::string cwd = fs::current_path().string();
  const std::string root = ::getpwuid(0) ? std::string(::getpwuid(0)->pw_dir) : std::string("/root");
  for (const auto& k :
       {Case{"   ", home()}, Case{"", home()}, Case{"~", home()}, Case{"~/src/app", home() + "/src/app"},
        Case{" /srv/www/ ", "/srv/www"}, Case{"rel/dir", cwd + "/rel/dir"}, Case{"~root/x", root + "/x"},
        Case{"~no-such-user-here/x", cwd + "/~no-such-user-here/x"}}) {
    c.folder = k.folder;
    EXPECT_EQ(c.folderPath(), k.path) << "[" << k.folder << "]";
  }
}

TEST(ShellCommandResultTest, LastLineDurationAndJson) {
  const auto r = ShellCommandResult::make(Outcome::failed, std::nullopt, 100, 99, "build\nok\n\n", false);
  EXPECT_EQ(r.lastLine, "ok");
  EXPECT_EQ(r.duration(), 0);
  const auto encoded = r.toJson();
  EXPECT_FALSE(encoded.contains("exitCode"));
  EXPECT_EQ(ShellCommandResult::fromJson(encoded), r);
  const auto withCode = ShellCommandResult::make(Outcome::timedOut, 143, 10, 12.5, "x", true, "given");
  EXPECT_EQ(withCode.lastLine, "given");
  EXPECT_EQ(withCode.toJson()["exitCode"], 143);
  EXPECT_EQ(withCode.toJson()["outcome"], "timedOut");
  EXPECT_EQ(ShellCommandResult::fromJson(withCode.toJson()), withCode);

  auto missing = encoded;
  missing.erase("lastLine");
  EXPECT_FALSE(ShellCommandResult::fromJson(missing));
  auto unknown = encoded;
  unknown["outcome"] = "exploded";
  EXPECT_FALSE(ShellCommandResult::fromJson(unknown));
  auto wrongType = encoded;
  wrongType["outputTrimmed"] = "no";
  EXPECT_FALSE(ShellCommandResult::fromJson(wrongType));
  for (Outcome o : {Outcome::succeeded, Outcome::failed, Outcome::stopped, Outcome::timedOut, Outcome::couldNotStart,
                    Outcome::openedInTerminal})
    EXPECT_EQ(outcomeFromRaw(rawValue(o)), o);
}

TEST(ShellCommandResultTest, DurationTexts) {
  struct Case {
    double seconds;
    std::string text;
  };
  for (const auto& c :
       {Case{0.4, "0.4s"}, Case{9.8, "9.8s"}, Case{0.25, "0.2s"}, Case{0.35, "0.4s"}, Case{-3, "0.0s"}, Case{42, "42s"},
        Case{75, "1m 15s"}, Case{7380, "2h 3m"}, Case{3605, "1h"}, Case{3660.7, "1h 1m"}, Case{10, "10s"}}) {
    const auto r = ShellCommandResult::make(Outcome::succeeded, 0, 1000, 1000 + c.seconds, "", false);
    EXPECT_EQ(r.durationText("en_US"), c.text) << c.seconds;
  }
  const auto german = ShellCommandResult::make(Outcome::succeeded, 0, 0, 2.5, "", false);
  EXPECT_EQ(german.durationText("de_DE").substr(0, 3), "2,5");
}

TEST(ShellCommandOutputTest, CleansControlSequences) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"50%\r100%\n", "100%\n"},
      {"abc\r", "abc"},
      {"abc\r\n", "abc\n"},
      {"ab\bc", "ac"},
      {"x\n\by", "x\ny"},
      {"\x1b[1;31mred\x1b[0m", "red"},
      {"\x1b]0;title\x07"
       "done",
       "done"},
      {"\x1b]0;title\x1b\\done", "done"},
      {"\x1b("
       "Bok",
       "Bok"},
      {"abc\x1b]8;;x", "abc"},
      {"abc\x1b[12", "abc"},
      {"\x1b(Bok", "Bok"},
      {"a\x7f"
       "b\x07"
       "c",
       "abc"},
      {"a\tb", "a\tb"},
      {"a\r\x1b[Kb", "b"},
      {"\x1b[12\nabc", "bc"},
      {"end\x1b", "end"},
      {"caf\xC3\xA9\r\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xC2\x9B"
       "kept",
       "\xC2\x9B"
       "kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellCommandOutput::clean(c.in), c.out) << c.in;
}

TEST(ShellCommandOutputTest, LastLines) {
  EXPECT_EQ(ShellCommandOutput::lastLine("one\ntwo\n\n \t \n", 160), "two");
  EXPECT_EQ(ShellCommandOutput::lastLine("", 160), "");
  EXPECT_EQ(ShellCommandOutput::lastLine("\n\n", 160), "");
  EXPECT_EQ(ShellCommandOutput::lastLine("a\xE2\x80\xA8  b  ", 160), "b");
  const std::string exact(160, 'x');
  EXPECT_EQ(ShellCommandOutput::lastLine(exact, 160), exact);
  EXPECT_EQ(ShellCommandOutput::lastLine(exact + "y", 160), std::string(159, 'x') + "…");
  // Characters as people see them: an accented letter made of two scalars counts once.
  const std::string accented = "e\xCC\x81";
  std::string line;
  for (int i = 0; i < 5; ++i) line += accented;
  EXPECT_EQ(ShellCommandOutput::lastLine(line, 5), line);
  EXPECT_EQ(ShellCommandOutput::lastLine(line, 3), accented + accented + "…");
}

TEST(ShellCommandOutputTest, TailKeepsWholeLines) {
  auto t = ShellCommandOutput::tail(std::string(100, 'a'), ShellCommandOutput::outputLimit);
  EXPECT_EQ(t.bytes.size(), 100u);
  EXPECT_FALSE(t.cut);
  // 300,000 bytes of 100-byte lines: the kept part starts at a line.
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
  t = ShellCommandOutput::tail(lines, ShellCommandOutput::outputLimit);
  EXPECT_TRUE(t.cut);
  EXPECT_LE(t.bytes.size(), ShellCommandOutput::outputLimit);
  EXPECT_EQ(t.bytes.size() % 100, 0u);
  EXPECT_EQ(lines.substr(lines.size() - t.bytes.size()), t.bytes);
  // No line feed among the first 4,096 kept bytes: all of the limit is kept.
  std::string blob(300'000, 'z');
  blob[300'000 - 262'144 + 5000] = '\n';
  t = ShellCommandOutput::tail(blob, ShellCommandOutput::outputLimit);
  EXPECT_EQ(t.bytes.size(), ShellCommandOutput::outputLimit);
  EXPECT_TRUE(t.cut);
  EXPECT_EQ(ShellCommandOutput::tail("abc\ndef", 0).bytes, "");
}

TEST(ShellCommandLinkTest, KeysAndLookups) {
  const auto key = ShellCommandLink::makeKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->size(), 43u);
  EXPECT_TRUE(ShellCommandLink::isValidKey(*key));
  EXPECT_EQ(key->find_first_of("+/="), std::string::npos);
  EXPECT_NE(ShellCommandLink::makeKey(), key);

  ShellCommand a, b;
  a.id = *Uuid::parse(kId);
  b.id = Uuid::random();
  const std::vector<ShellCommand> commands{b, a};
  const auto params = ShellCommandLink::parameters(a.id, *key);
  EXPECT_EQ(params.at("id"), kId);
  EXPECT_EQ(params.size(), 2u);
  EXPECT_EQ(ShellCommandLink::command(params, *key, commands), a);

  auto lower = params;
  for (char& ch : lower["id"]) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(ShellCommandLink::command(lower, *key, commands), a);
  auto shortKey = params;
  shortKey["key"] = key->substr(0, 42);
  EXPECT_EQ(ShellCommandLink::command(shortKey, *key, commands), std::nullopt);
  auto unknownId = params;
  unknownId["id"] = Uuid::random().string();
  EXPECT_EQ(ShellCommandLink::command(unknownId, *key, commands), std::nullopt);
  auto noKey = params;
  noKey.erase("key");
  EXPECT_EQ(ShellCommandLink::command(noKey, *key, commands), std::nullopt);
  // A stored key that is not a valid key matches no link, even a link carrying that same key.
  for (const std::string& stored : {key->substr(0, 42), key->substr(0, 42) + "=", std::string()}) {
    auto same = params;
    same["key"] = stored;
    EXPECT_EQ(ShellCommandLink::command(same, stored, commands), std::nullopt) << stored;
  }
  EXPECT_FALSE(ShellCommandLink::isValidKey(std::string(42, 'a') + " "));
  EXPECT_FALSE(ShellCommandLink::isValidKey(std::string(42, 'a') + "\xC3\xA9"));
  EXPECT_TRUE(ShellCommandLink::isValidKey(std::string(50, '-')));

  EXPECT_TRUE(ShellCommandLink::keysMatch("", ""));
  EXPECT_TRUE(ShellCommandLink::keysMatch("abc", "abc"));
  EXPECT_FALSE(ShellCommandLink::keysMatch("abc", "abd"));
  EXPECT_FALSE(ShellCommandLink::keysMatch("abc", "abc\0"s));
  EXPECT_FALSE(ShellCommandLink::keysMatch("", "a"));
}

ShellCommand named(const std::string& name, const std::string& folder, const std::string& command) {
  ShellCommand c;
  c.id = Uuid::random();
  c.name = name;
  c.folder = folder;
  c.command = command;
  return c;
}

TEST(ShellCommandTerminalTest, ScriptText) {
  EXPECT_EQ(ShellCommandTerminal::scriptText(named("  Deploy  ", "/srv/app", "make deploy")),
            "#!/bin/zsh -il\n# Deploy, from Quorvale Widgets\ncd -- '/srv/app' || exit 1\nmake deploy\n");
  EXPECT_EQ(ShellCommandTerminal::scriptText(named("", "", "ls")),
            "#!/bin/zsh -il\n# Untitled, from Quorvale Widgets\ncd -- '" + home() + "' || exit 1\nls\n");
  EXPECT_EQ(
      ShellCommandTerminal::scriptText(named("two\nwords\rhere", "~/src", "  a\n  b")),
      "#!/bin/zsh -il\n# two words here, from Quorvale Widgets\ncd -- '" + home() + "/src' || exit 1\n  a\n  b\n");
  EXPECT_EQ(ShellCommandTerminal::scriptText(named("q", "/x/it's here", "ls")),
            "#!/bin/zsh -il\n# q, from Quorvale Widgets\ncd -- '/x/it'\\''s here' || exit 1\nls\n");
  EXPECT_EQ(ShellCommandTerminal::quoted("a'b''c"), "'a'\\''b'\\'''\\''c'");
}

// A stand-in terminal launcher that records its arguments and runs the script it is given.
struct TerminalRig {
  test::TempDir dir;
  test::ManualMainLoop loop;
  fs::path record = dir / "record.txt";
  fs::path runtime = dir / "runtime";

  TerminalRig() {
    fs::create_directories(dir / "bin");
    fs::create_directories(runtime);
    std::ofstream(dir / "bin" / "x-terminal-emulator")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\nexec \"$2\"\n";
    ::chmod((dir / "bin" / "x-terminal-emulator").c_str(), 0755);
  }
  ShellCommandTerminal::Environment environment(bool withTerminal = true, bool withRuntime = true) {
    auto e = ShellCommandTerminal::Environment::current();
    e.searchPath = withTerminal ? (dir / "bin").string() : (dir / "nothing").string();
    e.runtimeDir = withRuntime ? std::optional(runtime.string()) : std::nullopt;
    return e;
  }
  std::vector<fs::path> scripts() const {
    std::vector<fs::path> out;
    const auto folder = runtime / "Quorvale Commands";
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path());
    return out;
  }
};

TEST(ShellCommandTerminalTest, HandsAScriptToTheTerminalThatRunsTheCommandInItsFolder) {
  QUORVALE_REQUIRE(fs::exists("/bin/zsh"), "zsh at /bin/zsh");
  TerminalRig rig;
  ShellCommandTerminal terminal(rig.loop, rig.environment());
  const fs::path folder = rig.dir / "it's here";
  fs::create_directories(folder);
  // The command is the user's own shell text; the folder is data and must survive its quote.
  const auto command = named("Where", folder.string(), "pwd > result.txt; echo \"$0\" >> result.txt");
  ASSERT_TRUE(terminal.open(command));

  const auto scripts = rig.scripts();
  ASSERT_EQ(scripts.size(), 1u);
  const auto script = scripts.front();
  EXPECT_EQ(script.extension(), ".command");
  EXPECT_TRUE(Uuid::parse(script.stem().string()));
  struct stat info {};
  ASSERT_EQ(::stat(script.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((rig.runtime / "Quorvale Commands").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ASSERT_TRUE(waitFor([&] { return fs::exists(folder / "result.txt"); }, 10));
  ASSERT_TRUE(waitFor([&] { return fs::file_size(folder / "result.txt") > folder.string().size() + 1; }, 5));
  std::ifstream result(folder / "result.txt");
  std::string where;
  std::getline(result, where);
  EXPECT_EQ(where, folder.string());
  std::ifstream recorded(rig.record);
  std::string first, second;
  std::getline(recorded, first);
  std::getline(recorded, second);
  EXPECT_EQ(first, "-e");
  EXPECT_EQ(second, "./" + script.filename().string());  // from the script's own folder: no blank in it

  // A second hand-off writes a second script; each goes two minutes after its own request.
  rig.loop.advance(60);
  ASSERT_TRUE(terminal.open(named("Again", folder.string(), "true")));
  EXPECT_EQ(rig.scripts().size(), 2u);
  rig.loop.advance(60);
  EXPECT_EQ(rig.scripts().size(), 1u);
  EXPECT_FALSE(fs::exists(script));
  rig.loop.advance(60);
  EXPECT_TRUE(rig.scripts().empty());
}

TEST(ShellCommandTerminalTest, RefusesWithoutATerminalOrARuntimeFolder) {
  TerminalRig rig;
  ShellCommandTerminal noTerminal(rig.loop, rig.environment(false, true));
  EXPECT_FALSE(noTerminal.open(named("x", "/", "true")));
  EXPECT_FALSE(fs::exists(rig.runtime / "Quorvale Commands"));  // nothing written, not even the folder
  ShellCommandTerminal noRuntime(rig.loop, rig.environment(true, false));
  EXPECT_FALSE(noRuntime.open(named("x", "/", "true")));
  EXPECT_EQ(noRuntime.commandsFolder(), std::nullopt);

  // A folder that is not a real directory of ours is never used.
  fs::create_directories(rig.dir / "elsewhere");
  fs::create_directory_symlink(rig.dir / "elsewhere", rig.runtime / "Quorvale Commands");
  ShellCommandTerminal terminal(rig.loop, rig.environment());
  EXPECT_FALSE(terminal.open(named("x", "/", "true")));
  EXPECT_TRUE(fs::is_empty(rig.dir / "elsewhere"));
  fs::remove(rig.runtime / "Quorvale Commands");

  // A folder left open to others is closed again before use.
  fs::create_directories(rig.runtime / "Quorvale Commands");
  ::chmod((rig.runtime / "Quorvale Commands").c_str(), 0777);
  auto quiet = rig.environment();
  quiet.launch = [](const std::string&, const std::string&) { return true; };
  ShellCommandTerminal closing(rig.loop, quiet);
  EXPECT_TRUE(closing.open(named("x", "/", "true")));
  struct stat info {};
  ASSERT_EQ(::stat((rig.runtime / "Quorvale Commands").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  closing.removeAll();
  EXPECT_FALSE(fs::exists(rig.runtime / "Quorvale Commands"));
  closing.removeAll();    // a missing folder is fine
  rig.loop.advance(200);  // the pending removal finds nothing and says nothing
}

}  // namespace
}  // namespace quorvale
