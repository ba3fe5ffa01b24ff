#include "QuorvaleKit/system/DemandService.h"

#include <algorithm>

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

DemandServiceCore::DemandServiceCore(MainLoop& loop, QuorvaleActivity& activity, std::string workerName)
    : loop_(loop),
      activity_(activity),
      link_(std::make_shared<DemandToken::Link>(DemandToken::Link{&loop, nullptr})),
      // Reads wait on files, daemons, other programs and the network, never on a core for long.
      worker_(std::make_unique<Worker>(std::move(workerName), WorkerPool::waiting)) {
  link_->withdraw = [this](std::uint64_t id) { withdraw(id); };
  paused_ = activity_.onPause(guard_.guarded([this] {
    if (timer_) timer_->cancel();
    timer_.reset();
  }));
  woken_ = activity_.onWake(guard_.guarded([this] {
    if (!hasDemand() || reading_) return;
    if (stale_ || isDue()) {
      start();
    } else {
      arm(*lastRead_);
    }
  }));
}

DemandServiceCore::~DemandServiceCore() {
  finish();
  if (timer_) timer_->cancel();
  if (pendingStop_) pendingStop_->cancel();
}

void DemandServiceCore::finish() {
  // Tokens outliving the service find no link and post nothing.
  link_.reset();
  worker_.reset();
}

bool DemandServiceCore::isPaused() const { return !activity_.isActive(); }

Duration DemandServiceCore::wait() const { return std::max(rawWait(), shortestWait); }

std::pair<std::uint64_t, DemandToken> DemandServiceCore::addDemand() {
  const auto id = nextId_++;
  return {id, DemandToken(link_, id)};
}

bool DemandServiceCore::isDue() const {
  // A last read in the future (the clock was set back) gives a negative age and no read.
  return !lastRead_ || loop_.now() - *lastRead_ >= dueFraction * wait();
}

void DemandServiceCore::demandChanged(std::size_t demands, bool combinedChanged) {
  const bool started = demands_ == 0 && demands > 0;
  demands_ = demands;
  if (demands == 0) {
    if (!running_ || pendingStop_) return;
    if (stopDelay_ <= 0) {
      stop();
      return;
    }
    pendingStop_ = loop_.schedule(loop_.now() + stopDelay_, 0, guard_.guarded([this] {
      pendingStop_.reset();
      if (!hasDemand()) stop();
    }));
    return;
  }
  if (started && pendingStop_) {
    // A view came back within the stop delay: the service never stopped.
    pendingStop_->cancel();
    pendingStop_.reset();
    if (combinedChanged || stale_) sourceChanged();
    return;
  }
  if (started) {
    if (!running_) {
      running_ = true;
      if (runningHandler_) runningHandler_(true);
      // The handler may have read already (a push trigger that fires at once).
      if (!running_ || !hasDemand()) return;
    }
    if (reading_) return;
    // A demand that asks what the last read did not bring reads at once, as it would while running; the
    // wake does, while paused.
    if (isPaused()) {
      if (combinedChanged) stale_ = true;
      return;
    }
    if (stale_ || combinedChanged || isDue()) {
      start();
    } else {
      arm(*lastRead_);
    }
  } else if (combinedChanged) {
    // The views now want something the last read did not bring.
    sourceChanged();
  }
}

void DemandServiceCore::stop() {
  if (timer_) timer_->cancel();
  timer_.reset();
  followUp_ = false;
  ++generation_;
  // The read dropped here brings nothing: the next start reads at once.
  if (std::exchange(reading_, false)) stale_ = true;
  if (!running_) return;
  running_ = false;
  if (runningHandler_) runningHandler_(false);
}

void DemandServiceCore::dropRead() {
  ++generation_;
  followUp_ = false;
  if (std::exchange(reading_, false)) arm(loop_.now());
}

void DemandServiceCore::readNow() {
  if (reading_) return;
  if (isPaused()) {
    stale_ = true;
    return;
  }
  start();
}

void DemandServiceCore::readAgain() {
  if (reading_) {
    followUp_ = true;
  } else {
    readNow();
  }
}

void DemandServiceCore::sourceChanged() {
  if (reading_) {
    followUp_ = true;
  } else if (!hasDemand() || isPaused()) {
    stale_ = true;
  } else {
    start();
  }
}

void DemandServiceCore::paceChanged() {
  if (timer_ && lastRead_) arm(*lastRead_);
}

void DemandServiceCore::perform(Job job) {
  auto deliver = guard_.guarded([](const std::function<void()>& land) {
    if (land) land();
  });
  worker_->post([job = std::move(job), deliver, loop = &loop_]() mutable {
    auto land = job();
    loop->post([deliver, land = std::move(land)]() mutable { deliver(land); });
  });
}

void DemandServiceCore::start() {
  if (timer_) timer_->cancel();
  timer_.reset();
  // Set while planning, so a trigger from the plan's own notifications does not start a second read.
  reading_ = true;
  followUp_ = false;
  Job job = planRead();
  // A skipped read counts for the pace like a read: the value standing in is as fresh.
  lastRead_ = loop_.now();
  if (!job) {
    reading_ = false;
    arm(loop_.now());
    return;
  }
  stale_ = false;
  ++readsStarted_;
  auto deliver = guard_.guarded([this, generation = generation_](const std::function<void()>& land) {
    if (generation == generation_) landed(land);
  });
  worker_->post([job = std::move(job), deliver, loop = &loop_]() mutable {
    auto land = job();
    loop->post([deliver, land = std::move(land)]() mutable { deliver(land); });
  });
}

void DemandServiceCore::landed(const std::function<void()>& land) {
  reading_ = false;
  ++readsLanded_;
  land();
  // The landing may have started another read (a trigger in the service's own step).
  if (reading_) return;
  // A change during the read was asked for while it ran; it is read even if the demand went meanwhile.
  if (std::exchange(followUp_, false)) {
    if (!isPaused()) {
      start();
      return;
    }
    stale_ = true;
  }
  arm(loop_.now());
}

void DemandServiceCore::arm(TimePoint from) {
  if (timer_) timer_->cancel();
  timer_.reset();
  if (!hasDemand() || reading_ || isPaused()) return;
  const Duration span = wait();
  nextAt_ = std::max(from + span, loop_.now());
  timer_ = loop_.schedule(nextAt_, tolerance_.value_or(kDefaultToleranceShare * span), guard_.guarded([this] {
    timer_.reset();
    // A pause cancels the timer, and the wake reads when due.
    if (reading_ || isPaused()) return;
    start();
  }));
}

}  // namespace quorvale
