// The shelf's search for a file renamed within its folder, in a folder of 200,000 files where it is
// not found: bounded by its limit, against reading the whole folder as it did before.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "QuorvaleKit/content/SharedShelf.h"

namespace {

namespace fs = std::filesystem;

constexpr int kEntries = 200000;

const fs::path& folder() {
  static const fs::path made = [] {
    char pattern[] = "/tmp/quorvale-shelf-bench-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    for (int i = 0; i < kEntries; ++i) std::ofstream(dir / ("file-" + std::to_string(i)));
    std::atexit([] { fs::remove_all(folder()); });
    return dir;
  }();
  return made;
}

void searchFor(benchmark::State& state, std::size_t limit) {
  const fs::path& dir = folder();
  for (auto _ : state) {
    // As the shelf matches: one lstat per entry, for an inode nobody has.
    const auto search = quorvale::SharedShelf::searchFolder(dir, limit, [](const fs::path& entry) {
      struct stat info {};
      return ::lstat(entry.c_str(), &info) == 0 && info.st_ino == 0;
    });
    benchmark::DoNotOptimize(search.examined);
    state.counters["examined"] = static_cast<double>(search.examined);
  }
}

void BM_RenameSearchWithItsLimit(benchmark::State& state) {
  searchFor(state, quorvale::SharedShelf::renameSearchLimit);
}
void BM_RenameSearchOfTheWholeFolder(benchmark::State& state) {
  searchFor(state, std::numeric_limits<std::size_t>::max());
}

BENCHMARK(BM_RenameSearchWithItsLimit)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RenameSearchOfTheWholeFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
