#include "QuorvaleKit/system/InstallLocation.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "QuorvaleKit/foundation/DefaultsStore.h"
#include "QuorvaleKit/system/AppImageContents.h"

extern char** environ;

namespace quorvale::InstallLocation {

namespace {

std::string errorText(const std::error_code& ec) { return ec.message(); }

// Lexically normal and without a trailing separator, so "a/b/" and "a/./b" compare as "a/b".
fs::path standardized(const fs::path& p) {
  fs::path n = p.lexically_normal();
  std::string s = n.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Strictly below the folder.
bool isBelow(const fs::path& location, const fs::path& folder) {
  const std::string l = standardized(location).string();
  const std::string f = standardized(folder).string();
  return l.size() > f.size() + 1 && l.starts_with(f) && l[f.size()] == '/';
}

bool pathWritable(const fs::path& p) { return ::access(p.c_str(), W_OK) == 0; }

std::string percentEncoded(const std::string& path) {
  std::string out;
  for (const unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string localDeletionDate() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

// Moves within a file system, else copies everything and removes the original.
std::error_code moveOrCopy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return {};
  if (ec != std::errc::cross_device_link) return ec;
  ec.clear();
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    return ec;
  }
  fs::remove_all(from, ec);
  return ec;
}

}  // namespace

namespace Texts {
std::string offerMessage(std::string_view appName) { return fmt::format("Move {} to your applications?", appName); }
std::string offerInformative(bool onRemovableMedia) {
  constexpr std::string_view reason =
      "Among your applications, the desktop keeps what you allow it, and updates install in place.";
  if (onRemovableMedia) {
    return fmt::format("It\u2019s running from removable media. {} You can eject the media afterwards.", reason);
  }
  return std::string(reason);
}
std::string failureMessage(std::string_view appName) { return fmt::format("{} couldn\u2019t be moved", appName); }
std::string failureInformative(std::string_view errorDescription) {
  return fmt::format("{} You can move it into ~/.local/bin yourself instead.", errorDescription);
}
}  // namespace Texts

std::optional<fs::path> launchedURL(const UserFolders::Environment& getenv) {
  const char* image = getenv("APPIMAGE");
  if (image == nullptr || image[0] != '/') return std::nullopt;
  return fs::path(image);
}

bool isInApplications(const fs::path& location, const fs::path& home) {
  const fs::path folders[] = {"/usr", "/opt", home / ".local", home / "Applications"};
  for (const auto& folder : folders) {
    if (isBelow(location, folder)) return true;
  }
  return false;
}

bool volumeIsReadOnly(const fs::path& location) {
  struct statvfs info {};
  if (::statvfs(location.c_str(), &info) != 0) return false;
  return (info.f_flag & ST_RDONLY) != 0;
}

bool isOnDiskImage(const fs::path& location, const std::function<bool(const fs::path&)>& readOnly) {
  if (!isBelow(location, "/media") && !isBelow(location, "/run/media")) return false;
  return readOnly ? readOnly(location) : volumeIsReadOnly(location);
}

std::expected<fs::path, InstallError> destinationFolder(const fs::path& home,
                                                        const std::function<bool(const fs::path&)>& writable) {
  const fs::path system = "/usr/local/bin";
  if (writable ? writable(system) : pathWritable(system)) return system;
  const fs::path mine = home / ".local" / "bin";
  std::error_code ec;
  fs::create_directories(mine, ec);
  if (ec || !fs::is_directory(mine, ec)) {
    return std::unexpected(
        InstallError{fmt::format("The folder {} couldn\u2019t be made: {}.", mine.string(),
                                 errorText(ec ? ec : std::make_error_code(std::errc::not_a_directory)))});
  }
  return mine;
}

bool carriesIdentifier(const fs::path& program, std::string_view identifier) {
  if (identifier.empty()) return false;
  // An AppImage's files are compressed: its root folder holds "<identifier>.desktop".
  if (AppImageContents::isAppImage(program)) {
    const auto names = AppImageContents::rootNames(program);
    if (!names) return false;
    const std::string entry = std::string(identifier) + ".desktop";
    return std::find(names->begin(), names->end(), entry) != names->end();
  }
  // Never waits on a FIFO or a device swapped in at the path.
  const int fd = ::open(program.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // Read in blocks, keeping the tail of each so an identifier across two blocks is found.
  std::string window;
  std::string block(1 << 16, '\0');
  bool found = false;
  for (ssize_t n = 0; !found && (n = ::read(fd, block.data(), block.size())) > 0;) {
    window.append(block.data(), static_cast<std::size_t>(n));
    found = window.find(identifier) != std::string::npos;
    if (window.size() > identifier.size()) window.erase(0, window.size() - identifier.size());
  }
  ::close(fd);
  return found;
}

std::expected<fs::path, InstallError> install(const fs::path& source, const fs::path& folder,
                                              const std::optional<std::string>& applicationID,
                                              const std::function<bool(const fs::path&)>& readOnly) {
  const fs::path target = folder / source.filename();
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) {
    const bool same = applicationID && fs::is_regular_file(target, ec) && carriesIdentifier(target, *applicationID);
    if (!same) {
      return std::unexpected(InstallError{fmt::format("Another program named \u201c{}\u201d is already in {}.",
                                                      target.filename().string(), folder.string())});
    }
    if (auto trashed = trash(target); !trashed) return std::unexpected(trashed.error());
  }
  const bool fromMedia = isOnDiskImage(source, readOnly);
  const bool mayRemove = !fromMedia && pathWritable(source.parent_path().empty() ? "." : source.parent_path());
  if (mayRemove) {
    fs::rename(source, target, ec);
    if (!ec) return target;
    ec.clear();
  }
  fs::copy(source, target, fs::copy_options::recursive, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(target, ignored);
    return std::unexpected(InstallError{fmt::format("{} couldn\u2019t be copied to {}: {}.", source.filename().string(),
                                                    folder.string(), errorText(ec))});
  }
  return target;
}

std::expected<fs::path, InstallError> trash(const fs::path& item, const UserFolders::Environment& getenv) {
  const fs::path trashFolder = UserFolders::dataHome(getenv) / "Trash";
  const fs::path files = trashFolder / "files";
  const fs::path info = trashFolder / "info";
  std::error_code ec;
  fs::create_directories(files, ec);
  if (!ec) fs::create_directories(info, ec);
  if (ec) return std::unexpected(InstallError{fmt::format("The Trash couldn\u2019t be opened: {}.", errorText(ec))});
  const fs::path absolute = fs::absolute(item, ec);
  const std::string stem = item.filename().string();
  for (int n = 1; n < 10000; ++n) {
    const std::string name = n == 1 ? stem : fmt::format("{} {}", stem, n);
    const fs::path note = info / (name + ".trashinfo");
    // Creating the note exclusively claims the name, even against another program trashing now.
    const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(
          InstallError{fmt::format("The Trash couldn\u2019t be written: {}.", std::strerror(errno))});
    }
    const std::string text = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n",
                                         percentEncoded(standardized(absolute).string()), localDeletionDate());
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    const fs::path trashed = files / name;
    if (!written || fs::exists(fs::symlink_status(trashed, ec))) {
      fs::remove(note, ec);
      if (!written) return std::unexpected(InstallError{"The Trash couldn\u2019t be written."});
      continue;
    }
    if (const auto moved = moveOrCopy(item, trashed)) {
      fs::remove(note, ec);
      return std::unexpected(InstallError{
          fmt::format("{} couldn\u2019t be moved to the Trash: {}.", item.filename().string(), errorText(moved))});
    }
    return trashed;
  }
  return std::unexpected(InstallError{"The Trash has no free name left."});
}

