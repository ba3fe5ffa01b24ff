// The main of every test program: GoogleTest's run, except that a program in which a test was
// skipped for a missing prerequisite (and none failed) exits 77, which CTest shows as skipped
// instead of passed.

#include <gtest/gtest.h>

#include <string>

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

}  // namespace

// Fontconfig keeps parts of its configuration until the process ends, reachable only from its own
// caches; the leak checker sometimes reports them from a test that draws text. Not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto* watch = new PrerequisiteWatch;  // the listener list owns it
  ::testing::UnitTest::GetInstance()->listeners().Append(watch);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && watch->missing) return 77;
  return status;
}
