#pragma once
// Power holds on a logind desktop: the display through the session's org.freedesktop.ScreenSaver Inhibit
// (released by UnInhibit with its cookie), the system through logind's Inhibit("idle", ...) on the system bus
// (released by closing the file descriptor it hands out).

#include <QDBusConnection>
#include <cstdint>
#include <map>
#include <variant>

#include "QuorvaleKit/content/KeepAwake.h"

namespace quorvale {

class DBusPowerInhibitor final : public PowerInhibitor {
 public:
  DBusPowerInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus)
      : session_(std::move(sessionBus)), system_(std::move(systemBus)) {}
  // Everything still held is released.
  ~DBusPowerInhibitor() override;

  std::optional<std::uint32_t> create(SharedKeepAwake::Mode mode, const std::string& name) override;
  // Releases each hold once; an unknown or already released identifier does nothing.
  void release(std::uint32_t assertion) override;

 private:
  struct Cookie {
    std::uint32_t value;
  };
  struct Descriptor {
    int fd;
  };
  QDBusConnection session_;
  QDBusConnection system_;
  std::map<std::uint32_t, std::variant<Cookie, Descriptor>> held_;
  std::uint32_t next_ = 1;
};

}  // namespace quorvale
