#include "QuorvaleKit/system/DemandService.h"

#include <algorithm>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/system/Activity.h"

namespace quorvale {

namespace {
constexpr double kDefaultToleranceShare = 0.2;
}  // namespace

DemandToken& DemandToken::operator=(DemandToken&& other) noexcept {
  if (this != &other) {
    reset();
    link_ = std::exchange(other.link_, {});
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void DemandToken::reset() {
  const auto id = std::exchange(id_, 0);
  auto link = std::exchange(link_, {}).lock();
  if (id == 0 || !link) return;
  std::weak_ptr<Link> weak = link;
  link->loop->post([weak, id] {
    if (auto alive = weak.lock()) alive->withdraw(id);
  });
}

struct DemandServiceCore::Machine {
  Machine(DemandServiceCore& service, MainLoop& mainLoop, QuorvaleActivity& monitor, std::string workerName);

  void start();
  void stop();
  bool isDue() const;
  void arm(TimePoint from);
  void landed(const std::function<void()>& land);
  bool isPaused() const { return !activity.isActive(); }
  Duration wait() const { return std::max(owner.rawWait(), shortestWait); }
  // Runs `job` on the worker and what it returns on the main loop, through `deliver`.
  template <class Deliver>
  void post(Job job, Deliver deliver);

  DemandServiceCore& owner;
  MainLoop& loop;
  QuorvaleActivity& activity;
  std::size_t demands = 0;
  std::uint64_t nextId = 1;
  bool reading = false;
  bool followUp = false;
  // Something asked for a read that could not run; the next demand or wake reads at once.
  bool stale = false;
  std::optional<TimePoint> lastRead;
  std::int64_t readsStarted = 0;
  std::int64_t readsLanded = 0;
  std::shared_ptr<TimerToken> timer;
  TimePoint nextAt = 0;
  bool running = false;
  Duration stopDelay = 0;
  std::shared_ptr<TimerToken> pendingStop;
  std::function<void(bool)> runningHandler;
  std::optional<Duration> tolerance;
  // Told to each read; a read from before a stop or a dropRead lands nothing.
  std::uint64_t generation = 0;
  std::shared_ptr<DemandToken::Link> link;
  LifetimeGuard guard;
  Subscription paused;
  Subscription woken;
  // Last, so it is joined before the guard goes.
  std::unique_ptr<Worker> worker;
};

DemandServiceCore::Machine::Machine(DemandServiceCore& service, MainLoop& mainLoop, QuorvaleActivity& monitor,
                                    std::string workerName)
    : owner(service),
      loop(mainLoop),
      activity(monitor),
      link(std::make_shared<DemandToken::Link>(DemandToken::Link{&mainLoop, nullptr})),
      // Reads wait on files, daemons, other programs and the network, never on a core for long.
      worker(std::make_unique<Worker>(std::move(workerName), WorkerPool::waiting)) {}

DemandServiceCore::DemandServiceCore(MainLoop& loop, QuorvaleActivity& activity, std::string workerName)
    : machine_(std::make_unique<Machine>(*this, loop, activity, std::move(workerName))) {
  Machine* m = machine_.get();
  m->link->withdraw = [this](std::uint64_t id) { withdraw(id); };
  m->paused = m->activity.onPause(m->guard.guarded([m] {
    if (m->timer) m->timer->cancel();
    m->timer.reset();
  }));
  m->woken = m->activity.onWake(m->guard.guarded([m] {
    if (m->demands == 0 || m->reading) return;
    if (m->stale || m->isDue()) {
      m->start();
    } else {
      m->arm(*m->lastRead);
    }
  }));
}

DemandServiceCore::~DemandServiceCore() {
  finish();
  if (machine_->timer) machine_->timer->cancel();
  if (machine_->pendingStop) machine_->pendingStop->cancel();
}

void DemandServiceCore::finish() {
  // Tokens outliving the service find no link and post nothing.
  machine_->link.reset();
  machine_->worker.reset();
}

bool DemandServiceCore::hasDemand() const { return machine_->demands > 0; }
bool DemandServiceCore::isRunning() const { return machine_->running; }
bool DemandServiceCore::hasPendingStop() const { return machine_->pendingStop != nullptr; }
bool DemandServiceCore::isPaused() const { return machine_->isPaused(); }
bool DemandServiceCore::isReading() const { return machine_->reading; }
std::optional<TimePoint> DemandServiceCore::lastRead() const { return machine_->lastRead; }
std::optional<TimePoint> DemandServiceCore::nextRead() const {
  return machine_->timer ? std::optional(machine_->nextAt) : std::nullopt;
}
Duration DemandServiceCore::wait() const { return machine_->wait(); }
std::int64_t DemandServiceCore::readsStarted() const { return machine_->readsStarted; }
std::int64_t DemandServiceCore::readsLanded() const { return machine_->readsLanded; }
MainLoop& DemandServiceCore::loop() const { return machine_->loop; }

void DemandServiceCore::setStopDelay(Duration delay) { machine_->stopDelay = delay; }
void DemandServiceCore::setRunningHandler(std::function<void(bool running)> handler) {
  machine_->runningHandler = std::move(handler);
}
void DemandServiceCore::setTolerance(std::optional<Duration> tolerance) { machine_->tolerance = tolerance; }

std::pair<std::uint64_t, DemandToken> DemandServiceCore::addDemand() {
  const auto id = machine_->nextId++;
  return {id, DemandToken(machine_->link, id)};
}

bool DemandServiceCore::Machine::isDue() const {
  // A last read in the future (the clock was set back) gives a negative age and no read.
  return !lastRead || loop.now() - *lastRead >= dueFraction * wait();
}

void DemandServiceCore::demandChanged(std::size_t demands, bool combinedChanged) {
  Machine& m = *machine_;
  const bool started = m.demands == 0 && demands > 0;
  m.demands = demands;
  if (demands == 0) {
    if (!m.running || m.pendingStop) return;
    if (m.stopDelay <= 0) {
      m.stop();
      return;
    }
    m.pendingStop = m.loop.schedule(m.loop.now() + m.stopDelay, 0, m.guard.guarded([machine = &m] {
      machine->pendingStop.reset();
      if (machine->demands == 0) machine->stop();
    }));
    return;
  }
  if (started && m.pendingStop) {
    // A view came back within the stop delay: the service never stopped.
    m.pendingStop->cancel();
    m.pendingStop.reset();
    if (combinedChanged || m.stale) sourceChanged();
    return;
  }
  if (started) {
    if (!m.running) {
      m.running = true;
      if (m.runningHandler) m.runningHandler(true);
      // The handler may have read already (a push trigger that fires at once).
      if (!m.running || m.demands == 0) return;
    }
    if (m.reading) return;
    // A demand that asks what the last read did not bring reads at once, as it would while running; the
    // wake does, while paused.
    if (m.isPaused()) {
      if (combinedChanged) m.stale = true;
      return;
    }
    if (m.stale || combinedChanged || m.isDue()) {
      m.start();
    } else {
      m.arm(*m.lastRead);
    }
  } else if (combinedChanged) {
    // The views now want something the last read did not bring.
    sourceChanged();
  }
}

void DemandServiceCore::Machine::stop() {
  if (timer) timer->cancel();
  timer.reset();
  followUp = false;
  ++generation;
  // The read dropped here brings nothing: the next start reads at once.
  if (std::exchange(reading, false)) stale = true;
  if (!running) return;
  running = false;
  if (runningHandler) runningHandler(false);
}

void DemandServiceCore::dropRead() {
  Machine& m = *machine_;
  ++m.generation;
  m.followUp = false;
  if (std::exchange(m.reading, false)) m.arm(m.loop.now());
}

void DemandServiceCore::readNow() {
  Machine& m = *machine_;
  if (m.reading) return;
  if (m.isPaused()) {
    m.stale = true;
    return;
  }
  m.start();
}

void DemandServiceCore::readAgain() {
  if (machine_->reading) {
    machine_->followUp = true;
  } else {
    readNow();
  }
}

void DemandServiceCore::sourceChanged() {
  Machine& m = *machine_;
  if (m.reading) {
    m.followUp = true;
  } else if (m.demands == 0 || m.isPaused()) {
    m.stale = true;
  } else {
    m.start();
  }
}

void DemandServiceCore::paceChanged() {
  if (machine_->timer && machine_->lastRead) machine_->arm(*machine_->lastRead);
}

template <class Deliver>
void DemandServiceCore::Machine::post(Job job, Deliver deliver) {
  worker->post([job = std::move(job), deliver = std::move(deliver), mainLoop = &loop]() mutable {
    auto land = job();
    mainLoop->post([deliver, land = std::move(land)]() mutable { deliver(land); });
  });
}

void DemandServiceCore::perform(Job job) {
  machine_->post(std::move(job), machine_->guard.guarded([](const std::function<void()>& land) {
    if (land) land();
  }));
}

void DemandServiceCore::Machine::start() {
  if (timer) timer->cancel();
  timer.reset();
  // Set while planning, so a trigger from the plan's own notifications does not start a second read.
  reading = true;
  followUp = false;
  Job job = owner.planRead();
  // A skipped read counts for the pace like a read: the value standing in is as fresh.
  lastRead = loop.now();
  if (!job) {
    reading = false;
    arm(loop.now());
    return;
  }
  stale = false;
  ++readsStarted;
  post(std::move(job), guard.guarded([this, started = generation](const std::function<void()>& land) {
    if (started == generation) landed(land);
  }));
}

void DemandServiceCore::Machine::landed(const std::function<void()>& land) {
  reading = false;
  ++readsLanded;
  land();
  // The landing may have started another read (a trigger in the service's own step).
  if (reading) return;
  // A change during the read was asked for while it ran; it is read even if the demand went meanwhile.
  if (std::exchange(followUp, false)) {
    if (!isPaused()) {
      start();
      return;
    }
    stale = true;
  }
  arm(loop.now());
}

void DemandServiceCore::Machine::arm(TimePoint from) {
  if (timer) timer->cancel();
  timer.reset();
  if (demands == 0 || reading || isPaused()) return;
  const Duration span = wait();
  nextAt = std::max(from + span, loop.now());
  timer = loop.schedule(nextAt, tolerance.value_or(kDefaultToleranceShare * span), guard.guarded([this] {
    timer.reset();
    // A pause cancels the timer, and the wake reads when due.
    if (reading || isPaused()) return;
    start();
  }));
}

}  // namespace quorvale
