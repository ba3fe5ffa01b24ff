#pragma once
// Power holds on a logind desktop: the display through the session's org.freedesktop.ScreenSaver Inhibit
// (released by UnInhibit with its cookie), the system through logind's Inhibit("idle", ...) on the system bus
// (released by closing the file descriptor it hands out). Nothing here waits for the bus: a hold is handed out at
// once, and a refusal arrives later on the main thread.

#include <QDBusConnection>
#include <cstdint>
#include <memory>

#include "QuorvaleKit/content/KeepAwake.h"

namespace quorvale {

class DBusPowerInhibitor final : public PowerInhibitor {
 public:
  DBusPowerInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus);
  // Everything held is released; a hold still unanswered is released when its answer comes.
  ~DBusPowerInhibitor() override;
  DBusPowerInhibitor(const DBusPowerInhibitor&) = delete;
  DBusPowerInhibitor& operator=(const DBusPowerInhibitor&) = delete;

  // None only when the bus is not connected; otherwise the request is sent and its identifier returned.
  std::optional<std::uint32_t> create(SharedKeepAwake::Mode mode, const std::string& name) override;
  // Releases each hold once; an unknown or already released identifier does nothing.
  void release(std::uint32_t assertion) override;
  Subscription observeRefusals(std::function<void(std::uint32_t)> observer) override;

  // How long the system may take to answer before the hold counts as refused.
  static constexpr int answerTimeoutMs = 5000;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorvale
