#pragma once
// The local container engine as plain values, the command-line tool's listing and actions, and how the
// tool, the engine's socket and the product serving it are found. Blocking calls; run them off the main thread.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/devtools/DevTool.h"

namespace quorvale {

struct ContainerPortMapping {
  std::string host;
  std::int64_t port = 0;

  std::string text() const;
  // "https" for 443 and 8443, "http" otherwise; none when the host does not make an address.
  std::optional<std::string> url() const;
  // The tool's "Ports" text, such as "0.0.0.0:8080->80/tcp, [::]:8080->80/tcp, 9000/tcp".
  static std::vector<ContainerPortMapping> parse(std::string_view text);
  bool operator==(const ContainerPortMapping&) const = default;
};

struct EngineContainer {
  enum class State { running, restarting, paused, created, exited, dead, removing, unknown };

  std::string id;
  std::string name;
  std::string image;
  State state = State::unknown;
  std::string status;
  std::vector<ContainerPortMapping> ports;
  std::optional<std::string> project;

  bool canStop() const;
  bool canStart() const;
  bool isUnhealthy() const;
  bool needsAttention() const;
  std::string shortImage() const;

  // One line of the tool's listing (a JSON object); none without a usable "ID".
  static std::optional<EngineContainer> fromJsonLine(std::string_view line);
  // Running first, then created, then the rest; by name in the order people expect ("web2" before "web10").
  static bool comesBefore(const EngineContainer& x, const EngineContainer& y);
  static void sort(std::vector<EngineContainer>& containers);

  bool operator==(const EngineContainer&) const = default;
};

std::string_view stateText(EngineContainer::State state);
std::optional<EngineContainer::State> stateFromText(std::string_view text);
// The state an engine's status text implies, such as "Up 2 hours (Paused)".
EngineContainer::State stateFromStatusText(std::string_view status);

enum class EngineContainerAction { start, stop, restart };
std::string_view actionText(EngineContainerAction action);  // the tool's sub-command
std::optional<EngineContainerAction> actionFromText(std::string_view text);
std::string_view actionTitle(EngineContainerAction action);
std::string_view actionSymbolName(EngineContainerAction action);
std::string_view actionBusyTitle(EngineContainerAction action);

struct EngineContainerFailure {
  std::string shortText;  // one line that fits a list row
  std::string fullText;

  // Summarises an action's error text (the tool's own words, or one of the fixed sentences).
  static EngineContainerFailure fromMessage(std::string_view message);
  bool operator==(const EngineContainerFailure&) const = default;
};

enum class ContainerEngineKind { dockerDesktop, orbStack, other };

struct ContainerEngineScan {
  enum class Outcome { stopped, running, notInstalled, noAnswer };
  Outcome outcome = Outcome::notInstalled;
  std::string cli;                                        // stopped and running
  ContainerEngineKind kind = ContainerEngineKind::other;  // stopped and running
  std::vector<EngineContainer> containers;                // running
  // A socket found by looking (not named by the user's settings); actions point the tool at it too.
  std::optional<std::string> socket;

  static ContainerEngineScan stopped(std::string cli, ContainerEngineKind kind,
                                     std::optional<std::string> socket = std::nullopt) {
    return {Outcome::stopped, std::move(cli), kind, {}, std::move(socket)};
  }
  static ContainerEngineScan running(std::string cli, ContainerEngineKind kind, std::vector<EngineContainer> list,
                                     std::optional<std::string> socket = std::nullopt) {
    return {Outcome::running, std::move(cli), kind, std::move(list), std::move(socket)};
  }
  static ContainerEngineScan notInstalled() { return {}; }
  static ContainerEngineScan noAnswer() { return {Outcome::noAnswer, {}, ContainerEngineKind::other, {}, {}}; }
  bool operator==(const ContainerEngineScan&) const = default;
};

// What discovery reads of the machine; current() takes it from this process, tests build their own.
struct EngineHost {
  std::map<std::string, std::string> environment;
  std::string home;
  std::string systemSocket = "/var/run/docker.sock";
  // Where the tool is looked for after the search path.
  std::vector<std::string> toolDirectories{"/usr/local/bin", "/usr/bin"};
  static EngineHost current();
  std::string variable(const std::string& name) const;  // empty when unset
};

// Where the engine listens, and whether the tool must be pointed at it.
struct EngineSocket {
  std::string path;
  // Found by looking for a socket rather than named by the user's settings: the tool is told about it.
  bool discovered = false;
  bool operator==(const EngineSocket&) const = default;
};

// An application that serves an engine, found by its desktop entry.
struct EngineApplication {
  std::string name;       // for display
  std::string desktopId;  // the desktop entry's name without ".desktop"
};

namespace ContainerEngine {

inline constexpr const char* kFailureUnknownContainer = "Docker doesn\u2019t know this container";
inline constexpr const char* kFailureNotRun = "The docker tool couldn\u2019t be run";
inline constexpr const char* kFailureTimedOut = "Docker didn\u2019t answer in time";
inline constexpr const char* kFailureNoReason = "Docker didn\u2019t say why";
inline constexpr double kListTimeout = 10.0;

const std::vector<std::string>& listArguments();
// The tool's environment: this process's at first use, with the tool's hints and hooks off.
const DevTool::Environment& dockerEnvironment();
double actionTimeout(EngineContainerAction action);

std::vector<std::string> cliCandidates(const EngineHost& host);
std::optional<std::string> cliPath(const EngineHost& host);
// The tool's settings files (config.json, a context's meta.json) larger than this, or no regular files,
// are not read.
inline constexpr std::size_t kLargestSettingsFile = 4u << 20;
std::optional<EngineSocket> socketPath(const EngineHost& host);
ContainerEngineKind engineKind(const std::string& cli, const std::optional<std::string>& socket);
// False only when nothing certainly listens there; sends nothing.
bool isListening(const std::string& socketPath);

// The applications to look for, in order: the one matching the kind first.
std::vector<EngineApplication> applications(ContainerEngineKind kind);
// The path of an application's desktop entry in the user's or the system's data folders.
std::optional<std::string> findDesktopEntry(const std::string& desktopId, const EngineHost& host);

std::vector<EngineContainer> parseListing(std::string_view text);
std::optional<std::string> labelValue(std::string_view key, std::string_view labels);

ContainerEngineScan scan(const EngineHost& host);
// None when the action succeeded, otherwise the text to show. `socket` is the discovered socket to point the tool at.
std::optional<std::string> perform(EngineContainerAction action, const std::string& id, const std::string& cli,
                                   const std::optional<std::string>& socket = std::nullopt);

}  // namespace ContainerEngine

}  // namespace quorvale
