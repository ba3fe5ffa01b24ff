#include "QuorvaleUnlockCore/unlock/StoredPasswordTyper.h"

#include <pthread.h>

namespace quorvale {

StoredPasswordTyper::StoredPasswordTyper(std::shared_ptr<CredentialStore> credentials, MainLoop& loop)
    : credentials_(std::move(credentials)), loop_(loop), worker_([this] { run(); }) {}

StoredPasswordTyper::~StoredPasswordTyper() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

TypingOutcome StoredPasswordTyper::outcomeOf(const std::expected<void, StorageError>& result) {
  if (result) return TypingOutcome::typed();
  if (const auto* keystroke = std::get_if<KeystrokeError>(&result.error());
      keystroke && *keystroke == KeystrokeError::notLocked) {
    return TypingOutcome::stopped();
  }
  return TypingOutcome::failed(message(result.error()));
}

void StoredPasswordTyper::type(std::function<bool()> stillLocked, std::function<void(TypingOutcome)> completion) {
  auto job = [this, stillLocked = std::move(stillLocked), completion = std::move(completion)]() mutable {
    const TypingOutcome outcome = outcomeOf(credentials_->typeSavedPassword(stillLocked));
    loop_.post([completion = std::move(completion), outcome] {
      if (completion) completion(outcome);
    });
  };
  {
    std::lock_guard guard(mutex_);
    work_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void StoredPasswordTyper::run() {
  pthread_setname_np(pthread_self(), "quorvale-typer");
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock guard(mutex_);
      wake_.wait(guard, [this] { return stopping_ || !work_.empty(); });
      if (work_.empty()) return;
      job = std::move(work_.front());
      work_.pop_front();
    }
    job();
  }
}

}  // namespace quorvale
