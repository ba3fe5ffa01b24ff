#include "QuorvaleKit/shared/SharedDocument.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/shared/linux/DBusSharedChangeNotifier.h"

namespace quorvale {

namespace fs = std::filesystem;

namespace {

Q_LOGGING_CATEGORY(sharedLog, "app.kelpmarrows.shared")

std::mutex& stateMutex() {
  static std::mutex m;
  return m;
}

std::optional<std::string>& namespaceSlot() {
  static std::optional<std::string> value;
  return value;
}

std::shared_ptr<SharedChangeNotifier>& notifierSlot() {
  static std::shared_ptr<SharedChangeNotifier> value;
  return value;
}

bool isSinglePathComponent(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos && name != "." && name != "..";
}

}  // namespace

namespace SharedDocuments {

void setNamespace(std::optional<std::string> name) {
  if (name && !isSinglePathComponent(*name)) {
    // A namespace with more than one path level could move the store out of its folder.
    qCWarning(sharedLog) << "ignoring the shared namespace" << QString::fromStdString(*name)
                         << "- it must be one folder name; using none";
    name.reset();
  }
  std::lock_guard lock(stateMutex());
  namespaceSlot() = std::move(name);
}

std::optional<std::string> currentNamespace() {
  std::lock_guard lock(stateMutex());
  return namespaceSlot();
}

fs::path folder() {
  fs::path result = UserFolders::dataHome() / "Quorvale" / "Shared";
  if (auto ns = currentNamespace(); ns && !ns->empty()) result /= *ns;
  (void)createPrivateFolders(result);  // a folder that cannot be made shows as a failed write
  return result;
}

std::string changeKey(std::string_view name) {
  if (auto ns = currentNamespace()) return *ns + "/" + std::string(name);
  return std::string(name);
}

void setDefaultNotifier(std::shared_ptr<SharedChangeNotifier> notifier) {
  std::lock_guard lock(stateMutex());
  notifierSlot() = std::move(notifier);
}

std::shared_ptr<SharedChangeNotifier> defaultNotifier() {
  std::lock_guard lock(stateMutex());
  auto& slot = notifierSlot();
  if (!slot && QCoreApplication::instance() != nullptr) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
      static QtMainLoop loop;
      slot = std::make_shared<DBusSharedChangeNotifier>(bus, loop);
    }
  }
  return slot;
}

}  // namespace SharedDocuments

namespace shared_detail {

FileLock::FileLock(const fs::path& lockFile) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  int rc = 0;
  do {
    rc = ::flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

std::optional<std::string> readFile(const fs::path& file) {
  auto bytes = readWholeFile(file);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<StoredJson> parseStored(const std::string& bytes) {
  const nlohmann::json j = nlohmann::json::parse(bytes, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto revision = j.find("revision");
  const auto value = j.find("value");
  if (revision == j.end() || value == j.end()) return std::nullopt;
  StoredJson stored;
  if (revision->is_number_integer() && !revision->is_number_unsigned()) {
    stored.revision = revision->get<std::int64_t>();
  } else if (revision->is_number_unsigned()) {
    const auto u = revision->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    stored.revision = static_cast<std::int64_t>(u);
  } else if (revision->is_number_float()) {
    // A whole number written with a fraction part ("3.0") is still an integer.
    const double d = revision->get<double>();
    if (d != static_cast<double>(static_cast<std::int64_t>(d)) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    stored.revision = static_cast<std::int64_t>(d);
  } else {
    return std::nullopt;
  }
  stored.value = *value;
  return stored;
}

}  // namespace shared_detail
}  // namespace quorvale
