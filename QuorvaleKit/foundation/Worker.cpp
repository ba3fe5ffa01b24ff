#include "QuorvaleKit/foundation/Worker.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <set>

// Test programs define it: one that hands work to the shared pools must be labelled for the thread sanitizer.
extern "C" [[gnu::weak]] void quorvale_worker_made(const char* name);

namespace quorvale {

namespace {

// The kernel keeps 15 bytes of a thread's name; a longer one shows its end, the most telling part.
std::string shownName(const std::string& name) { return name.size() > 15 ? name.substr(name.size() - 15) : name; }

std::size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

thread_local const Worker::Strand* tCurrentStrand = nullptr;
thread_local char tPoolThreadName[16] = {};

// Threads made as jobs arrive and none is free, up to `most`; a thread with nothing to do for `linger`
// ends. A shared pool is never destroyed: a worker leaked to the end of the process keeps its pool. A
// dedicated one (`own`) has one thread that stays until close(), which joins it.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(std::string name, std::size_t most, std::chrono::seconds linger)
      : name_(std::move(name)), most_(most), linger_(linger) {}
  struct Own {};
  Pool(std::string name, Own) : name_(std::move(name)), most_(1), linger_(0), own_(true) {}
  ~Pool() {
    // close() joined or let go of it; never left joinable, which would end the program.
    if (thread_.joinable()) thread_.detach();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void submit(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    jobs_.push_back(std::move(job));
    if (own_) {
      if (threads_ == 0) {
        try {
          // The thread keeps its pool while it runs, so a worker ended by its own task leaves it whole.
          thread_ = std::thread([self = shared_from_this()] { self->run(0); });
          ++threads_;
        } catch (const std::system_error&) {
          // No thread to spare now: the next job tries again.
        }
      }
    } else if (jobs_.size() > idle_ && threads_ < most_) {
      std::size_t index = 0;
      while (std::find(indices_.begin(), indices_.end(), index) != indices_.end()) ++index;
      try {
        std::thread([this, index] { run(index); }).detach();
        indices_.push_back(index);
        ++threads_;
      } catch (const std::system_error&) {
        // No thread to spare now: the job waits for one of the others.
      }
    }
    changed_.notify_one();
  }

  std::size_t most() const { return most_; }

  // A dedicated pool's end: jobs not begun are dropped and its thread joined, or let go when it is the
  // caller (a worker ended by its own task), which then ends once that task returns.
  void close() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      dropped.swap(jobs_);
    }
    changed_.notify_all();
    dropped.clear();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

 private:
  void run(std::size_t index) {
    const std::string shown = own_ ? name_ : shownName(name_ + "." + std::to_string(index));
    std::copy_n(shown.c_str(), shown.size() + 1, tPoolThreadName);
    pthread_setname_np(pthread_self(), tPoolThreadName);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (own_) {
        changed_.wait(lock, [&] { return !jobs_.empty() || closing_; });
        if (closing_) {
          auto dropped = std::move(jobs_);
          lock.unlock();
          return;
        }
      } else if (jobs_.empty()) {
        ++idle_;
        const bool got = changed_.wait_for(lock, linger_, [&] { return !jobs_.empty(); });
        --idle_;
        if (!got) {
          --threads_;
          std::erase(indices_, index);
          return;
        }
      }
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
    }
  }

  const std::string name_;
  const std::size_t most_;
  const std::chrono::seconds linger_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::size_t> indices_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  const bool own_ = false;
  bool closing_ = false;
  std::thread thread_;  // a dedicated pool's one thread
};

// A shared pool; a dedicated worker makes a pool of its own instead.
Pool& poolFor(WorkerPool kind) {
  // At least two, so that a task waiting on another worker's task on a one-core machine still sees it run.
  static Pool* const compute =
      new Pool("kit.pool", std::clamp<std::size_t>(usableCores(), 2, 4), std::chrono::seconds(60));
  static Pool* const waiting = new Pool("kit.wait", 8, std::chrono::seconds(10));
  return kind == WorkerPool::waiting ? *waiting : *compute;
}

// The names of the workers alive, for tests that a service's worker ended with its owner. Never destroyed:
// workers may end during the program's own exit.
struct Living {
  std::mutex mutex;
  std::multiset<std::string> names;
};
Living& livingWorkers() {
  static auto* registry = new Living;
  return *registry;
}

}  // namespace

struct Worker::Strand : std::enable_shared_from_this<Worker::Strand> {
  Strand(std::string shown, WorkerPool kind, std::function<bool()> idle)
      : shown(std::move(shown)),
        own(kind == WorkerPool::dedicated ? std::make_shared<Pool>(this->shown, Pool::Own{}) : nullptr),
        pool(own ? *own : poolFor(kind)),
        idle(std::move(idle)),
        idleHasWork(static_cast<bool>(this->idle)) {}

  // Under the lock: hands the pool one turn when there is work and none is pending.
  void scheduleLocked() {
    if (scheduled || quitting || (tasks.empty() && !idleHasWork)) return;
    scheduled = true;
    pool.submit([self = shared_from_this()] { self->turn(); });
  }

