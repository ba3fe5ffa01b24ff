#pragma once
// A small HTTP server for tests, on 127.0.0.1 or on a Unix socket in a temporary folder: each connection's
// request head is handed to a handler that says what raw bytes to answer (or to stay silent).

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvale::test {

struct RawReply {
  std::vector<std::string> pieces;  // written one after another
  double pauseBetween = 0;          // seconds between pieces
  bool silent = false;              // read the request, answer nothing until the server stops
};

class LocalHttpServer {
 public:
  using Handler = std::function<RawReply(const std::string& requestHead)>;
  // Listens on 127.0.0.1 on a free port.
  explicit LocalHttpServer(Handler handler);
  // Listens on a Unix socket at the path.
  LocalHttpServer(const std::string& socketPath, Handler handler);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  bool ok() const { return listenFd_ >= 0; }
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  // The request heads received so far, in order.
  std::vector<std::string> requests() const;

  static std::string reply(int status, const std::string& reason, const std::string& headers = "",
                           const std::string& body = "");

 private:
  void serve();
  void handle(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::vector<std::string> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace quorvale::test
