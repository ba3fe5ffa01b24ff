#pragma once
// Whether the machine has a usable network, and a watch that reports each change of the routes.

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace quorvale {

class NetworkPath {
 public:
  virtual ~NetworkPath() = default;
  // Start and cancel on the main thread. The handler runs on a worker thread: once soon after the start,
  // then after every change.
  virtual void start(std::function<void(bool satisfied)> handler) = 0;
  virtual void cancel() = 0;
};

// The interfaces other than the loopback that carry a default route (IPv4 or IPv6), from the route
// tables under `proc`; tables that are no regular files are not read.
std::set<std::string> defaultRouteInterfaces(const std::filesystem::path& proc = "/proc");

// A default route exists (IPv4 or IPv6) through an interface other than the loopback.
bool hasUsableNetwork(const std::filesystem::path& proc = "/proc");

// Follows the kernel's routing messages (rtnetlink).
std::unique_ptr<NetworkPath> makeSystemNetworkPath();
// Follows the messages arriving on `socket`, which it takes over and closes.
std::unique_ptr<NetworkPath> makeNetworkPath(int socket);

}  // namespace quorvale
