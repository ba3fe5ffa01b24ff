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
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/shared/linux/DBusSharedChangeNotifier.h"
#include "QuorvaleKit/system/KitContext.h"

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

// The kit context's notifier for documents whose owner gives none.
struct DefaultNotifier {
  std::shared_ptr<SharedChangeNotifier> notifier;
};

DefaultNotifier& defaultNotifierSlot() {
  return KitContext::required().service<DefaultNotifier>(
      [](KitContext&) { return std::make_unique<DefaultNotifier>(); });
}

bool isSinglePathComponent(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos && name != "." && name != "..";
}

}  // namespace

std::string SharedDocumentError::message() const {
  std::string sentence;
  switch (kind) {
    case Kind::notLocked:
      sentence = "The document could not be locked for writing.";
      break;
    case Kind::unreadableFileKept:
      sentence = "The document's file cannot be read and could not be set aside.";
      break;
    case Kind::notEncodable:
      sentence = "The document could not be encoded.";
      break;
    case Kind::notWritten:
      sentence = "The document could not be written.";
      break;
  }
  return detail.empty() ? sentence : sentence + " " + detail;
}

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

std::shared_ptr<SharedChangeNotifier> defaultNotifier() {
  auto& slot = defaultNotifierSlot().notifier;
  if (!slot && QCoreApplication::instance() != nullptr) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) slot = std::make_shared<DBusSharedChangeNotifier>(bus, KitContext::required().loop());
  }
  return slot;
}

}  // namespace SharedDocuments

namespace shared_detail {

namespace {

// Opens (creating) the lock file only when it is a regular file; -1 with errno otherwise.
int openLockFile(const fs::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// Whether the path still names the file the descriptor has open.
bool stillAtPath(int fd, const fs::path& lockFile) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(fd, &opened) == 0 && ::lstat(lockFile.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(const fs::path& lockFile) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = openLockFile(lockFile);
    if (fd < 0) {
      if (errno != ELOOP && errno != EINVAL) return;
      // A link or a FIFO where the lock file belongs would leave every writer without a lock:
      // replace it with a regular file (a folder there cannot be removed, and the lock fails).
      struct stat info {};
      if (::lstat(lockFile.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        ::unlink(lockFile.c_str());
      }
      continue;
    }
    int rc = 0;
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(fd);
      return;
    }
    // Another process may have replaced the lock file between our open and our lock.
    if (stillAtPath(fd, lockFile)) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

std::expected<std::optional<std::string>, FileError> readFile(const fs::path& file) {
  auto bytes = readWholeFile(file, kMaxDocumentBytes);
  if (!bytes) {
    if (bytes.error().code == ENOENT) return std::optional<std::string>();
    return std::unexpected(bytes.error());
  }
  return std::optional<std::string>(std::string(bytes->begin(), bytes->end()));
}

std::optional<StoredJson> parseStored(const std::string& bytes) {
  const std::optional<nlohmann::json> parsed = parseJson(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const nlohmann::json& j = *parsed;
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
    // The range first: converting a double outside it to an integer is undefined.
    if (!(d >= -9.2e18 && d <= 9.2e18) || d != std::trunc(d)) return std::nullopt;
    stored.revision = static_cast<std::int64_t>(d);
  } else {
    return std::nullopt;
  }
  stored.value = *value;
  return stored;
}

}  // namespace shared_detail
}  // namespace quorvale
