#include "QuorvaleKit/system/RepeatingTimer.h"

#include <algorithm>

namespace quorvale {

struct RepeatingTimer::State {
  MainLoop* loop = nullptr;
  Duration interval = 0;
  Duration tolerance = 0;
  std::function<void()> tick;
  TimePoint next = 0;
  bool valid = true;
  std::shared_ptr<TimerToken> token;

  static void arm(const std::shared_ptr<State>& self) {
    std::weak_ptr<State> weak = self;
    self->token = self->loop->schedule(self->next, self->tolerance, [weak] {
      auto s = weak.lock();
      if (!s || !s->valid) return;
      const TimePoint now = s->loop->now();
      s->next += s->interval;
      while (s->next <= now) s->next += s->interval;
      arm(s);
      // Copied: the tick may invalidate or release the timer.
      auto tick = s->tick;
      tick();
    });
  }
};

RepeatingTimer::RepeatingTimer(MainLoop& loop, Duration interval, Duration tolerance, std::function<void()> tick)
    : interval_(std::max(interval, 0.001)), tolerance_(std::max(tolerance, 0.0)), state_(std::make_shared<State>()) {
  state_->loop = &loop;
  state_->interval = interval_;
  state_->tolerance = tolerance_;
  state_->tick = std::move(tick);
  state_->next = loop.now() + interval_;
  State::arm(state_);
}

RepeatingTimer::~RepeatingTimer() { invalidate(); }

void RepeatingTimer::invalidate() {
  if (!state_->valid) return;
  state_->valid = false;
  if (state_->token) state_->token->cancel();
  state_->token.reset();
}

bool RepeatingTimer::isValid() const { return state_->valid; }
TimePoint RepeatingTimer::nextFire() const { return state_->next; }

}  // namespace quorvale
