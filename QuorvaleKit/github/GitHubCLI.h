#pragma once
// What the GitHub readers share: the account state every reading carries, where the `gh` tool is found,
// the quiet environment and time limit it runs with, and how a run whose answer is unusable becomes a state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/system/DevTool.h"

namespace quorvale {

class GitHubAccountState {
 public:
  enum class Kind { failed, unknown, noCLI, signedOut, offline, ready };

  GitHubAccountState() = default;
  static GitHubAccountState failed(std::string message) { return {Kind::failed, std::move(message)}; }
  static GitHubAccountState unknown() { return {Kind::unknown, {}}; }
  static GitHubAccountState noCLI() { return {Kind::noCLI, {}}; }
  static GitHubAccountState signedOut() { return {Kind::signedOut, {}}; }
  static GitHubAccountState offline() { return {Kind::offline, {}}; }
  static GitHubAccountState ready() { return {Kind::ready, {}}; }

  Kind kind() const { return kind_; }
  // The sentence to show; empty unless the state is `failed`.
  const std::string& message() const { return message_; }
  bool is(Kind kind) const { return kind_ == kind; }
  bool operator==(const GitHubAccountState&) const = default;

 private:
  GitHubAccountState(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_ = Kind::unknown;
  std::string message_;
};

std::string_view toString(GitHubAccountState::Kind kind);

// How a monitor takes in a reading's state next to the state it shows.
struct GitHubStateChange {
  enum class Effect { keep, clear, update };
  bool publishState = false;
  Effect effect = Effect::keep;
  bool operator==(const GitHubStateChange&) const = default;
};
GitHubStateChange gitHubStateChange(const GitHubAccountState& shown, const GitHubAccountState& incoming);

class GitHubCLI {
 public:
  static constexpr double kTimeout = 20;
  static constexpr std::string_view kCouldNotStart = "GitHub CLI couldn\u2019t start";
  static constexpr std::string_view kNoReason = "GitHub CLI stopped without saying why";
  static constexpr std::size_t kMessageLimit = 140;
  static constexpr std::string_view kWebHost = "github.com";
  static constexpr std::string_view kWebRoot = "https://github.com/";

  // Where to look for `gh` and how long one request may run; readers take one so tests can point them
  // at a stand-in tool and a short limit.
  struct Setup {
    std::vector<std::string> candidates;
    double timeout = kTimeout;
    // The search path and home folder of this process.
    static Setup system();
  };

  // Every absolute folder of the search path, then the usual install places, each with "/gh"; repeats dropped.
  static std::vector<std::string> candidatePaths(const std::optional<std::string>& searchPath, const std::string& home);
  static std::vector<std::string> candidatePaths();
  static std::optional<std::string> locate(const Setup& setup = Setup::system());

  // No prompts, no update notices, no colour codes in what we parse.
  static DevTool::EnvironmentChanges environment();

  // A short line to show for a tool's error text: its first non-blank line, at most 140 characters.
  static std::string failureMessage(std::string_view errors);
  // The state for a run whose answer could not be used: offline, signedOut or failed.
  static GitHubAccountState classify(int status, std::string_view errors, bool timedOut);
  static GitHubAccountState classify(const DevTool::Run& run) { return classify(run.status, run.errors, run.timedOut); }

  // One request through `gh`: none when it could not be launched.
  static std::optional<DevTool::Run> run(const std::string& path, const std::vector<std::string>& arguments,
                                         const DevTool::Environment& environment, const Setup& setup);
};

}  // namespace quorvale
