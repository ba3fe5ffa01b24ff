#include "QuorvaleUnlock/app/SingleInstance.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <array>
#include <cerrno>
#include <filesystem>
#include <string_view>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/system/linux/DBusCall.h"

namespace quorvale {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.Application");
// Asked of a running copy that /proc hides: it shows its program file by handing over a descriptor.
const QString kInstanceInterface = QStringLiteral("app.kelpmarrows.unlock.Instance");

// " (deleted)" removed: the program file was replaced (an upgrade) while the process ran.
std::string programPath(const std::string& link) {
  std::array<char, 4096> buffer{};
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

// Answers the freedesktop application interface: Activate, Open and ActivateAction all bring
// the application forward; nothing they carry is acted on.
class ApplicationObject final : public QDBusVirtualObject {
 public:
  explicit ApplicationObject(std::function<void()> onActivate) : onActivate_(std::move(onActivate)) {}

  QString introspect(const QString&) const override {
    return QStringLiteral(
        "<interface name=\"org.freedesktop.Application\">"
        "<method name=\"Activate\"><arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
        "<method name=\"Open\"><arg type=\"as\" name=\"uris\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
        "<method name=\"ActivateAction\"><arg type=\"s\" name=\"action_name\" direction=\"in\"/>"
        "<arg type=\"av\" name=\"parameter\" direction=\"in\"/>"
        "<arg type=\"a{sv}\" name=\"platform_data\" direction=\"in\"/></method>"
        "</interface>"
        "<interface name=\"app.kelpmarrows.unlock.Instance\">"
        "<method name=\"ProgramFile\"><arg type=\"h\" name=\"file\" direction=\"out\"/></method>"
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() == kInstanceInterface && message.member() == "ProgramFile") {
      const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("no program file")));
        return true;
      }
      const QDBusUnixFileDescriptor file(fd);
      ::close(fd);
      connection.send(message.createReply(QVariant::fromValue(file)));
      return true;
    }
    if (message.interface() != kInterface && !message.interface().isEmpty()) return false;
    const QString member = message.member();
    if (member != "Activate" && member != "Open" && member != "ActivateAction") return false;
    connection.send(message.createReply());
    if (onActivate_) onActivate_();
    return true;
  }

 private:
  std::function<void()> onActivate_;
};

class ProcPrograms final : public ProgramFactsSource {
 public:
  std::optional<ProgramFacts> facts(pid_t pid) override {
    const std::string folder = "/proc/" + std::to_string(pid);
    ProgramFacts facts;
    facts.pid = pid;
    const auto comm = readWholeFile(folder + "/comm", 64);
    if (!comm) return std::nullopt;
    facts.name.assign(comm->begin(), comm->end());
    while (!facts.name.empty() && facts.name.back() == '\n') facts.name.pop_back();
    struct stat info {};
    if (::stat((folder + "/exe").c_str(), &info) != 0) {
      if (errno != EACCES && errno != EPERM) return std::nullopt;
      facts.hidden = true;
      return facts;
    }
    facts.file = std::pair<std::uint64_t, std::uint64_t>(info.st_dev, info.st_ino);
    // This process reads its own link in any case; what counts is whether others may.
    if (pid == ::getpid()) facts.hidden = ::prctl(PR_GET_DUMPABLE) == 0;
    facts.path = programPath(folder + "/exe");
    return facts;
  }
};

// The process behind a unique connection name: the bus's credentials, or its older single call.
std::optional<pid_t> processOf(QDBusConnection& bus, const QString& uniqueName) {
  auto call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "GetConnectionCredentials");
  call << uniqueName;
  const auto reply = dbus::callBlocking(bus, call, 5000);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    const QVariantMap credentials = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    bool ok = false;
    const uint pid = credentials.value("ProcessID").toUInt(&ok);
    if (ok && pid > 0) return static_cast<pid_t>(pid);
  }
  const auto fallback = bus.interface()->servicePid(uniqueName);
  if (fallback.isValid() && fallback.value() > 0) return static_cast<pid_t>(fallback.value());
  return std::nullopt;
}

