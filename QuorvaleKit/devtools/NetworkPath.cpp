#include "QuorvaleKit/devtools/NetworkPath.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "QuorvaleKit/foundation/Worker.h"

namespace quorvale {

namespace {

bool ipv4DefaultRoute() {
  std::ifstream in("/proc/net/route");
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway;
    unsigned flags = 0;
    fields >> iface >> destination >> gateway >> std::hex >> flags;
    if (iface != "lo" && destination == "00000000" && (flags & 1u)) return true;  // RTF_UP
  }
  return false;
}

bool ipv6DefaultRoute() {
  std::ifstream in("/proc/net/ipv6_route");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flags, iface;
    fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >> flags >> iface;
    // Unreachable default routes (flag 0x200) that the kernel keeps on the loopback do not count.
    if (destination == std::string(32, '0') && prefix == "00" && iface != "lo" &&
        !(std::stoul(flags.empty() ? "0" : flags, nullptr, 16) & 0x200u))
      return true;
  }
  return false;
}

class RoutingNetworkPath final : public NetworkPath {
 public:
  ~RoutingNetworkPath() override { cancel(); }

  void start(std::function<void(bool)> handler) override {
    cancel();
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd >= 0) {
      sockaddr_nl address{};
      address.nl_family = AF_NETLINK;
      address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        netlinkFd_ = -1;
      } else {
        netlinkFd_ = fd;
      }
    }
    worker_ = std::make_unique<Worker>("kit.netpath");
    worker_->post([this, handler = std::move(handler)] {
      handler(hasUsableNetwork());
      char buffer[8192];
      while (true) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {netlinkFd_, POLLIN, 0}};
        if (::poll(fds, netlinkFd_ >= 0 ? 2 : 1, -1) < 0) continue;
        if (fds[0].revents) return;
        if (fds[1].revents) {
          // Drain the burst, then look once.
          while (::recv(netlinkFd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
          }
          handler(hasUsableNetwork());
        }
      }
    });
  }

  void cancel() override {
    if (worker_) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const auto n = ::write(stopFd_, &one, sizeof one);
      worker_.reset();
    }
    if (netlinkFd_ >= 0) ::close(netlinkFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
    netlinkFd_ = stopFd_ = -1;
  }

 private:
  int netlinkFd_ = -1;
  int stopFd_ = -1;
  std::unique_ptr<Worker> worker_;
};

}  // namespace

bool hasUsableNetwork() { return ipv4DefaultRoute() || ipv6DefaultRoute(); }

std::unique_ptr<NetworkPath> makeSystemNetworkPath() { return std::make_unique<RoutingNetworkPath>(); }

}  // namespace quorvale