  // The tasks waiting, back to back for a few milliseconds at most, or else one call of the idle work; then
  // the pool's other jobs get their turn.
  void turn() {
    constexpr auto kSlice = std::chrono::milliseconds(5);
    const auto began = std::chrono::steady_clock::now();
    bool ranTask = false;
    bool idleMore = false;
    bool named = false;
    for (;;) {
      std::function<void()> task;
      bool runIdle = false;
      {
        std::lock_guard lock(mutex);
        const bool more = !tasks.empty() && (!ranTask || std::chrono::steady_clock::now() - began < kSlice);
        if (quitting || (!more && (ranTask || !idleHasWork))) break;
        if (more) {
          task = std::move(tasks.front());
          tasks.pop_front();
        } else {
          runIdle = true;
        }
        running = true;
      }
      if (!named) {
        tCurrentStrand = this;
        pthread_setname_np(pthread_self(), shown.c_str());
        named = true;
      }
      if (runIdle) {
        idleMore = idle();
      } else {
        ranTask = true;
        if (task) task();
        task = nullptr;
      }
      {
        std::lock_guard lock(mutex);
        running = false;
        if (quitting) finished.notify_all();
      }
      if (runIdle) break;
    }
    if (named) {
      pthread_setname_np(pthread_self(), tPoolThreadName);
      tCurrentStrand = nullptr;
    }
    std::lock_guard lock(mutex);
    scheduled = false;
    if (quitting) return;
    // A task may have given the idle work something to do; a wake during the idle work rouses it again.
    if (ranTask || woken) {
      idleHasWork = static_cast<bool>(idle);
    } else if (named) {
      idleHasWork = idleMore;
    }
    woken = false;
    scheduleLocked();
  }

  const std::string shown;
  const std::shared_ptr<Pool> own;  // a dedicated worker's thread
  Pool& pool;
  std::function<bool()> idle;
  std::mutex mutex;
  std::condition_variable finished;
  std::deque<std::function<void()>> tasks;
  bool idleHasWork = false;
  bool woken = false;
  bool scheduled = false;
  bool running = false;
  bool quitting = false;
};

Worker::Worker(std::string name, std::function<bool()> idle)
    : Worker(std::move(name), WorkerPool::compute, std::move(idle)) {}

Worker::Worker(std::string name, WorkerPool pool, std::function<bool()> idle)
    : name_(std::move(name)), strand_(std::make_shared<Strand>(shownName(name_), pool, std::move(idle))) {
  if (quorvale_worker_made) quorvale_worker_made(name_.c_str());
  {
    std::lock_guard lock(livingWorkers().mutex);
    livingWorkers().names.insert(name_);
  }
  std::lock_guard lock(strand_->mutex);
  strand_->scheduleLocked();
}

Worker::~Worker() {
  std::deque<std::function<void()>> dropped;
  std::function<bool()> idle;
  {
    std::unique_lock lock(strand_->mutex);
    strand_->quitting = true;
    dropped.swap(strand_->tasks);
    if (!isCurrent()) {
      strand_->finished.wait(lock, [&] { return !strand_->running; });
      idle = std::move(strand_->idle);
    }
  }
  // Dropped here, on the owner's thread, once no task of the worker runs.
  dropped.clear();
  if (strand_->own) strand_->own->close();
  std::lock_guard lock(livingWorkers().mutex);
  if (const auto it = livingWorkers().names.find(name_); it != livingWorkers().names.end())
    livingWorkers().names.erase(it);
}

std::vector<std::string> Worker::living() {
  std::lock_guard lock(quorvale::livingWorkers().mutex);
  return {quorvale::livingWorkers().names.begin(), quorvale::livingWorkers().names.end()};
}

void Worker::post(std::function<void()> task) {
  std::lock_guard lock(strand_->mutex);
  strand_->tasks.push_back(std::move(task));
  strand_->scheduleLocked();
}

void Worker::wake() {
  std::lock_guard lock(strand_->mutex);
  if (strand_->running) {
    strand_->woken = true;
  } else {
    strand_->idleHasWork = static_cast<bool>(strand_->idle);
  }
  strand_->scheduleLocked();
}

bool Worker::isCurrent() const { return tCurrentStrand == strand_.get(); }

std::size_t Worker::poolSize(WorkerPool pool) { return pool == WorkerPool::dedicated ? 1 : poolFor(pool).most(); }

void parallelFor(std::size_t count, std::size_t most, WorkerPool pool, const std::function<void(std::size_t)>& each) {
  if (count == 0) return;
  struct Round {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t count = 0;
    std::size_t next = 0;
    std::size_t finished = 0;
    const std::function<void(std::size_t)>* each = nullptr;
    std::exception_ptr error;
  };
  auto round = std::make_shared<Round>();
  round->count = count;
  round->each = &each;
  // A helper the pool starts only after the caller took every index touches nothing but the round.
  const auto work = [](Round& r) {
    for (;;) {
      std::size_t i = 0;
      {
        std::lock_guard lock(r.mutex);
        if (r.next >= r.count) return;
        i = r.next++;
      }
      std::exception_ptr error;
      try {
        (*r.each)(i);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard lock(r.mutex);
      if (error && !r.error) r.error = error;
      if (++r.finished == r.count) r.done.notify_all();
    }
  };
  const std::size_t helpers = std::min(std::max<std::size_t>(most, 1), count) - 1;
  if (helpers > 0 && quorvale_worker_made) quorvale_worker_made("parallelMap");
  for (std::size_t h = 0; h < helpers; ++h) poolFor(pool).submit([round, work] { work(*round); });
  work(*round);
  std::unique_lock lock(round->mutex);
  round->done.wait(lock, [&] { return round->finished == round->count; });
  if (round->error) std::rethrow_exception(round->error);
}

}  // namespace quorvale
