#pragma once
// Each family application owns the session-bus name "app.kelpmarrows.<app>" while it runs: another application
// of the family runs while such a name has an owner other than this connection.

#include <QDBusConnection>

#include "QuorvaleKit/content/KeepAwake.h"

namespace quorvale {

class DBusFamilyPresence final : public FamilyPresence {
 public:
  static constexpr const char* kPrefix = "app.kelpmarrows.";

  explicit DBusFamilyPresence(QDBusConnection bus) : bus_(std::move(bus)) {}
  // Asks the bus afresh each time; true when the bus cannot be asked, so a shared session is kept.
  bool otherFamilyApplicationRuns() const override;

 private:
  QDBusConnection bus_;
};

}  // namespace quorvale
