#include "QuorvaleKit/github/GitHubCLI.h"

#include <pwd.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <set>

#include "QuorvaleKit/foundation/IcuText.h"
#include "QuorvaleKit/foundation/TextUnits.h"

namespace quorvale {

namespace {

// Failure words of the tool and its network stack that mean GitHub could not be reached.
constexpr std::array<std::string_view, 11> kNetworkPhrases{"error connecting to",
                                                           "check your internet connection",
                                                           "dial tcp",
                                                           "no such host",
                                                           "network is unreachable",
                                                           "connection refused",
                                                           "connection reset",
                                                           "i/o timeout",
                                                           "tls handshake timeout",
                                                           "timeout awaiting",
                                                           "context deadline exceeded"};

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// Code points that end a line: LF, VT, FF, CR, NEL, LS, PS.
bool isLineBreak(char32_t c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Tab and the space separators.
bool isBlank(char32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string lowerCased(std::string_view text) {
  auto u = icutext::unicode(text);
  u.toLower(icu::Locale::getRoot());
  return icutext::utf8(u);
}

}  // namespace

std::string_view toString(GitHubAccountState::Kind kind) {
  using K = GitHubAccountState::Kind;
  switch (kind) {
    case K::failed:
      return "failed";
    case K::unknown:
      return "unknown";
    case K::noCLI:
      return "noCLI";
    case K::signedOut:
      return "signedOut";
    case K::offline:
      return "offline";
    case K::ready:
      return "ready";
  }
  return "unknown";
}

GitHubStateChange gitHubStateChange(const GitHubAccountState& shown, const GitHubAccountState& incoming) {
  using K = GitHubAccountState::Kind;
  using E = GitHubStateChange::Effect;
  const K kind = incoming.kind();
  const E effect = (kind == K::noCLI || kind == K::signedOut) ? E::clear : kind == K::ready ? E::update : E::keep;
  return {shown != incoming, effect};
}

GitHubCLI::Setup GitHubCLI::Setup::system() { return Setup{candidatePaths(), kTimeout}; }

std::vector<std::string> GitHubCLI::candidatePaths(const std::optional<std::string>& searchPath,
                                                   const std::string& home) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](std::string path) {
    if (seen.insert(path).second) out.push_back(std::move(path));
  };
  if (searchPath) {
    for (auto& candidate : DevTool::onSearchPath(*searchPath, "gh")) add(std::move(candidate));
  }
  for (const char* fixed : {"/usr/bin/gh", "/usr/local/bin/gh", "/home/linuxbrew/.linuxbrew/bin/gh", "/snap/bin/gh"})
    add(fixed);
  if (!home.empty() && home.front() == '/') {
    for (const char* tail : {"/.local/bin/gh", "/bin/gh", "/.nix-profile/bin/gh"}) add(home + tail);
  }
  add("/run/current-system/sw/bin/gh");
  add("/nix/var/nix/profiles/default/bin/gh");
  if (!home.empty() && home.front() == '/') {
    for (const char* tail : {"/.local/share/mise/shims/gh", "/.asdf/shims/gh"}) add(home + tail);
  }
  return out;
}

std::vector<std::string> GitHubCLI::candidatePaths() {
  const char* path = std::getenv("PATH");
  return candidatePaths(path ? std::optional<std::string>(path) : std::nullopt, homeFolder());
}

std::optional<std::string> GitHubCLI::locate(const Setup& setup) { return DevTool::firstExecutable(setup.candidates); }

DevTool::EnvironmentChanges GitHubCLI::environment() {
  return {{"GH_PROMPT_DISABLED", "1"}, {"GH_NO_UPDATE_NOTIFIER", "1"}, {"NO_COLOR", "1"}};
}

std::string GitHubCLI::failureMessage(std::string_view errors) {
  const std::string repaired = DevTool::repairUtf8(std::string(errors));
  const auto text = icutext::unicode(repaired);
  std::string line;
  int32_t i = 0;
  const int32_t length = text.length();
  while (i < length) {
    int32_t end = i;
    while (end < length && !isLineBreak(static_cast<char32_t>(text.char32At(end)))) end = text.moveIndex32(end, 1);
    int32_t first = i, last = end;
    while (first < last && isBlank(static_cast<char32_t>(text.char32At(first)))) first = text.moveIndex32(first, 1);
    while (last > first) {
      const int32_t previous = text.moveIndex32(last, -1);
      if (!isBlank(static_cast<char32_t>(text.char32At(previous)))) break;
      last = previous;
    }
    if (last > first) {
      line = icutext::utf8(text.tempSubStringBetween(first, last));
      break;
    }
    i = end < length ? text.moveIndex32(end, 1) : length;
  }
  if (line.starts_with("gh: ")) line.erase(0, 4);
  if (line.empty()) return std::string(kNoReason);
  if (textunits::characterCount(line) > kMessageLimit)
    return textunits::prefixCharacters(line, kMessageLimit - 1) + "\u2026";
  return line;
}

GitHubAccountState GitHubCLI::classify(int status, std::string_view errors, bool timedOut) {
  if (timedOut) return GitHubAccountState::offline();
  if (status == 4) return GitHubAccountState::signedOut();
  const std::string lower = lowerCased(errors);
  if (lower.find("http 401") != std::string::npos || lower.find("bad credentials") != std::string::npos)
    return GitHubAccountState::signedOut();
  for (const auto phrase : kNetworkPhrases) {
    if (lower.find(phrase) != std::string::npos) return GitHubAccountState::offline();
  }
  return GitHubAccountState::failed(failureMessage(errors));
}

std::optional<DevTool::Run> GitHubCLI::run(const std::string& path, const std::vector<std::string>& arguments,
                                           const DevTool::Environment& environment, const Setup& setup) {
  return DevTool::run(path, arguments, environment, std::nullopt, setup.timeout);
}

}  // namespace quorvale
