#pragma once
// Saved shell commands and the results of their runs as plain values, the rules that turn raw process
// output into what a widget shows, the key that authorises outside run and stop requests, and the
// hand-off of a command to a terminal window.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Uuid.h"

namespace quorvale {

struct ShellCommand {
  static constexpr std::string_view defaultSymbol = "terminal";
  static constexpr double defaultTimeLimit = 600;

  Uuid id;
  std::string name;
  std::string symbol = std::string(defaultSymbol);
  std::string command;
  std::string folder = "~";
  bool runsInTerminal = false;
  bool asksFirst = false;
  double timeLimit = defaultTimeLimit;  // seconds; stored as given, the runner applies its own floor

  // Lenient: "id" is required, every other key may be missing or null; a wrong type fails.
  static std::expected<ShellCommand, std::string> fromJson(const nlohmann::json& json);
  nlohmann::json toJson() const;

  bool hasCommand() const;
  std::string displayName() const;
  // The working folder: trimmed, "~" when empty, a leading tilde expanded, made absolute, no trailing slash.
  std::string folderPath() const;
  bool operator==(const ShellCommand&) const = default;
};

struct ShellCommandResult {
  enum class Outcome { succeeded, failed, stopped, timedOut, couldNotStart, openedInTerminal };

  Outcome outcome = Outcome::failed;
  std::optional<std::int32_t> exitCode;
  TimePoint started = 0;
  TimePoint ended = 0;
  std::string output;
  bool outputTrimmed = false;
  std::string lastLine;

  // Without a last line it is taken from the output (at most 160 characters).
  static ShellCommandResult make(Outcome outcome, std::optional<std::int32_t> exitCode, TimePoint started,
                                 TimePoint ended, std::string output, bool outputTrimmed,
                                 std::optional<std::string> lastLine = std::nullopt);

  // Strict: every key but "exitCode" must be present with the right type.
  static std::expected<ShellCommandResult, std::string> fromJson(const nlohmann::json& json);
  // Dates as seconds since 2001-01-01.
  nlohmann::json toJson() const;

  double duration() const;
  // `locale` is an ICU locale name; empty uses the default locale.
  std::string durationText(const std::string& locale = {}) const;
  bool operator==(const ShellCommandResult&) const = default;
};

std::string_view rawValue(ShellCommandResult::Outcome outcome);
std::optional<ShellCommandResult::Outcome> outcomeFromRaw(std::string_view raw);

namespace ShellCommandOutput {
inline constexpr std::size_t outputLimit = 262'144;

// Terminal control sequences removed, carriage returns and backspaces applied.
std::string clean(std::string_view text);
// The last line that is not blank, at most `limit` (>= 1) characters, cut with "…".
std::string lastLine(std::string_view text, std::size_t limit);
struct Tail {
  std::string bytes;
  bool cut = false;
};
// At most the last `limit` bytes, starting after a line feed found within the first 4,096 kept bytes.
Tail tail(std::string_view data, std::size_t limit);
}  // namespace ShellCommandOutput

namespace ShellCommandLink {
inline constexpr std::string_view run = "run";
inline constexpr std::string_view stop = "stop";
inline constexpr std::string_view idParameter = "id";
inline constexpr std::string_view keyParameter = "key";

// 43 URL-safe Base64 characters from 32 secure random bytes; none when the random source fails.
std::optional<std::string> makeKey();
bool isValidKey(std::string_view key);
std::map<std::string, std::string> parameters(const Uuid& id, const std::string& key);
std::optional<ShellCommand> command(const std::map<std::string, std::string>& parameters, const std::string& storedKey,
                                    const std::vector<ShellCommand>& commands);
// Takes time that depends only on the longer length.
bool keysMatch(std::string_view a, std::string_view b);
}  // namespace ShellCommandLink

// Hands a command to a terminal window as a generated script in a private folder of the user's
// runtime directory, removed two minutes later.
class ShellCommandTerminal {
 public:
  struct Environment {
    std::optional<std::string> runtimeDir;  // $XDG_RUNTIME_DIR; without it nothing is written
    std::string searchPath;                 // where the terminal launcher is looked for
    // Starts the terminal with the script; false when it could not be started.
    std::function<bool(const std::string& terminal, const std::string& script)> launch;
    static Environment current();
  };

  static constexpr std::string_view folderName = "Quorvale Commands";
  static constexpr std::string_view terminalName = "x-terminal-emulator";
  static constexpr Duration removalDelay = 120;

  ShellCommandTerminal(MainLoop& loop, Environment environment);
  ~ShellCommandTerminal();
  ShellCommandTerminal(const ShellCommandTerminal&) = delete;
  ShellCommandTerminal& operator=(const ShellCommandTerminal&) = delete;

  // True when the terminal was asked to run a new script for the command.
  bool open(const ShellCommand& command);
  static std::string scriptText(const ShellCommand& command);
  static std::string quoted(std::string_view text);
  std::optional<std::string> commandsFolder() const;
  static void removeScript(const std::string& path);
  void removeAll();

 private:
  MainLoop& loop_;
  Environment environment_;
  std::vector<std::shared_ptr<TimerToken>> removals_;
};

}  // namespace quorvale
