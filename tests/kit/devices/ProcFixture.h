#pragma once
// A /proc-like tree written by a test: processes with their stat, status, memory rollup and
// executable link, owned by the user the test names.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorvale::test {

struct FakeProcess {
  pid_t pid = 0;
  pid_t parent = 1;
  std::string exe;  // the link's target; empty for no link (a kernel thread)
  double cpuSeconds = 0;
  unsigned long long started = 1000;
  unsigned long long pssKiB = 0;
  unsigned uid = 1000;
  std::string comm = "proc";
  std::string cgroup = "0::/user.slice/user-1000.slice/session-2.scope\n";

  static FakeProcess of(pid_t id) {
    FakeProcess p;
    p.pid = id;
    return p;
  }
  FakeProcess& withParent(pid_t v) { return parent = v, *this; }
  FakeProcess& withExe(std::string v) { return exe = std::move(v), *this; }
  FakeProcess& withCpu(double v) { return cpuSeconds = v, *this; }
  FakeProcess& withStart(unsigned long long v) { return started = v, *this; }
  FakeProcess& withPss(unsigned long long v) { return pssKiB = v, *this; }
  FakeProcess& withUid(unsigned v) { return uid = v, *this; }
  FakeProcess& withCgroup(std::string v) { return cgroup = std::move(v), *this; }
};

inline void writeProcess(const std::filesystem::path& root, const FakeProcess& p) {
  const auto dir = root / std::to_string(p.pid);
  std::filesystem::create_directories(dir);
  const long hz = ::sysconf(_SC_CLK_TCK);
  const auto ticks = static_cast<unsigned long long>(p.cpuSeconds * static_cast<double>(hz) + 0.5);
  // Split between user and system time so both fields are read.
  const auto user = ticks / 2;
  const auto system = ticks - user;
  std::ofstream(dir / "stat") << p.pid << " (" << p.comm << ") S " << p.parent << " " << p.pid << " " << p.pid
                              << " 0 -1 4194560 100 0 0 0 " << user << " " << system << " 0 0 20 0 1 0 " << p.started
                              << " 1000000 100 18446744073709551615\n";
  std::ofstream(dir / "status") << "Name:\t" << p.comm << "\nUid:\t" << p.uid << "\t" << p.uid << "\t" << p.uid << "\t"
                                << p.uid << "\n";
  std::ofstream(dir / "smaps_rollup") << "00400000-7fff [rollup]\nRss:    " << p.pssKiB * 2
                                      << " kB\nPss:    " << p.pssKiB << " kB\nSwapPss:   0 kB\n";
  std::ofstream(dir / "cgroup") << p.cgroup;
  std::error_code error;
  std::filesystem::remove(dir / "exe", error);
  if (!p.exe.empty()) std::filesystem::create_symlink(p.exe, dir / "exe");
}

}  // namespace quorvale::test
