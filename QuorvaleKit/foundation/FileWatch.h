#pragma once
// Watches one file that may not exist yet, may be replaced by a rename or may be deleted, through inotify
// on its folder, and calls the handler only when the file really changed: another file under the name, a
// new size or modification time, or the file appearing or going away. Main thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "QuorvaleKit/foundation/InotifyReader.h"

namespace quorvale {

class FileWatch {
 public:
  struct Stamp {
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };

  FileWatch(std::filesystem::path file, std::function<void()> handler);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Takes the file's stamp without calling the handler; nothing when already started or the folder is missing.
  void start();
  void stop();
  bool started() const { return reader_.isOpen(); }
  const std::optional<Stamp>& stamp() const { return stamp_; }

  static std::optional<Stamp> stampOf(const std::filesystem::path& file);

 private:
  void checkFile();

  std::filesystem::path file_;
  std::function<void()> handler_;
  std::optional<Stamp> stamp_;
  bool concerned_ = false;  // in the batch being read
  InotifyReader reader_;
};

}  // namespace quorvale
