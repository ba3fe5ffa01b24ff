#include "QuorvaleUnlockCore/session/linux/MutterIdleAlarms.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <algorithm>
#include <cmath>

#include "QuorvaleUnlockCore/session/linux/MutterIdleMonitor.h"

namespace quorvale {

namespace {
using mutteridle::kInterface;
using mutteridle::kPath;
using mutteridle::kService;
using mutteridle::unsignedAnswer;
const QString kWatchFired = QStringLiteral("WatchFired");
constexpr int kAlarmCallTimeoutMs = 2000;
constexpr std::size_t kMaxEarlyWatches = 8;
}  // namespace

MutterIdleAlarms::MutterIdleAlarms(QDBusConnection sessionBus)
    : bus_(std::move(sessionBus)), relay_(std::make_unique<DBusSignalRelay>(static_cast<DBusSignalSink*>(this))) {}

MutterIdleAlarms::~MutterIdleAlarms() { disarm(); }

bool MutterIdleAlarms::arm(Duration threshold, Handlers handlers) {
  disarm();
  if (!bus_.isConnected() || !std::isfinite(threshold) || threshold < 0) return false;
  armed_ = true;
  handlers_ = std::move(handlers);
  thresholdMs_ = static_cast<std::uint64_t>(threshold * 1000.0);
  // Naming the service makes the bus and Qt accept the signal only from that name's current owner.
  bus_.connect(kService, kPath, kInterface, kWatchFired, relay_.get(), SLOT(relay(QDBusMessage)));
  ask(QStringLiteral("AddIdleWatch"), {QVariant::fromValue(static_cast<qulonglong>(thresholdMs_))},
      [this](const QDBusMessage& reply) {
        const auto id = unsignedAnswer(reply);
        if (!id) return fail();
        idleWatch_ = static_cast<uint>(*id);
        if (std::erase(firedBeforeKnown_, *idleWatch_) > 0) quietSeen();
      });
  ask(QStringLiteral("GetIdletime"), {}, [this](const QDBusMessage& reply) {
    const auto ms = unsignedAnswer(reply);
    const auto idle = mutteridle::idleSeconds(reply);
    if (!ms || !idle) return fail();
    tellIdle(*idle);
    // Already quiet for the threshold: the return is what comes next.
    if (*ms >= thresholdMs_) watchForInput();
  });
  return true;
}

void MutterIdleAlarms::disarm() {
  ++generation_;
  if (!armed_) return;
  armed_ = false;
  bus_.disconnect(kService, kPath, kInterface, kWatchFired, relay_.get(), SLOT(relay(QDBusMessage)));
  for (const auto& watch : {idleWatch_, activeWatch_}) {
    if (!watch) continue;
    bus_.send(mutteridle::question(QStringLiteral("RemoveWatch"), {*watch}));  // no answer waited for
  }
  idleWatch_.reset();
  activeWatch_.reset();
  askingForInput_ = false;
  firedBeforeKnown_.clear();
  handlers_ = {};
}

void MutterIdleAlarms::ask(const QString& method, const QVariantList& arguments,
                           std::function<void(const QDBusMessage&)> answered) {
  auto* watcher = new QDBusPendingCallWatcher(
      bus_.asyncCall(mutteridle::question(method, arguments), kAlarmCallTimeoutMs), questions_.get());
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [this, generation = generation_, answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                     w->deleteLater();
                     if (generation != generation_) return;
                     answered(w->reply());
                   });
}

void MutterIdleAlarms::watchForInput() {
  if (!armed_ || askingForInput_ || activeWatch_) return;
  askingForInput_ = true;
  ask(QStringLiteral("AddUserActiveWatch"), {}, [this](const QDBusMessage& reply) {
    askingForInput_ = false;
    const auto id = unsignedAnswer(reply);
    if (!id) return fail();
    activeWatch_ = static_cast<uint>(*id);
    if (std::erase(firedBeforeKnown_, *activeWatch_) > 0) inputSeen();
  });
}

// A handler may disarm, and so clear the handlers, while it runs: each runs from a copy.
void MutterIdleAlarms::tellIdle(Duration idle) {
  if (auto told = handlers_.idle) told(idle);
}

void MutterIdleAlarms::quietSeen() {
  tellIdle(static_cast<Duration>(thresholdMs_) / 1000.0);
  watchForInput();
}

void MutterIdleAlarms::inputSeen() {
  // The monitor ends a user-active watch once it fires.
  activeWatch_.reset();
  if (auto told = handlers_.input) told(0.0);
}

void MutterIdleAlarms::fail() {
  auto failed = handlers_.failed;
  disarm();
  if (failed) failed();
}

void MutterIdleAlarms::dbusSignal(const QDBusMessage& message) {
  if (!armed_ || message.member() != kWatchFired || message.arguments().isEmpty()) return;
  const QVariant value = message.arguments().first();
  if (value.metaType().id() != QMetaType::UInt) return;
  const uint id = value.toUInt();
  if (idleWatch_ == id) {
    quietSeen();
  } else if (activeWatch_ == id) {
    inputSeen();
  } else if (firedBeforeKnown_.size() < kMaxEarlyWatches) {
    firedBeforeKnown_.push_back(id);
  }
}

}  // namespace quorvale
