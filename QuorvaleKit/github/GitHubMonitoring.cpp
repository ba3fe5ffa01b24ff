#include "QuorvaleKit/github/GitHubMonitoring.h"

#include <cstdlib>
#include <thread>
#include <vector>

#include "QuorvaleKit/devtools/DevTool.h"
#include "QuorvaleKit/github/GitHubAnswers.h"

namespace quorvale {

namespace {

std::optional<std::string> findOpener() {
  std::vector<std::string> candidates;
  if (const char* path = std::getenv("PATH")) candidates = DevTool::onSearchPath(path, "xdg-open");
  candidates.push_back("/usr/bin/xdg-open");
  return DevTool::firstExecutable(candidates);
}

}  // namespace

void runGitHubReadInBackground(std::function<void()> work) { std::thread(std::move(work)).detach(); }

bool isBrowsableAddress(const std::string& address) {
  const auto parsed = githubanswers::WebAddress::parse(address);
  return parsed && (parsed->scheme == "https" || parsed->scheme == "http") && parsed->host.has_value();
}

void openInBrowser(const std::string& address) {
  if (!isBrowsableAddress(address)) return;
  const auto opener = findOpener();
  if (!opener) return;
  std::thread([tool = *opener, address] { DevTool::run(tool, {address}, std::nullopt, std::nullopt, 30); }).detach();
}

}  // namespace quorvale
