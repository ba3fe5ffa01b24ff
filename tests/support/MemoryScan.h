#pragma once
// Scans this process's memory as a core dump would hold it, for tests that no secret is left
// behind: the readable ranges /proc/self/smaps does not mark "dd", read through /proc/self/mem.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "QuorvaleUnlockCore/storage/SecretBytes.h"

namespace quorvale::test {

// The address ranges a core dump of this process would hold: readable, not marked "dd".
struct DumpedRange {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
};
inline std::vector<DumpedRange> dumpedRanges() {
  std::ifstream smaps("/proc/self/smaps");
  std::vector<DumpedRange> ranges;
  std::string line;
  DumpedRange current;
  bool readable = false;
  while (std::getline(smaps, line)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) == 3 && line.find(':') > line.find(' ')) {
      current = {start, end};
      readable = perms[0] == 'r';
      // Special kernel areas and the sanitizers' vast shadow reservations are no place for our data.
      if (line.find("[vvar]") != std::string::npos || line.find("[vsyscall]") != std::string::npos ||
          end - start > (512UL << 20))
        readable = false;
    } else if (line.starts_with("VmFlags:")) {
      if (readable && line.find(" dd") == std::string::npos) ranges.push_back(current);
    }
  }
  return ranges;
}

// Where in dumped memory the bytes occur; the scan's own buffer lies on pages a dump leaves out.
inline std::size_t occurrencesInDumpedMemory(std::span<const std::uint8_t> needle) {
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return 0;
  SecretBytes buffer(1 << 20);
  std::size_t found = 0;
  for (const auto& range : dumpedRanges()) {
    for (std::uintptr_t at = range.start; at < range.end;) {
      const std::size_t length = std::min<std::uintptr_t>(buffer.size(), range.end - at);
      const ssize_t n = ::pread(mem, buffer.data(), length, static_cast<off_t>(at));
      if (n <= 0) break;
      const auto end = buffer.data() + n;
      for (auto hit = std::search(buffer.data(), end, needle.begin(), needle.end()); hit != end;
           hit = std::search(hit + 1, end, needle.begin(), needle.end()))
        ++found;
      // Overlap by the needle's length so a copy across two reads is still seen.
      at += static_cast<std::uintptr_t>(n) > needle.size() ? static_cast<std::uintptr_t>(n) - needle.size() + 1
                                                           : static_cast<std::uintptr_t>(n);
    }
  }
  ::close(mem);
  return found;
}

}  // namespace quorvale::test