// The program file a connection shows when asked: the file behind the descriptor it hands over.
std::optional<ProgramFacts> programShownBy(QDBusConnection& bus, const QString& uniqueName, pid_t pid) {
  const auto call = QDBusMessage::createMethodCall(uniqueName, SingleInstance::objectPath, kInstanceInterface,
                                                   QStringLiteral("ProgramFile"));
  const auto reply = dbus::callBlocking(bus, call, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
  const auto file = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
  struct stat info {};
  if (!file.isValid() || ::fstat(file.fileDescriptor(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  ProgramFacts facts;
  facts.pid = pid;
  facts.file = std::pair<std::uint64_t, std::uint64_t>(info.st_dev, info.st_ino);
  facts.path = programPath("/proc/self/fd/" + std::to_string(file.fileDescriptor()));
  return facts;
}

}  // namespace

std::shared_ptr<ProgramFactsSource> ProgramFactsSource::proc() { return std::make_shared<ProcPrograms>(); }

NameOwnerKind judgeNameOwner(const ProgramFacts& mine, const std::optional<ProgramFacts>& owner,
                             const std::optional<ProgramFacts>& shown) {
  if (!owner) return NameOwnerKind::unknown;
  if (owner->pid == mine.pid) return NameOwnerKind::ours;
  // A process chooses its own name, so the name proves nothing.
  const ProgramFacts* program = !owner->hidden ? &*owner : shown ? &*shown : nullptr;
  if (!program) return NameOwnerKind::unknown;
  if (program->file && mine.file && *program->file == *mine.file) return NameOwnerKind::ours;
  if (!program->path.empty() && program->path == mine.path) return NameOwnerKind::ours;
  return NameOwnerKind::stranger;
}

std::string SingleInstance::Owner::description() const {
  if (!facts) return "a process the bus does not name";
  if (facts->hidden) return "process " + std::to_string(facts->pid) + " (\u201c" + facts->name + "\u201d)";
  return "process " + std::to_string(facts->pid) + " (" + (facts->path.empty() ? facts->name : facts->path) + ")";
}

SingleInstance::SingleInstance(QDBusConnection bus, std::shared_ptr<ProgramFactsSource> programs)
    : bus_(std::move(bus)), programs_(std::move(programs)) {}

SingleInstance::~SingleInstance() {
  if (claimed_) {
    bus_.unregisterObject(objectPath);
    bus_.unregisterService(busName);
  }
}

bool SingleInstance::claim(std::function<void()> onActivate) {
  if (!bus_.isConnected()) return false;
  auto object = std::make_unique<ApplicationObject>(std::move(onActivate));
  if (!bus_.registerVirtualObject(objectPath, object.get())) return false;
  auto* interface = bus_.interface();
  const auto reply = interface->registerService(busName, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    bus_.unregisterObject(objectPath);
    return false;
  }
  adaptor_ = std::move(object);
  claimed_ = true;
  return true;
}

bool SingleInstance::activateRunning() {
  auto call = QDBusMessage::createMethodCall(busName, objectPath, kInterface, QStringLiteral("Activate"));
  call << QVariantMap{};
  const auto reply = dbus::callBlocking(bus_, call, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace quorvale

namespace quorvale {

SingleInstance::Owner SingleInstance::nameOwner() {
  Owner owner;
  if (!bus_.isConnected()) return owner;
  const auto unique = bus_.interface()->serviceOwner(busName);
  if (!unique.isValid() || unique.value().isEmpty()) return owner;
  const auto pid = processOf(bus_, unique.value());
  if (!pid) return owner;
  owner.facts = programs_->facts(*pid);
  std::optional<ProgramFacts> shown;
  if (owner.facts && owner.facts->hidden) shown = programShownBy(bus_, unique.value(), *pid);
  const auto mine = programs_->facts(::getpid());
  owner.kind = mine ? judgeNameOwner(*mine, owner.facts, shown) : NameOwnerKind::unknown;
  return owner;
}

SingleInstance::Start SingleInstance::start(std::function<void()> onActivate,
                                            const std::function<void(const std::string&)>& warn, bool handOver) {
  if (claim(std::move(onActivate))) return Start::first;
  const Owner owner = nameOwner();
  if (owner.kind == NameOwnerKind::ours) {
    if (!handOver) return Start::alreadyRunning;
    if (warn) warn("handing over to the running copy, " + owner.description());
    return activateRunning() ? Start::handedOver : Start::ownerSilent;
  }
  // Handing over to a stranger would let any program of this user switch face unlock off by
  // holding the name; it gets no call, and this copy runs.
  if (warn) {
    warn(std::string("WARNING: the bus name ") + busName + " is held by " + owner.description() +
         (owner.kind == NameOwnerKind::stranger ? ", which is not Quorvale Unlock"
                                                : ", which could not be shown to be Quorvale Unlock") +
         ". Something may be trying to keep face unlock from starting. "
         "Quorvale Unlock runs anyway; a second start will not bring this copy forward.");
  }
  return Start::stranger;
}

}  // namespace quorvale
