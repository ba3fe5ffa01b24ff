#include "QuorvaleKit/system/linux/NetworkPath.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <sstream>
#include <string>

#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace {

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

std::set<std::string> defaultRouteInterfaces(const std::filesystem::path& proc) {
  std::set<std::string> out;
  {
    std::istringstream in(sysfs::readText(proc / "net" / "route").value_or(std::string()));
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string iface, destination, gateway;
      unsigned flags = 0;
      fields >> iface >> destination >> gateway >> std::hex >> flags;
      if (iface != "lo" && destination == "00000000" && (flags & 1u)) out.insert(iface);  // RTF_UP
    }
  }
  std::istringstream in(sysfs::readText(proc / "net" / "ipv6_route").value_or(std::string()));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string destination, prefix, source, sourcePrefix, nextHop, metric, refs, use, flags, iface;
    fields >> destination >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refs >> use >> flags >> iface;
    unsigned long flagBits = 0;
    const auto [end, error] = std::from_chars(flags.data(), flags.data() + flags.size(), flagBits, 16);
    if (error != std::errc() || end != flags.data() + flags.size()) continue;
    // The kernel keeps unreachable default routes (0x200) on the loopback.
    if (destination == std::string(32, '0') && prefix == "00" && iface != "lo" && !(flagBits & 0x200u)) {
      out.insert(iface);
    }
  }
  return out;
}

bool hasUsableNetwork(const std::filesystem::path& proc) { return !defaultRouteInterfaces(proc).empty(); }

std::unique_ptr<NetworkPath> makeSystemNetworkPath() { return std::make_unique<RoutingNetworkPath>(); }

}  // namespace quorvale
