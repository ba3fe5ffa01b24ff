#pragma once
// The window-server space that would hold a panel above the lock screen. Linux lockers cover the
// whole screen and offer no such space, so the session's backend reports itself unavailable and
// the lock-screen panel is never shown there.

#include <cstdint>
#include <memory>

namespace quorvale {

class LockScreenSpaceBackend {
 public:
  static constexpr int absoluteLevel = 400;
  virtual ~LockScreenSpaceBackend() = default;
  virtual bool isAvailable() = 0;
  // Makes the space at the level and shows it; called once per backend.
  virtual void createSpace(int level) = 0;
  virtual void addWindow(std::uint64_t windowID) = 0;
  virtual void removeWindow(std::uint64_t windowID) = 0;
};

class UnavailableLockScreenSpace final : public LockScreenSpaceBackend {
 public:
  bool isAvailable() override { return false; }
  void createSpace(int) override {}
  void addWindow(std::uint64_t) override {}
  void removeWindow(std::uint64_t) override {}
};

// The process's backend, with whether its one space was made yet.
struct LockScreenSpaces {
  std::shared_ptr<LockScreenSpaceBackend> backend;
  bool spaceMade = false;
  // Makes the space on first use; false when the backend cannot.
  bool ensureSpace();
  static LockScreenSpaces& process();
};

}  // namespace quorvale
