#include "tests/support/FileTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace quorvale::test {

unsigned fileMode(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool returnsDespiteFifo(const std::filesystem::path& fifo, const std::function<void()>& read, double seconds) {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread reader([&] {
    read();
    done.set_value();
  });
  const bool returned = finished.wait_for(std::chrono::duration<double>(seconds)) == std::future_status::ready;
  while (!returned && finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    // A writer lets a blocked open of the FIFO return; closing it ends any read at once.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  reader.join();
  return returned;
}

}  // namespace quorvale::test
