#pragma once
// /proc as a user other than root sees it (the tests run as root, who sees through): every other
// process of ours is not dumpable, so its program file is hidden, or, with `readable` false, the
// process cannot be read at all; this process reads its own program and is not dumpable either.

#include <unistd.h>

#include <memory>
#include <optional>

#include "QuorvaleUnlock/app/SingleInstance.h"

namespace quorvale::test {

class HiddenPrograms final : public ProgramFactsSource {
 public:
  explicit HiddenPrograms(bool readable = true) : readable_(readable) {}
  std::optional<ProgramFacts> facts(pid_t pid) override {
    auto facts = proc_->facts(pid);
    if (facts) facts->hidden = true;
    if (!facts || pid == ::getpid()) return facts;
    if (!readable_) return std::nullopt;
    facts->file.reset();
    facts->path.clear();
    return facts;
  }

 private:
  bool readable_;
  std::shared_ptr<ProgramFactsSource> proc_ = ProgramFactsSource::proc();
};

}  // namespace quorvale::test
