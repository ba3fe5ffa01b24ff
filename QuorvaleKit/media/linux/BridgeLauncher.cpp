#include "QuorvaleKit/media/linux/BridgeLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/DevTool.h"

#ifndef QUORVALE_MEDIA_BRIDGE_INSTALLED
#define QUORVALE_MEDIA_BRIDGE_INSTALLED "/usr/local/libexec/quorvale-unlock/quorvale-media-bridge"
#endif

namespace quorvale {

namespace {
constexpr const char* kBridgeName = "quorvale-media-bridge";

// Writes all bytes to a pipe whose reader may be gone: a broken pipe fails the write instead of
// ending the program.
bool writeAll(int fd, const std::string& bytes) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool ok = true;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (!ok && errno == EPIPE) {
    // Take the signal this write raised before unblocking, so it is never delivered.
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return ok;
}

// The helper and the worker that reads its output and reaps it. It outlives its stream until the
// helper has had its grace period; whatever still runs when it goes is killed, so the reader ends.
struct BridgeProcess {
  explicit BridgeProcess(pid_t id) : pid(id) {}
  ~BridgeProcess() {
    if (!finished.load()) signal(SIGKILL);
    reader.reset();
  }
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  void signal(int number) {
    std::lock_guard guard(lock);
    if (!reaped) ::kill(-pid, number);
  }

  // Hands work to the loop while the stream lives; after that neither the loop nor the handlers
  // may be there.
  void deliver(MainLoop& loop, std::function<void()> work) {
    std::lock_guard guard(lock);
    if (!detached) loop.post(std::move(work));
  }

  const pid_t pid;
  std::atomic<bool> finished{false};
  std::mutex lock;
  bool reaped = false;
  bool detached = false;
  std::unique_ptr<Worker> reader;  // last: joined before the rest goes
};

class BridgeStream final : public NowPlayingStream {
 public:
  BridgeStream(MainLoop& loop, pid_t pid, int input, int output, std::size_t lineCap,
               NowPlayingLauncher::Handlers handlers)
      : loop_(loop), input_(input), process_(std::make_shared<BridgeProcess>(pid)) {
    process_->reader = std::make_unique<Worker>("kit.bridge", WorkerPool::waiting);
    process_->reader->post([process = process_.get(), &loop, output, lineCap, handlers = std::move(handlers)] {
      LineReader reader(lineCap);
      char buffer[16384];
      for (;;) {
        const ssize_t n = ::read(output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        auto lines = reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (!lines.empty())
          process->deliver(
              loop, [lines = std::move(lines), handler = handlers.lines]() mutable { handler(std::move(lines)); });
      }
      ::close(output);
      // Waited for without reaping first, so that the pid cannot be reused while a signal may still
      // be sent to it; reaped under the lock that signalling takes.
      for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(process->pid), &info, WEXITED | WNOWAIT) == 0) break;
        if (errno != EINTR) break;
      }
      int status = 0;
      {
        std::lock_guard guard(process->lock);
        process->reaped = true;
        while (::waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      const bool exited = WIFEXITED(status);
      const int code = exited ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      // Marked first: whoever hears of the end may let the stream go at once, and a stream let go
      // before this mark would set a grace period for a helper already reaped.
      process->finished.store(true);
      process->deliver(loop, [handler = handlers.ended, code, exited] { handler(code, exited); });
    });
  }

  ~BridgeStream() override {
    terminate();
    closeInput();
    {
      std::lock_guard guard(process_->lock);
      process_->detached = true;
    }
    if (process_->finished.load()) return;
    // The helper's grace period runs on the main loop instead of being waited out here; then its
    // whole group is killed.
    loop_.schedule(loop_.now() + BridgeLauncher::terminateGrace, 0.1,
                   [process = std::move(process_)]() mutable { process.reset(); });
  }

  bool write(const std::string& bytes) override {
    if (input_ < 0) return false;
    return writeAll(input_, bytes);
  }

  void closeInput() override {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  void terminate() override {
    if (terminating_.exchange(true)) return;
    process_->signal(SIGTERM);
  }

 private:
  MainLoop& loop_;
  int input_;
  std::atomic<bool> terminating_{false};
  std::shared_ptr<BridgeProcess> process_;
};
}  // namespace

BridgeLauncher::BridgeLauncher(MainLoop& loop, std::optional<std::filesystem::path> bridge, std::size_t lineCap)
    : loop_(loop), bridge_(std::move(bridge)), lineCap_(lineCap) {}

std::optional<std::filesystem::path> BridgeLauncher::installedBridge() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return DevTool::firstExecutable({QUORVALE_MEDIA_BRIDGE_INSTALLED});
  return installedBridge(self);
}

std::optional<std::filesystem::path> BridgeLauncher::installedBridge(const std::filesystem::path& program) {
  // Beside the program in a build; in the helper folder of whichever prefix it was installed to.
  const std::vector<std::string> candidates{
      (program.parent_path() / kBridgeName).string(),
      (program.parent_path().parent_path() / "libexec" / "quorvale-unlock" / kBridgeName).string(),
      QUORVALE_MEDIA_BRIDGE_INSTALLED,
  };
  if (auto found = DevTool::firstExecutable(candidates)) return std::filesystem::path(*found);
  return std::nullopt;
}

std::shared_ptr<NowPlayingStream> BridgeLauncher::launch(Handlers handlers) {
  if (!bridge_) return nullptr;
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return nullptr;
  }
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto pid = DevTool::start(bridge_->string(), {}, std::nullopt, DevTool::Streams{in[0], out[1], null});
  ::close(in[0]);
  ::close(out[1]);
  if (null >= 0) ::close(null);
  if (!pid) {
    ::close(in[1]);
    ::close(out[0]);
    return nullptr;
  }
  return std::make_shared<BridgeStream>(loop_, *pid, in[1], out[0], lineCap_, std::move(handlers));
}

}  // namespace quorvale
