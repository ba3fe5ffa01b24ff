#pragma once
// What the GitHub monitors share: the account-state rule their states follow, the read again after a page
// was opened, and the desktop's browser for the pages a user opens.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/github/GitHubCLI.h"
#include "QuorvaleKit/system/DemandService.h"

namespace quorvale {

// Hands a web address to the desktop's default browser without waiting; addresses that are not absolute
// http or https addresses are refused, so nothing can reach the opener as an option or a local file.
void openInBrowser(const std::string& address);

// Whether openInBrowser would pass the address on.
bool isBrowsableAddress(const std::string& address);

// The account-state rule a GitHub monitor's state follows when a reading comes: the reading's account
// state is taken; signed out or no tool runs `clear` and forgets the time of the check, a good reading runs
// `update` and dates the check `now`; offline or failed keeps what is shown. `State` has `account` and
// `checked`.
template <class State, class Clear, class Update>
State withGitHubAccount(State state, const GitHubAccountState& incoming, TimePoint now, Clear clear, Update update) {
  using E = GitHubStateChange::Effect;
  const auto effect = gitHubStateChange(state.account, incoming).effect;
  state.account = incoming;
  if (effect == E::clear) {
    clear(state);
    state.checked.reset();
  } else if (effect == E::update) {
    update(state);
    state.checked = now;
  }
  return state;
}

// The running step of a monitor whose state has a `refreshing` flag raised when a read is planned: a stop
// drops the read under way, which would otherwise leave the flag up for good.
template <class Service>
std::function<void(bool)> lowersRefreshingOnStop(Service& service) {
  return [&service](bool running) {
    if (running || !service.state().refreshing) return;
    auto idle = service.state();
    idle.refreshing = false;
    service.publish(std::move(idle));
  };
}

// A read a while after the user opened a page, when views still want data then; a later ask moves it.
// Main thread only.
class GitHubLaterRead {
 public:
  GitHubLaterRead(MainLoop& loop, DemandServiceCore& service) : loop_(loop), service_(service) {}
  ~GitHubLaterRead() {
    if (soon_) soon_->cancel();
  }
  GitHubLaterRead(const GitHubLaterRead&) = delete;
  GitHubLaterRead& operator=(const GitHubLaterRead&) = delete;

  void after(Duration delay) {
    if (soon_) soon_->cancel();
    soon_ = loop_.schedule(loop_.now() + delay, 0, guard_.guarded([this] {
      if (service_.hasDemand()) service_.readNow();
    }));
  }

 private:
  MainLoop& loop_;
  DemandServiceCore& service_;
  std::shared_ptr<TimerToken> soon_;
  LifetimeGuard guard_;
};

}  // namespace quorvale
