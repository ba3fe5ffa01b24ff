#include "QuorvaleKit/content/linux/DBusPowerInhibitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <map>
#include <variant>

#include "QuorvaleKit/system/linux/SessionBusNames.h"

namespace quorvale {

namespace {

struct Pending {};
struct Cookie {
  std::uint32_t value;
};
struct Descriptor {
  int fd;
};
using Held = std::variant<Pending, Cookie, Descriptor>;

// UnInhibit's answer tells nothing we act on, so it is not waited for.
void unInhibit(const QDBusConnection& session, std::uint32_t cookie) {
  QDBusMessage call = QDBusMessage::createMethodCall(
      SessionBusNames::freedesktopScreenSaver, SessionBusNames::freedesktopScreenSaverPath,
      SessionBusNames::freedesktopScreenSaver, QStringLiteral("UnInhibit"));
  call << cookie;
  call.setAutoStartService(false);
  QDBusConnection(session).send(call);
}

// What the answer holds: a cookie or our own copy of the descriptor, or nothing when refused.
std::optional<Held> heldBy(SharedKeepAwake::Mode mode, const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
  if (mode == SharedKeepAwake::Mode::display) {
    if (reply.arguments()[0].userType() != QMetaType::UInt) return std::nullopt;
    return Cookie{reply.arguments()[0].toUInt()};
  }
  const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments()[0]);
  if (!descriptor.isValid()) return std::nullopt;
  // The message's copy closes with it; this one is ours until release.
  const int fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return Descriptor{fd};
}

void undo(const QDBusConnection& session, const Held& hold) {
  if (const auto* cookie = std::get_if<Cookie>(&hold)) {
    unInhibit(session, cookie->value);
  } else if (const auto* descriptor = std::get_if<Descriptor>(&hold)) {
    ::close(descriptor->fd);
  }
}

}  // namespace

struct DBusPowerInhibitor::State {
  State(QDBusConnection sessionBus, QDBusConnection systemBus)
      : session(std::move(sessionBus)), system(std::move(systemBus)) {}
  QDBusConnection session;
  QDBusConnection system;
  std::map<std::uint32_t, Held> held;
  std::uint32_t next = 1;
  ObserverList<std::uint32_t> refusals;
};

DBusPowerInhibitor::DBusPowerInhibitor(QDBusConnection sessionBus, QDBusConnection systemBus)
    : state_(std::make_shared<State>(std::move(sessionBus), std::move(systemBus))) {}

DBusPowerInhibitor::~DBusPowerInhibitor() {
  while (!state_->held.empty()) release(state_->held.begin()->first);
}

std::optional<std::uint32_t> DBusPowerInhibitor::create(SharedKeepAwake::Mode mode, const std::string& name) {
  const QString who = QString::fromStdString(name);
  const bool display = mode == SharedKeepAwake::Mode::display;
  QDBusConnection& bus = display ? state_->session : state_->system;
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call;
  if (display) {
    call = QDBusMessage::createMethodCall(SessionBusNames::freedesktopScreenSaver,
                                          SessionBusNames::freedesktopScreenSaverPath,
                                          SessionBusNames::freedesktopScreenSaver, QStringLiteral("Inhibit"));
    call << who << QStringLiteral("Keeping the display awake");
  } else {
    call = QDBusMessage::createMethodCall(SessionBusNames::login1, SessionBusNames::login1Path,
                                          SessionBusNames::login1Manager, QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << who << QStringLiteral("Keeping the system awake") << QStringLiteral("block");
  }
  if (state_->next == 0) ++state_->next;
  const std::uint32_t id = state_->next++;
  state_->held.emplace(id, Pending{});
  // The watcher answers on the main loop and outlives this object when it must: a hold granted after its owner
  // left is still given back. The application owns it until then.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs), QCoreApplication::instance());
  QObject::connect(
      watcher, &QDBusPendingCallWatcher::finished, watcher,
      [weak = std::weak_ptr<State>(state_), session = state_->session, id, mode](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const auto held = heldBy(mode, w->reply());
        if (const auto state = weak.lock()) {
          if (const auto it = state->held.find(id); it != state->held.end()) {
            if (held) {
              it->second = *held;
            } else {
              state->held.erase(it);
              state->refusals.notify(id);
            }
            return;
          }
        }
        // Released while asked: what came is given back.
        if (held) undo(session, *held);
      });
  return id;
}

void DBusPowerInhibitor::release(std::uint32_t assertion) {
  const auto it = state_->held.find(assertion);
  if (it == state_->held.end()) return;
  undo(state_->session, it->second);
  state_->held.erase(it);
}

Subscription DBusPowerInhibitor::observeRefusals(std::function<void(std::uint32_t)> observer) {
  return state_->refusals.add(std::move(observer));
}

}  // namespace quorvale
