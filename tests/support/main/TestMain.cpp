// The main of every test program: GoogleTest's run, except that a program in which a test was
// skipped for a missing prerequisite (and none failed) exits 77, which CTest shows as skipped
// instead of passed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

class PrerequisiteWatch final : public ::testing::EmptyTestEventListener {
 public:
  bool missing = false;
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.skipped() && std::string(result.message()).find("missing prerequisite") != std::string::npos) {
      missing = true;
    }
  }
};

bool hasLabel(std::string_view labels, std::string_view wanted) {
  while (!labels.empty()) {
    const auto comma = labels.find(',');
    if (labels.substr(0, comma) == wanted) return true;
    if (comma == std::string_view::npos) break;
    labels.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

// Fontconfig keeps parts of its configuration until the process ends, reachable only from its own
// caches; the leak checker sometimes reports them from a test that draws text. Not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The kit calls this for every Worker it makes and every parallelMap that hands items to its pools (named
// "parallelMap"). CTest tells a test its labels; one that starts the kit's threads without the threads
// label would never run under the thread sanitizer, so it fails (once, naming the first). A failure
// rather than an abort lets the test end its private daemons.
extern "C" void quorvale_worker_made(const char* name) {
  const char* labels = std::getenv("QUORVALE_TEST_LABELS");
  if (labels == nullptr || hasLabel(labels, "threads")) return;  // run by hand, or labelled
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  ADD_FAILURE() << "This test program starts the kit's threads (\"" << name
                << "\") but its test is not labelled threads (labels: " << labels
                << "). Add the label to its line in tests.cmake, so that the thread sanitizer runs it.";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto* watch = new PrerequisiteWatch;  // the listener list owns it
  ::testing::UnitTest::GetInstance()->listeners().Append(watch);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && watch->missing) return 77;
  return status;
}
