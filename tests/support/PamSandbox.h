#pragma once
// Real PAM for tests: this test program runs again under pam_wrapper, whose service folder holds
// a service file that authenticates through pam_matrix against a password file made here. Its
// account step is pam_matrix's own, or another module's line for the services named so.

#include <cstdlib>
#include <fstream>

#include "tests/support/TestSupport.h"

namespace quorvale::test {

class PamSandbox {
 public:
  using Users = std::vector<std::pair<std::string, std::string>>;  // user, password

  using AccountLines = std::vector<std::pair<std::string, std::string>>;  // service, its account line

  // `service` and every service of `accounts` authenticate the users; their account steps differ.
  PamSandbox(const std::string& service, const Users& users, const AccountLines& accounts = {}) {
    library_ = findFirst({"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"},
                         "libpam_wrapper.so");
    matrix_ = findFirst({"/usr/lib/x86_64-linux-gnu/pam_wrapper", "/usr/lib/aarch64-linux-gnu/pam_wrapper",
                         "/usr/lib64/pam_wrapper", "/usr/lib/pam_wrapper"},
                        "pam_matrix.so");
    if (!library_ || !matrix_) return;
    std::filesystem::create_directories(dir_ / "services");
    {
      std::ofstream passdb(dir_ / "passdb");
      for (const auto& [user, password] : users) passdb << user << ":" << password << ":" << service << "\n";
    }
    const std::string matrix = matrix_->string() + " passdb=" + (dir_ / "passdb").string();
    std::ofstream(dir_ / "services" / service) << "auth required " << matrix << "\naccount required " << matrix << "\n";
    for (const auto& [name, line] : accounts) {
      std::ofstream(dir_ / "services" / name) << "auth required " << matrix << "\n" << line << "\n";
    }
    ok_ = true;
  }

  bool ok() const { return ok_; }

  // Runs this program again under pam_wrapper with only the tests that `filter` selects; its exit status.
  std::optional<int> runSelf(const std::string& filter, double timeoutSeconds = 120.0) const {
    return runSelfWith({"--gtest_filter=" + filter}, timeoutSeconds);
  }

  // Runs this program again under pam_wrapper with the given arguments; its exit status. `said`, when
  // given, takes what the run wrote (its end): a child's output goes to a file of its own, shown only when
  // it fails, and a program that reports through its rerun would otherwise say nothing.
  std::optional<int> runSelfWith(const std::vector<std::string>& arguments, double timeoutSeconds,
                                 std::string* said = nullptr) const {
    std::vector<std::string> argv = {std::filesystem::read_symlink("/proc/self/exe").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // A sanitizer runtime has to come first among the preloaded libraries. The sanitizers refuse the deep
    // binding pam_wrapper loads libpam with; it leaves it out by itself only beside the address sanitizer,
    // otherwise when told (Debian's reads the variable under uid_wrapper's name).
    std::string preload = library_->string();
    for (const char* runtime : {"libasan.so", "libtsan.so"}) {
      if (auto sanitizer = loadedLibrary(runtime)) preload = sanitizer->string() + ":" + preload;
    }
    ChildProcess child(argv, {{"LD_PRELOAD", preload},
                              {"PAM_WRAPPER_DISABLE_DEEPBIND", "1"},
                              {"UID_WRAPPER_DISABLE_DEEPBIND", "1"},
                              {"PAM_WRAPPER", "1"},
                              {"PAM_WRAPPER_SERVICE_DIR", (dir_ / "services").string()},
                              {"QUORVALE_PAM_SERVICE_DIR", (dir_ / "services").string()}});
    const auto status = child.wait(timeoutSeconds);
    if (said) *said = child.output();
    return status;
  }

  // Inside the rerun: the folder that holds the service files; none outside it.
  static std::optional<std::filesystem::path> serviceDirectory() {
    const char* dir = std::getenv("QUORVALE_PAM_SERVICE_DIR");
    if (dir == nullptr) return std::nullopt;
    return std::filesystem::path(dir);
  }

 private:
  static std::optional<std::filesystem::path> loadedLibrary(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
      const auto slash = line.find('/');
      if (slash != std::string::npos && line.find(name, slash) != std::string::npos) return line.substr(slash);
    }
    return std::nullopt;
  }

  static std::optional<std::filesystem::path> findFirst(const std::vector<std::filesystem::path>& dirs,
                                                        const std::string& name) {
    for (const auto& dir : dirs) {
      if (std::filesystem::exists(dir / name)) return dir / name;
    }
    return std::nullopt;
  }

  TempDir dir_;
  std::optional<std::filesystem::path> library_;
  std::optional<std::filesystem::path> matrix_;
  bool ok_ = false;
};

}  // namespace quorvale::test
