#include "QuorvaleKit/system/linux/NetworkPath.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <charconv>
#include <sstream>
#include <string>

#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/linux/SysfsText.h"

namespace quorvale {

namespace {

class RoutingNetworkPath final : public NetworkPath {
 public:
  // `socket`, when valid, is ours to read and close.
  explicit RoutingNetworkPath(int socket = -1) : givenFd_(socket) {}
  ~RoutingNetworkPath() override {
    cancel();
    if (givenFd_ >= 0) ::close(givenFd_);
  }

  void start(std::function<void(bool)> handler) override {
    cancel();
    handler_ = std::make_shared<std::function<void(bool)>>(std::move(handler));
    worker_ = std::make_unique<Worker>("kit.netpath");
    if (givenFd_ >= 0) {
      fd_ = std::exchange(givenFd_, -1);
    } else {
      fd_ = openRouteSocket();
    }
    if (fd_ >= 0) {
      notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readable(); });
    }
    look();
  }

  void cancel() override {
    notifier_.reset();
    // Waits for a look in hand.
    worker_.reset();
    handler_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  static int openRouteSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void look() {
    worker_->post([handler = handler_] { (*handler)(hasUsableNetwork()); });
  }

  // Main thread: drains the burst, then one look on the worker.
  void readable() {
    char buffer[8192];
    bool broken = false;
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      // Messages were lost to a full buffer: the look below covers them.
      if (n < 0 && errno == ENOBUFS) continue;
      broken = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
      break;
    }
    // A socket that only reports its end or an error would wake the loop again at once, forever.
    if (broken) notifier_->setEnabled(false);
    look();
  }

  int givenFd_ = -1;
  int fd_ = -1;
  std::shared_ptr<std::function<void(bool)>> handler_;
  std::unique_ptr<QSocketNotifier> notifier_;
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

std::unique_ptr<NetworkPath> makeNetworkPath(int socket) { return std::make_unique<RoutingNetworkPath>(socket); }

}  // namespace quorvale
