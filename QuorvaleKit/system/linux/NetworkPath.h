#pragma once
// Whether the machine has a usable network, and a watch that reports each change of the routes.

#include <functional>
#include <memory>

namespace quorvale {

class NetworkPath {
 public:
  virtual ~NetworkPath() = default;
  // The handler runs on a worker thread: once soon after the start, then after every change.
  virtual void start(std::function<void(bool satisfied)> handler) = 0;
  virtual void cancel() = 0;
};

// A default route exists (IPv4 or IPv6) through an interface other than the loopback.
bool hasUsableNetwork();

// Follows the kernel's routing messages (rtnetlink).
std::unique_ptr<NetworkPath> makeSystemNetworkPath();

}  // namespace quorvale
