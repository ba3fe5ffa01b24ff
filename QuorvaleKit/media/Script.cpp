#include "QuorvaleKit/media/Script.h"

#include <fmt/format.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <vector>

namespace quorvale {

namespace {
std::optional<double> readDecimal(const std::string& text) {
  if (text.empty() || text.front() == ' ' || text.front() == '\t' || text.front() == '\n') return std::nullopt;
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, c);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}
}  // namespace

std::string Script::appleScriptLiteral(std::string_view text) {
  std::string escaped(text);
  replaceAll(escaped, "\\", "\\\\");
  replaceAll(escaped, "\"", "\\\"");
  return "\"" + escaped + "\"";
}

std::string Automation::automationScript(std::string_view bundleID, std::int64_t timeout, std::string_view body) {
  return fmt::format(
      "if application id \"{0}\" is running then\n"
      "    with timeout of {1} seconds\n"
      "        tell application id \"{0}\"\n"
      "            {2}\n"
      "        end tell\n"
      "    end timeout\n"
      "end if",
      bundleID, timeout, body);
}

std::optional<bool> Automation::automationPermission(std::string_view) { return std::nullopt; }

std::string PlayerScripts::playerScript(std::string_view bundleID) {
  const std::string duration =
      bundleID == "com.spotify.client" ? "((duration of current track) / 1000)" : "(duration of current track)";
  const std::string body =
      "if player state is not stopped then\n"
      "    return (name of current track) & \"||\" & (artist of current track) & \"||\" & (player state as text) & "
      "\"||\" & (player position as text) & \"||\" & (" +
      duration + " as text)\nend if";
  return Automation::automationScript(bundleID, 2, body);
}

std::optional<NowPlayingSource> PlayerScripts::readReply(std::string_view bundleID,
                                                         const std::optional<std::string>& reply,
                                                         std::optional<std::string> appName, TimePoint now) {
  if (!reply || reply->empty()) return std::nullopt;
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const auto at = reply->find("||", start);
    fields.push_back(reply->substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  if (fields.size() != 5 || fields[0].empty()) return std::nullopt;
  const auto number = [](std::string text) {
    replaceAll(text, ",", ".");
    return readDecimal(text);
  };
  NowPlayingSource source;
  source.origin = NowPlayingSource::Script{std::string(bundleID)};
  source.appID = std::string(bundleID);
  if (appName) {
    replaceAll(*appName, ".app", "");
    source.appName = std::move(*appName);
  }
  source.title = fields[0];
  if (!fields[1].empty()) source.artist = fields[1];
  source.isPlaying = fields[2] == "playing";
  source.elapsed = number(fields[3]);
  source.duration = number(fields[4]);
  source.stamp = now;
  source.rate = 1.0;
  source.commands = {2, 4, 5, 24};
  source.skipInterval = 15.0;
  return source;
}

}  // namespace quorvale