std::vector<std::string> relaunchArguments(pid_t waitFor, const fs::path& program) {
  return {"/bin/sh", "-c",
          fmt::format("while kill -0 {} 2>/dev/null; do sleep 0.1; done; exec \"$1\"", static_cast<long>(waitFor)),
          "sh", program.string()};
}

bool spawnRelaunch(pid_t waitFor, const fs::path& program) {
  const auto args = relaunchArguments(waitFor, program);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  // A session of its own, so that it survives this process and its terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return rc == 0;
}

void relaunch(const fs::path& program) {
  spawnRelaunch(::getpid(), program);
  std::exit(0);
}

OfferOutcome offerMoveIfNeeded(std::string_view appName, const OfferContext& c) {
  if (c.defaults->boolean(declinedMoveKey).value_or(false)) return OfferOutcome::notNeeded;
  // Only an AppImage carries its models and helpers inside it; a plain program moved alone
  // would leave them behind.
  const auto image = launchedURL(c.getenv);
  if (!image) return OfferOutcome::notNeeded;
  const fs::path source = *image;
  if (isInApplications(source, c.home)) return OfferOutcome::notNeeded;

  const bool onMedia = isOnDiskImage(source, c.volumeIsReadOnly);
  const OfferAnswer answer = c.prompt->askToMove(Texts::offerMessage(appName), Texts::offerInformative(onMedia));
  if (!answer.move) {
    // The box only counts with "Not Now".
    if (answer.suppress) (void)c.defaults->setBoolean(declinedMoveKey, true);
    return OfferOutcome::declined;
  }
  auto installed = destinationFolder(c.home, c.writable);
  if (installed) installed = install(source, *installed, c.applicationID, c.volumeIsReadOnly);
  if (!installed) {
    c.prompt->showFailure(Texts::failureMessage(appName), Texts::failureInformative(installed.error().description));
    return OfferOutcome::failed;
  }
  if (c.relaunch) {
    c.relaunch(*installed);
  } else {
    relaunch(*installed);
  }
  return OfferOutcome::relaunched;
}

}  // namespace quorvale::InstallLocation
