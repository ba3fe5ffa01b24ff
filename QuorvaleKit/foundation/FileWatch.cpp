#include "QuorvaleKit/foundation/FileWatch.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <utility>

namespace quorvale {

FileWatch::FileWatch(std::filesystem::path file, std::function<void()> handler)
    : file_(std::move(file)),
      handler_(std::move(handler)),
      reader_(
          [this](const inotify_event& event) {
            if ((event.mask & IN_Q_OVERFLOW) || (event.len > 0 && file_.filename().string() == event.name))
              concerned_ = true;
          },
          [this] {
            // Each batch of events is one look, so a burst of writes costs one stat.
            if (std::exchange(concerned_, false)) checkFile();
          }) {}

FileWatch::~FileWatch() { stop(); }

std::optional<FileWatch::Stamp> FileWatch::stampOf(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return Stamp{static_cast<std::uint64_t>(info.st_ino), static_cast<std::int64_t>(info.st_size),
               static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

void FileWatch::start() {
  if (reader_.isOpen() || !reader_.open()) return;
  // The folder, not the file: events about the name keep coming when the file is replaced or recreated.
  const auto folder = file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
  if (reader_.add(folder, IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE |
                              IN_ONLYDIR) < 0) {
    reader_.close();
    return;
  }
  stamp_ = stampOf(file_);
}

void FileWatch::stop() {
  reader_.close();
  stamp_.reset();
}

void FileWatch::checkFile() {
  const auto now = stampOf(file_);
  if (now == stamp_) return;
  stamp_ = now;
  if (handler_) handler_();
}

}  // namespace quorvale
