#pragma once
// Shared-document helpers for the content tests: a private documents folder, and real writer processes.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "QuorvaleKit/shared/SharedDocument.h"
#include "tests/support/TestSupport.h"

namespace quorvale::test {

// Points the shared documents at a fresh folder for as long as it lives.
class DocumentsFolder {
 public:
  DocumentsFolder() {
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    SharedDocuments::setNamespace(std::nullopt);
  }
  std::filesystem::path folder() const { return SharedDocuments::folder(); }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

inline std::string readFileText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs `each` updates of document `name` in each of `processes` forked processes at the same time, every
// process with its own document object; `change(value, process, i)` is the change. True when all succeeded.
template <class Value>
bool updateFromProcesses(const std::string& name, const Value& fallback, int processes, int each,
                         const std::function<void(Value&, int, int)>& change) {
  std::vector<pid_t> children;
  for (int p = 0; p < processes; ++p) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      SharedDocument<Value> doc(name, fallback, nullptr);
      for (int i = 0; i < each; ++i) doc.update([&](Value& v) { change(v, p, i); });
      ::_exit(0);
    }
    children.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

}  // namespace quorvale::test
