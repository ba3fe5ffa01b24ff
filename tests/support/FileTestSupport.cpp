#include "tests/support/FileTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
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

std::optional<int> exitStatusAsOutsider(const std::function<int()>& run) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                             ::setresuid(kNobody, kNobody, kNobody) != 0)) {
      ::_exit(255);
    }
    ::_exit(run());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return std::nullopt;
  return WEXITSTATUS(status);
}

std::vector<std::uint8_t> pngHeader(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  bytes.insert(bytes.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
  return bytes;
}

void expectOutsideFilesRefused(const std::vector<OutsideFileCase>& cases) {
  namespace fs = std::filesystem;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(c.file.parent_path());
    fs::remove(c.file);
    { std::ofstream(c.file, std::ios::binary) << c.content; }
    EXPECT_TRUE(c.reads()) << "the plain file was not read";

    fs::remove(c.file);
    ASSERT_EQ(::mkfifo(c.file.c_str(), 0600), 0);
    bool read = true;
    EXPECT_TRUE(returnsDespiteFifo(c.file, [&] { read = c.reads(); })) << "the reader waited on a FIFO";
    EXPECT_FALSE(read) << "the reader took something from a FIFO";
    fs::remove(c.file);

    if (c.cap > 0) {
      ASSERT_LE(c.content.size(), c.cap);
      {
        std::ofstream out(c.file, std::ios::binary);
        out << c.content << std::string(c.cap + 1 - c.content.size(), c.pad);
      }
      EXPECT_FALSE(c.reads()) << "a file over the cap was read";
      fs::remove(c.file);
    }
    // Later cases and the fixture may expect the plain file back.
    std::ofstream(c.file, std::ios::binary) << c.content;
  }
}

}  // namespace quorvale::test
