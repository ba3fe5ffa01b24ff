#include "QuorvaleKit/github/GitHubMonitoring.h"

#include "QuorvaleKit/devtools/DevTool.h"
#include "QuorvaleKit/github/GitHubAnswers.h"

namespace quorvale {

bool isBrowsableAddress(const std::string& address) {
  const auto parsed = githubanswers::WebAddress::parse(address);
  return parsed && (parsed->scheme == "https" || parsed->scheme == "http") && parsed->host.has_value();
}

void openInBrowser(const std::string& address) {
  if (isBrowsableAddress(address)) DevTool::openWithDesktop(address);
}

}  // namespace quorvale
