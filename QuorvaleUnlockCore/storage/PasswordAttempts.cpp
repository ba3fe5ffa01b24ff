#include "QuorvaleUnlockCore/storage/PasswordAttempts.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <system_error>

#include "QuorvaleKit/foundation/AtomicFile.h"
#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/JsonInput.h"

namespace quorvale {

namespace {
constexpr std::size_t kMaxFileBytes = 4096;
constexpr int kMaxCount = 1000000;
constexpr const char* kCannotSave = "The count of wrong passwords can\u2019t be saved";

std::string errnoText(int code) { return std::error_code(code, std::generic_category()).message(); }
}  // namespace

Duration AttemptBackoff::waitAfter(int count) const {
  if (count < freeAttempts) return 0;
  const int doublings = std::min(count - freeAttempts, 30);
  return std::min(firstWait * std::ldexp(1.0, doublings), longestWait);
}

Duration AttemptBackoff::remaining(const FailedAttempts& attempts, TimePoint now) const {
  const Duration wait = waitAfter(attempts.count);
  if (wait <= 0) return 0;
  const Duration elapsed = std::max(0.0, now - attempts.last);
  return std::max(0.0, wait - elapsed);
}

PasswordAttempts::PasswordAttempts(std::filesystem::path file, Clock clock, AttemptBackoff rule)
    : file_(std::move(file)), clock_(std::move(clock)), rule_(rule) {}

std::optional<FailedAttempts> PasswordAttempts::parse(std::string_view text) {
  const auto json = parseJson(text, 4);
  if (!json || !json->is_object()) return std::nullopt;
  const auto count = json->find("failures");
  const auto last = json->find("last");
  if (count == json->end() || last == json->end() || !count->is_number_integer() || !last->is_number())
    return std::nullopt;
  const auto n = count->get<long long>();
  const double t = last->get<double>();
  if (n < 0 || !std::isfinite(t)) return std::nullopt;
  return FailedAttempts{static_cast<int>(std::min<long long>(n, kMaxCount)), t};
}

PasswordAttempts::Folder PasswordAttempts::inspectFolder(std::string& why) const {
  const std::filesystem::path folder = file_.parent_path();
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return Folder::missing;
    why = fmt::format("{} in \u201c{}\u201d: {}.", kCannotSave, folder.string(), errnoText(errno));
    return Folder::unusable;
  }
  if (!S_ISDIR(info.st_mode)) {
    why = fmt::format("{}: remove the file \u201c{}\u201d, which stands where its folder goes.", kCannotSave,
                      folder.string());
    return Folder::unusable;
  }
  // Its owner, or anyone who may write in it, can take the record away and so end the wait.
  if (info.st_uid != ::geteuid()) {
    why = fmt::format("{}: the folder \u201c{}\u201d belongs to another user; it must be removed.", kCannotSave,
                      folder.string());
    return Folder::unusable;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    if (::chmod(folder.c_str(), info.st_mode & 07755) != 0) {
      why = fmt::format(
          "{}: other users may change the folder \u201c{}\u201d, and it couldn\u2019t be closed "
          "to them ({}).",
          kCannotSave, folder.string(), errnoText(errno));
      return Folder::unusable;
    }
    return Folder::opened;
  }
  return Folder::ours;
}

FailedAttempts PasswordAttempts::load() {
  spoiled_ = false;
  FailedAttempts read;
  std::string why;
  const Folder folder = inspectFolder(why);
  if (folder == Folder::unusable) {
    report(why);
  } else if (!unsaved_) {
    problem_.reset();
  }
  switch (folder) {
    case Folder::missing:
      break;
    case Folder::ours: {
      const auto bytes = readWholeFile(file_, kMaxFileBytes);
      if (!bytes) {
        spoiled_ = bytes.error().code != ENOENT;
        break;
      }
      const auto parsed = parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      struct stat info {};
      const bool ours = ::lstat(file_.c_str(), &info) == 0 && info.st_uid == ::geteuid();
      if (parsed && ours) {
        read = *parsed;
      } else {
        spoiled_ = true;
      }
      break;
    }
    case Folder::opened:
    case Folder::unusable:
      spoiled_ = true;
      break;
  }
  if (spoiled_) read = {rule_.freeAttempts, clock_()};
  // The count this object could not save holds until the file shows one at least as high.
  if (unsaved_ && (spoiled_ || read.count <= unsaved_->count)) return *unsaved_;
  return read;
}

void PasswordAttempts::report(std::string why) {
  if (problem_ != why) std::fprintf(stderr, "quorvale-unlock: %s\n", why.c_str());
  problem_ = std::move(why);
}

void PasswordAttempts::cannotSave(const FailedAttempts& attempts, std::string why) {
  unsaved_ = attempts;
  report(std::move(why));
}

void PasswordAttempts::save(const FailedAttempts& attempts) {
  const std::filesystem::path folder = file_.parent_path();
  if (std::string why; inspectFolder(why) == Folder::unusable) return cannotSave(attempts, std::move(why));
  auto failed = [&](const FileError& error) {
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(file_, ec))) {
      return cannotSave(attempts, fmt::format("{}: remove the folder \u201c{}\u201d, which stands where its file goes.",
                                              kCannotSave, file_.string()));
    }
    if (error.code == ENOTDIR) {
      return cannotSave(attempts, fmt::format("{}: remove the file \u201c{}\u201d, which stands where its folder goes.",
                                              kCannotSave, error.path));
    }
    cannotSave(attempts, fmt::format("{} in \u201c{}\u201d: {}.", kCannotSave, folder.string(), errnoText(error.code)));
  };
  if (attempts.count == 0) {
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return failed(FileError{errno, "remove", file_.string()});
  } else {
    if (auto made = createPrivateFolders(folder); !made) return failed(made.error());
    const std::string text = nlohmann::json{{"failures", attempts.count}, {"last", attempts.last}}.dump();
    if (auto written = writeFileAtomically(file_, std::string_view(text)); !written) return failed(written.error());
  }
  unsaved_.reset();
  problem_.reset();
}

Duration PasswordAttempts::waitBeforeNextTry() {
  std::lock_guard lock(mutex_);
  const FailedAttempts attempts = load();
  // A spoiled record is rewritten as read, so its wait runs out like any other.
  if (spoiled_) save(attempts);
  return rule_.remaining(attempts, clock_());
}

void PasswordAttempts::recordFailure() {
  std::lock_guard lock(mutex_);
  FailedAttempts attempts = load();
  attempts.count = std::min(attempts.count + 1, kMaxCount);
  attempts.last = clock_();
  save(attempts);
}

void PasswordAttempts::recordSuccess() {
  std::lock_guard lock(mutex_);
  save({});
}

std::optional<std::string> PasswordAttempts::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

}  // namespace quorvale
