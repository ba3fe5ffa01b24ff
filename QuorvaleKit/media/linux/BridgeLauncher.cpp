#include "QuorvaleKit/media/linux/BridgeLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "QuorvaleKit/system/ChildWatch.h"
#include "QuorvaleKit/system/DevTool.h"
#include "QuorvaleKit/system/PipeReader.h"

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

// The helper, its output read on the main loop and its end reaped there. It outlives its stream until the
// helper has had its grace period; a helper still unreaped when it goes is killed and reaped.
struct BridgeProcess : std::enable_shared_from_this<BridgeProcess> {
  BridgeProcess(MainLoop& loop, std::size_t lineCap, NowPlayingLauncher::Handlers handlers)
      : loop(loop), reader(lineCap), handlers(std::move(handlers)) {}
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  // Made once the process is shared, since what it hands the loop holds it weakly.
  void start(pid_t pid, int fd) {
    output = std::make_unique<PipeReader>(
        loop, fd, [this](std::string_view bytes) { take(bytes); }, [this] { endIfDone(); });
    child = std::make_unique<ChildWatch>(loop, pid, [this](int status) {
      waitStatus = status;
      endIfDone();
    });
  }

  bool finished() const { return child->reaped(); }

  void signal(int number) { child->signalGroup(number); }

  void take(std::string_view bytes) {
    auto lines = reader.append(bytes);
    if (!lines.empty())
      deliver([lines = std::move(lines), handler = handlers.lines]() mutable { handler(std::move(lines)); });
  }

  // The end is told once the output ended and the helper was reaped, after every line.
  void endIfDone() {
    if (!output || !output->atEnd() || !child || !child->reaped() || told) return;
    told = true;
    const bool exited = WIFEXITED(waitStatus);
    const int code = exited ? WEXITSTATUS(waitStatus) : (WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0);
    deliver([handler = handlers.ended, code, exited] { handler(code, exited); });
  }

  // Hands work to the loop, run there only while the stream lives: after that neither the loop's other
  // work nor the handlers may be there.
  void deliver(std::function<void()> work) {
    // Once detached, the stream's owner, and with it the loop, may be gone while the helper's grace runs.
    if (detached) return;
    loop.post([process = weak_from_this(), work = std::move(work)] {
      if (const auto alive = process.lock(); alive && !alive->detached) work();
    });
  }

  MainLoop& loop;
  LineReader reader;
  NowPlayingLauncher::Handlers handlers;
  int waitStatus = 0;
  bool told = false;
  bool detached = false;
  std::unique_ptr<PipeReader> output;
  std::unique_ptr<ChildWatch> child;  // last: a helper still running is killed before the rest goes
};

class BridgeStream final : public NowPlayingStream {
 public:
  BridgeStream(MainLoop& loop, pid_t pid, int input, int output, std::size_t lineCap,
               NowPlayingLauncher::Handlers handlers)
      : loop_(loop), input_(input), process_(std::make_shared<BridgeProcess>(loop, lineCap, std::move(handlers))) {
    process_->start(pid, output);
  }

  ~BridgeStream() override {
    terminate();
    closeInput();
    process_->detached = true;
    if (process_->finished()) return;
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
