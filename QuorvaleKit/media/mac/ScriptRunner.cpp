#include "QuorvaleKit/media/mac/ScriptRunner.h"

#include <span>
#include <vector>

#include "QuorvaleKit/foundation/Utf8.h"
#include "QuorvaleKit/system/DevTool.h"

namespace quorvale {

std::optional<std::string> Script::run(const std::string& script, bool javaScript, const std::string& runner) {
  std::vector<std::string> arguments;
  if (javaScript) arguments = {"-l", "JavaScript"};
  arguments.push_back("-e");
  arguments.push_back(script);
  // Scripts bound themselves; the limit only keeps a runner that hangs from holding a thread forever.
  const auto result = DevTool::run(runner, arguments, std::nullopt, std::nullopt, 3600);
  if (!result || !result->succeeded()) return std::nullopt;
  const auto& bytes = result->output;
  if (!isValidUtf8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))) return std::nullopt;
  const auto first = result->output.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return std::string();
  const auto last = result->output.find_last_not_of(" \t\r\n\v\f");
  return result->output.substr(first, last - first + 1);
}

}  // namespace quorvale
