#pragma once
// A stand-in `gh` for tests: a shell script written into a temporary folder that answers each request
// (chosen by its last argument) with captured output, an exit status, error text or a long sleep, and
// records the arguments and the quiet-mode variables of every call.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QuorvaleKit/github/GitHubCLI.h"
#include "tests/support/TestSupport.h"

namespace quorvale::test {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string fixture(const std::string& name) {
  return readFile(sourceDir() / "tests" / "kit" / "github" / "fixtures" / name);
}

class FakeGh {
 public:
  struct Reply {
    std::string output;
    std::string errors;
    int status = 0;
    double sleep = 0;  // seconds before answering
  };
  struct Call {
    std::vector<std::string> arguments;
    std::string quietVariables;  // GH_PROMPT_DISABLED|GH_NO_UPDATE_NOTIFIER|NO_COLOR
    std::string input;
  };

  FakeGh() {
    const auto script = dir_ / "gh";
    std::ofstream(script) << "#!/bin/sh\n"
                             "d='"
                          << dir_.path().string()
                          << "'\n"
                             "last=; for a in \"$@\"; do last=$a; done\n"
                             "k=default\n"
                             "for f in \"$d\"/r.*.key; do\n"
                             "  [ -e \"$f\" ] || continue\n"
                             "  if [ \"$(cat \"$f\")\" = \"$last\" ]; then k=$(basename \"$f\" .key); k=${k#r.}; fi\n"
                             "done\n"
                             "call=$(mktemp \"$d/call.XXXXXXXX\")\n"
                             "printf '%s\\0' \"$@\" > \"$call.args\"\n"
                             "printf '%s|%s|%s' \"$GH_PROMPT_DISABLED\" \"$GH_NO_UPDATE_NOTIFIER\" \"$NO_COLOR\" > "
                             "\"$call.env\"\n"
                             "cat > \"$call.input\"\n"
                             "r=\"$d/r.$k\"\n"
                             "[ -e \"$r.sleep\" ] && sleep \"$(cat \"$r.sleep\")\"\n"
                             "[ -e \"$r.out\" ] && cat \"$r.out\"\n"
                             "[ -e \"$r.err\" ] && cat \"$r.err\" >&2\n"
                             "[ -e \"$r.status\" ] && exit \"$(cat \"$r.status\")\"\n"
                             "exit 0\n";
    ::chmod(script.c_str(), 0755);
  }

  std::string path() const { return (dir_ / "gh").string(); }

  // Looks for a missing tool first, as the search path would, then finds this one.
  GitHubCLI::Setup setup(double timeout = 10) const {
    return GitHubCLI::Setup{{(dir_ / "absent" / "gh").string(), path()}, timeout};
  }

  // The reply to requests whose last argument is `request`; the empty text sets the reply to any other.
  void answer(const std::string& request, const Reply& reply) {
    const std::string key = request.empty() ? "default" : std::to_string(++keys_);
    const auto base = dir_.path() / ("r." + key);
    if (!request.empty()) std::ofstream(base.string() + ".key") << request;
    std::ofstream(base.string() + ".out", std::ios::binary) << reply.output;
    std::ofstream(base.string() + ".err", std::ios::binary) << reply.errors;
    std::ofstream(base.string() + ".status") << reply.status;
    if (reply.sleep > 0) {
      std::ofstream(base.string() + ".sleep") << reply.sleep;
    } else {
      std::filesystem::remove(base.string() + ".sleep");
    }
  }

  std::vector<Call> calls() const {
    std::vector<Call> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const auto name = entry.path().filename().string();
      if (!name.starts_with("call.") || name.find('.', 5) != std::string::npos) continue;
      Call call;
      std::string args = readFile(entry.path().string() + ".args");
      std::size_t begin = 0;
      while (begin < args.size()) {
        const std::size_t end = args.find('\0', begin);
        call.arguments.push_back(args.substr(begin, end - begin));
        begin = end + 1;
      }
      call.quietVariables = readFile(entry.path().string() + ".env");
      call.input = readFile(entry.path().string() + ".input");
      out.push_back(std::move(call));
    }
    return out;
  }

  // The last argument of every call, sorted: which requests were made, whatever their order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const auto& call : calls()) out.push_back(call.arguments.empty() ? "" : call.arguments.back());
    std::sort(out.begin(), out.end());
    return out;
  }

  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  int keys_ = 0;
};

}  // namespace quorvale::test
