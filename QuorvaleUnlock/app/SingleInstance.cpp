#include "QuorvaleUnlock/app/SingleInstance.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string_view>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/system/linux/DBusCall.h"

namespace quorvale {

namespace {

namespace fs = std::filesystem;

const QString kInterface = QStringLiteral("org.freedesktop.Application");
constexpr std::size_t kClaimRecordLimit = 128;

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
        "</interface>");
  }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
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

// Field 22 of /proc/<pid>/stat, counted after the command name, which may hold spaces and brackets.
std::optional<std::uint64_t> startedAt(const std::string& folder) {
  const auto stat = readWholeFile(folder + "/stat", 4096);
  if (!stat) return std::nullopt;
  const std::string text(stat->begin(), stat->end());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int index = 3; fields >> field; ++index) {
    if (index != 22) continue;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<ClaimRecord> readClaimRecord(const fs::path& file) {
  const auto bytes = readWholeFile(file, kClaimRecordLimit);
  if (!bytes) return std::nullopt;
  std::istringstream text(std::string(bytes->begin(), bytes->end()));
  long long pid = 0;
  std::uint64_t started = 0;
  if (!(text >> pid >> started) || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return ClaimRecord{static_cast<pid_t>(pid), started};
}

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
    facts.started = startedAt(folder);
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

}  // namespace

std::shared_ptr<ProgramFactsSource> ProgramFactsSource::proc() { return std::make_shared<ProcPrograms>(); }

NameOwnerKind judgeNameOwner(const ProgramFacts& mine, const std::optional<ProgramFacts>& owner,
                             const std::optional<ClaimRecord>& claim) {
  if (!owner) return NameOwnerKind::unknown;
  if (owner->pid == mine.pid) return NameOwnerKind::ours;
  // A process chooses its own name, so the name proves nothing.
  if (owner->hidden) {
    const bool claimed = claim && owner->started && claim->pid == owner->pid && claim->started == *owner->started;
    return claimed ? NameOwnerKind::ours : NameOwnerKind::unknown;
  }
  if (owner->file && mine.file && *owner->file == *mine.file) return NameOwnerKind::ours;
  if (!owner->path.empty() && owner->path == mine.path) return NameOwnerKind::ours;
  return NameOwnerKind::stranger;
}

std::string SingleInstance::Owner::description() const {
  if (!facts) return "a process the bus does not name";
  if (facts->hidden) return "process " + std::to_string(facts->pid) + " (\u201c" + facts->name + "\u201d)";
  return "process " + std::to_string(facts->pid) + " (" + (facts->path.empty() ? facts->name : facts->path) + ")";
}

SingleInstance::SingleInstance(QDBusConnection bus, std::shared_ptr<ProgramFactsSource> programs,
                               std::optional<fs::path> claims)
    : bus_(std::move(bus)), programs_(std::move(programs)), claims_(std::move(claims)) {}

SingleInstance::~SingleInstance() {
  if (claimed_) {
    // A record that names another process is a later copy's: it stays.
    if (const auto file = claimRecordPath(); file && written_ && readClaimRecord(*file) == written_) {
      std::error_code ec;
      fs::remove(*file, ec);
    }
    bus_.unregisterObject(objectPath);
    bus_.unregisterService(busName);
  }
}

std::optional<fs::path> SingleInstance::defaultClaimFolder() {
  // The session's own folder, the user's alone (0700) and emptied at logout.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
  return fs::path(runtime);
}

std::optional<fs::path> SingleInstance::claimRecordPath() const {
  if (!claims_) return std::nullopt;
  return *claims_ / (std::string(busName) + ".claim");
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
  // What a later copy checks the owner against when /proc hides it; only after the name is ours, so
  // a copy that lost the race never writes over the winner's.
  const auto mine = programs_->facts(::getpid());
  if (const auto file = claimRecordPath(); file && mine && mine->started) {
    const ClaimRecord record{mine->pid, *mine->started};
    if (writeFileAtomically(*file, std::to_string(record.pid) + " " + std::to_string(record.started) + "\n"))
      written_ = record;
  }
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
  std::optional<ClaimRecord> claim;
  if (const auto file = claimRecordPath(); file && owner.facts && owner.facts->hidden) claim = readClaimRecord(*file);
  const auto mine = programs_->facts(::getpid());
  owner.kind = mine ? judgeNameOwner(*mine, owner.facts, claim) : NameOwnerKind::unknown;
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
