#include "QuorvaleKit/localdev/ShellCommand.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numfmt.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "QuorvaleKit/foundation/TextOrder.h"
#include "QuorvaleKit/foundation/TextUnits.h"
#include "QuorvaleKit/foundation/UserFolders.h"
#include "QuorvaleKit/system/DevTool.h"

namespace quorvale {

namespace {

// Scalars of valid UTF-8 (callers repair their text first; a stray byte reads as U+FFFD).
std::u32string decode(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    char32_t value = 0xFFFD;
    std::size_t length = 1;
    if (c < 0x80) {
      value = c;
    } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
      value = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      length = 2;
    } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
      value = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
              (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      length = 3;
    } else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
      value = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
              ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
              (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
      length = 4;
    }
    out.push_back(value);
    i += length;
  }
  return out;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view scalars) {
  std::string out;
  for (char32_t c : scalars) append(out, c);
  return out;
}

// Repaired first, so a stray byte comes out as U+FFFD.
std::string trimWhiteAndBreaks(std::string_view text) {
  const std::string repaired = DevTool::repairUtf8(std::string(text));
  return std::string(TextOrder::trimWhere(repaired, TextOrder::isWhiteSpace));
}

// "~" and "~/…" become the home folder, "~name" that user's; an unknown user stays as written.
std::string expandTilde(const std::string& path) {
  if (path.empty() || path.front() != '~') return path;
  const auto slash = path.find('/');
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
  if (user.empty()) return UserFolders::home().string() + rest;
  if (const passwd* pw = ::getpwnam(user.c_str()); pw && pw->pw_dir) return std::string(pw->pw_dir) + rest;
  return path;
}

std::string base64UrlSafe(const unsigned char* data, std::size_t size) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < size; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    for (int shift : {18, 12, 6, 0}) out.push_back(alphabet[(v >> shift) & 0x3F]);
  }
  if (size - i == 1) {
    const std::uint32_t v = data[i] << 16;
    out.push_back(alphabet[(v >> 18) & 0x3F]);
    out.push_back(alphabet[(v >> 12) & 0x3F]);
  } else if (size - i == 2) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(alphabet[(v >> 18) & 0x3F]);
    out.push_back(alphabet[(v >> 12) & 0x3F]);
    out.push_back(alphabet[(v >> 6) & 0x3F]);
  }
  return out;
}

std::string formatMeasures(const std::vector<icu::Measure*>& measures, const std::string& localeName, bool oneDecimal) {
  UErrorCode error = U_ZERO_ERROR;
  const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault() : icu::Locale(localeName.c_str());
  icu::NumberFormat* number = icu::NumberFormat::createInstance(locale, error);
  if (U_FAILURE(error) || !number) return {};
  if (oneDecimal) {
    number->setMinimumFractionDigits(1);
    number->setMaximumFractionDigits(1);
    number->setRoundingMode(icu::NumberFormat::kRoundHalfEven);
  } else {
    number->setMaximumFractionDigits(0);
  }
  icu::MeasureFormat format(locale, UMEASFMT_WIDTH_NARROW, number, error);  // adopts the number format
  if (U_FAILURE(error)) return {};
  icu::UnicodeString text;
  icu::FieldPosition position;
  std::vector<icu::Measure> copies;
  copies.reserve(measures.size());
  for (auto* m : measures) copies.push_back(*m);
  format.formatMeasures(copies.data(), static_cast<int32_t>(copies.size()), text, position, error);
  if (U_FAILURE(error)) return {};
  std::string out;
  text.toUTF8String(out);
  return out;
}

// A present, non-null value of the wrong kind fails the whole record.
template <class T>
std::expected<std::optional<T>, std::string> optionalField(const nlohmann::json& json, const char* key) {
  const auto found = json.find(key);
  if (found == json.end() || found->is_null()) return std::optional<T>();
  if constexpr (std::is_same_v<T, std::string>) {
    if (!found->is_string()) return std::unexpected(std::string(key) + " is not text");
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!found->is_boolean()) return std::unexpected(std::string(key) + " is not a flag");
  } else {
    if (!found->is_number()) return std::unexpected(std::string(key) + " is not a number");
  }
  return std::optional<T>(found->get<T>());
}

}  // namespace

// ---- ShellCommand

std::expected<ShellCommand, std::string> ShellCommand::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) return std::unexpected("not an object");
  const auto idField = json.find("id");
  if (idField == json.end() || !idField->is_string()) return std::unexpected("id is missing");
  const auto id = Uuid::parse(idField->get<std::string>());
  if (!id) return std::unexpected("id is not a UUID");
  ShellCommand c;
  c.id = *id;
  const auto name = optionalField<std::string>(json, "name");
  const auto symbol = optionalField<std::string>(json, "symbol");
  const auto command = optionalField<std::string>(json, "command");
  const auto folder = optionalField<std::string>(json, "folder");
  const auto terminal = optionalField<bool>(json, "runsInTerminal");
  const auto asks = optionalField<bool>(json, "asksFirst");
  const auto limit = optionalField<double>(json, "timeLimit");
  for (const auto* e : {&name, &symbol, &command, &folder})
    if (!e->has_value()) return std::unexpected(e->error());
  for (const auto* e : {&terminal, &asks})
    if (!e->has_value()) return std::unexpected(e->error());
  if (!limit) return std::unexpected(limit.error());
  c.name = name->value_or("");
  c.symbol = symbol->value_or(std::string(defaultSymbol));
  c.command = command->value_or("");
  c.folder = folder->value_or("~");
  c.runsInTerminal = terminal->value_or(false);
  c.asksFirst = asks->value_or(false);
  c.timeLimit = limit->value_or(defaultTimeLimit);
  return c;
}

nlohmann::json ShellCommand::toJson() const {
  return {{"id", id.string()},      {"name", name},          {"symbol", symbol},
          {"command", command},     {"folder", folder},      {"runsInTerminal", runsInTerminal},
          {"asksFirst", asksFirst}, {"timeLimit", timeLimit}};
}

bool ShellCommand::hasCommand() const { return !trimWhiteAndBreaks(command).empty(); }

std::string ShellCommand::displayName() const {
  auto trimmed = trimWhiteAndBreaks(name);
  return trimmed.empty() ? "Untitled" : trimmed;
}

std::string ShellCommand::folderPath() const {
  std::string path = trimWhiteAndBreaks(folder);
  if (path.empty()) path = "~";
  path = expandTilde(path);
  if (path.front() != '/') {
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    path = (ec ? std::string("/") : cwd.string()) + "/" + path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// ---- ShellCommandResult

std::string_view rawValue(ShellCommandResult::Outcome outcome) {
  using O = ShellCommandResult::Outcome;
  switch (outcome) {
    case O::succeeded:
      return "succeeded";
    case O::failed:
      return "failed";
    case O::stopped:
      return "stopped";
    case O::timedOut:
      return "timedOut";
    case O::couldNotStart:
      return "couldNotStart";
    case O::openedInTerminal:
      return "openedInTerminal";
  }
  return "failed";
}

std::optional<ShellCommandResult::Outcome> outcomeFromRaw(std::string_view raw) {
  using O = ShellCommandResult::Outcome;
  for (O o : {O::succeeded, O::failed, O::stopped, O::timedOut, O::couldNotStart, O::openedInTerminal})
    if (rawValue(o) == raw) return o;
  return std::nullopt;
}

ShellCommandResult ShellCommandResult::make(Outcome outcome, std::optional<std::int32_t> exitCode, TimePoint started,
                                            TimePoint ended, std::string output, bool outputTrimmed,
                                            std::optional<std::string> lastLine) {
  ShellCommandResult r;
  r.outcome = outcome;
  r.exitCode = exitCode;
  r.started = started;
  r.ended = ended;
  r.lastLine = lastLine ? std::move(*lastLine) : ShellCommandOutput::lastLine(output, 160);
  r.output = std::move(output);
  r.outputTrimmed = outputTrimmed;
  return r;
}

std::expected<ShellCommandResult, std::string> ShellCommandResult::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) return std::unexpected("not an object");
  const auto need = [&](const char* key, bool (nlohmann::json::*kind)()
                                             const noexcept) -> std::expected<const nlohmann::json*, std::string> {
    const auto found = json.find(key);
    if (found == json.end() || !((*found).*kind)()) return std::unexpected(std::string(key) + " is missing");
    return &*found;
  };
  const auto outcome = need("outcome", &nlohmann::json::is_string);
  const auto started = need("started", &nlohmann::json::is_number);
  const auto ended = need("ended", &nlohmann::json::is_number);
  const auto output = need("output", &nlohmann::json::is_string);
  const auto trimmed = need("outputTrimmed", &nlohmann::json::is_boolean);
  const auto last = need("lastLine", &nlohmann::json::is_string);
  for (const auto* e : {&outcome, &started, &ended, &output, &trimmed, &last})
    if (!e->has_value()) return std::unexpected(e->error());
  const auto kind = outcomeFromRaw((*outcome)->get<std::string>());
  if (!kind) return std::unexpected("unknown outcome");
  ShellCommandResult r;
  r.outcome = *kind;
  if (const auto code = json.find("exitCode"); code != json.end() && !code->is_null()) {
    if (!code->is_number_integer()) return std::unexpected("exitCode is not an integer");
    const auto value = code->get<std::int64_t>();
    if (value < INT32_MIN || value > INT32_MAX) return std::unexpected("exitCode is out of range");
    r.exitCode = static_cast<std::int32_t>(value);
  }
  r.started = (*started)->get<double>();
  r.ended = (*ended)->get<double>();
  r.output = (*output)->get<std::string>();
  r.outputTrimmed = (*trimmed)->get<bool>();
  r.lastLine = (*last)->get<std::string>();
  return r;
}

nlohmann::json ShellCommandResult::toJson() const {
  nlohmann::json j = {{"outcome", rawValue(outcome)},   {"started", started},  {"ended", ended}, {"output", output},
                      {"outputTrimmed", outputTrimmed}, {"lastLine", lastLine}};
  if (exitCode) j["exitCode"] = *exitCode;
  return j;
}

double ShellCommandResult::duration() const {
  const double d = ended - started;
  return std::isnan(d) || d < 0 ? 0 : d;
}

std::string ShellCommandResult::durationText(const std::string& locale) const {
  const double milliseconds = std::round(duration() * 1000);  // halves away from zero
  UErrorCode error = U_ZERO_ERROR;
  if (!(ended - started >= 10)) {
    icu::Measure seconds(milliseconds / 1000, icu::MeasureUnit::createSecond(error), error);
    if (U_FAILURE(error)) return {};
    return formatMeasures({&seconds}, locale, true);
  }
  auto total = static_cast<long long>(milliseconds / 1000);
  const long long parts[3] = {total / 3600, (total / 60) % 60, total % 60};
  int first = 0;
  while (first < 2 && parts[first] == 0) ++first;
  std::vector<std::unique_ptr<icu::Measure>> kept;
  for (int i = first; i < std::min(first + 2, 3); ++i) {
    if (parts[i] == 0) continue;
    icu::MeasureUnit* unit = i == 0   ? icu::MeasureUnit::createHour(error)
                             : i == 1 ? icu::MeasureUnit::createMinute(error)
                                      : icu::MeasureUnit::createSecond(error);
    kept.push_back(std::make_unique<icu::Measure>(static_cast<double>(parts[i]), unit, error));
  }
  if (U_FAILURE(error)) return {};
  std::vector<icu::Measure*> measures;
  for (auto& m : kept) measures.push_back(m.get());
  return formatMeasures(measures, locale, false);
}

// ---- ShellCommandOutput

namespace ShellCommandOutput {

std::string clean(std::string_view text) {
  const std::u32string s = decode(text);
  std::u32string finished;
  std::u32string line;
  bool pendingReturn = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t c = s[i];
    if (c == 0x08) {
      if (!line.empty()) line.pop_back();
      ++i;
    } else if (c == 0x0A) {
      finished += line;
      finished.push_back(0x0A);
      line.clear();
      pendingReturn = false;
      ++i;
    } else if (c == 0x0D) {
      pendingReturn = true;
      ++i;
    } else if (c == 0x1B) {
      if (i + 1 >= s.size()) break;
      const char32_t kind = s[i + 1];
      i += 2;
      if (kind == U'[') {
        while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7E)) ++i;
        if (i >= s.size()) break;  // never ended: the rest is dropped
        ++i;
      } else if (kind == U']') {
        bool ended = false;
        while (i < s.size()) {
          if (s[i] == 0x07) {
            ++i;
            ended = true;
            break;
          }
          if (s[i] == 0x1B && i + 1 < s.size() && s[i + 1] == U'\\') {
            i += 2;
            ended = true;
            break;
          }
          ++i;
        }
        if (!ended) break;
      }
    } else if ((c < 0x20 && c != 0x09) || c == 0x7F) {
      ++i;
    } else {
      if (pendingReturn) line.clear();
      line.push_back(c);
      pendingReturn = false;
      ++i;
    }
  }
  finished += line;
  return encode(finished);
}

std::string lastLine(std::string_view text, std::size_t limit) {
  if (limit < 1) limit = 1;
  const std::u32string s = decode(text);
  const auto isBreak = [](char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; };
  const auto isBlank = [](char32_t c) { return u_isblank(static_cast<UChar32>(c)) != 0; };
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t begin = end;
    while (begin > 0 && !isBreak(s[begin - 1])) --begin;
    std::size_t a = begin;
    std::size_t b = end;
    while (a < b && isBlank(s[a])) ++a;
    while (b > a && isBlank(s[b - 1])) --b;
    if (a < b) {
      const std::string line = encode(std::u32string_view(s).substr(a, b - a));
      if (textunits::characterCount(line) <= limit) return line;
      return textunits::prefixCharacters(line, limit - 1) + "…";
    }
    if (begin == 0) break;
    end = begin - 1;
  }
  return {};
}

Tail tail(std::string_view data, std::size_t limit) {
  if (data.size() <= limit) return {std::string(data), false};
  std::string_view kept = data.substr(data.size() - limit);
  const auto newline = kept.substr(0, std::min<std::size_t>(4096, kept.size())).find('\n');
  if (newline != std::string_view::npos) kept.remove_prefix(newline + 1);
  return {std::string(kept), true};
}

}  // namespace ShellCommandOutput

// ---- ShellCommandLink

namespace ShellCommandLink {

std::optional<std::string> makeKey() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  auto key = base64UrlSafe(bytes, sizeof bytes);
  ::OPENSSL_cleanse(bytes, sizeof bytes);
  return key;
}

bool isValidKey(std::string_view key) {
  if (key.size() < 43) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::map<std::string, std::string> parameters(const Uuid& id, const std::string& key) {
  return {{std::string(idParameter), id.string()}, {std::string(keyParameter), key}};
}

std::optional<ShellCommand> command(const std::map<std::string, std::string>& parameters, const std::string& storedKey,
                                    const std::vector<ShellCommand>& commands) {
  if (!isValidKey(storedKey)) return std::nullopt;
  const auto key = parameters.find(std::string(keyParameter));
  if (key == parameters.end() || !keysMatch(key->second, storedKey)) return std::nullopt;
  const auto idText = parameters.find(std::string(idParameter));
  if (idText == parameters.end()) return std::nullopt;
  const auto id = Uuid::parse(idText->second);
  if (!id) return std::nullopt;
  for (const auto& c : commands)
    if (c.id == *id) return c;
  return std::nullopt;
}

bool keysMatch(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  unsigned difference = a.size() == b.size() ? 0u : 1u;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference |= static_cast<unsigned>(x ^ y);
  }
  return difference == 0;
}

}  // namespace ShellCommandLink

// ---- ShellCommandTerminal

ShellCommandTerminal::Environment ShellCommandTerminal::Environment::current() {
  Environment e;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') e.runtimeDir = runtime;
  e.searchPath = DevTool::searchPath();
  e.launch = [](const std::string& terminal, const std::string& script) {
    // The script goes to the terminal as one argument, named from its own folder so that the argument holds
    // no blank even for a launcher that splits it. The terminal lives on after this returns.
    const auto slash = script.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : script.substr(0, slash);
    const std::string relative = "./" + (slash == std::string::npos ? script : script.substr(slash + 1));
    // Parented to the system, which reaps it: no thread of ours waits for a terminal the user may keep open.
    return DevTool::launch(terminal, {"-e", relative}, folder);
  };
  return e;
}

ShellCommandTerminal::ShellCommandTerminal(MainLoop& loop, Environment environment)
    : loop_(loop), environment_(std::move(environment)) {}

ShellCommandTerminal::~ShellCommandTerminal() = default;

std::optional<std::string> ShellCommandTerminal::commandsFolder() const {
  if (!environment_.runtimeDir || environment_.runtimeDir->empty() || environment_.runtimeDir->front() != '/')
    return std::nullopt;
  return *environment_.runtimeDir + "/" + std::string(folderName);
}

std::string ShellCommandTerminal::quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  out += "'";
  return out;
}

std::string ShellCommandTerminal::scriptText(const ShellCommand& command) {
  std::string name = command.displayName();
  // Only a line break could end the comment line early and turn the rest of the name into code.
  for (char& c : name)
    if (c == '\n' || c == '\r') c = ' ';
  std::string text = "#!/bin/zsh -il\n";
  text += "# " + name + ", from Quorvale Widgets\n";
  text += "cd -- " + quoted(command.folderPath()) + " || exit 1\n";
  text += command.command + "\n";
  return text;
}

bool ShellCommandTerminal::open(const ShellCommand& command) {
  const auto terminal = DevTool::find(terminalName, environment_.searchPath);
  if (!terminal) return false;
  const auto folder = commandsFolder();
  if (!folder) return false;  // never the shared temporary folder

  // The folder must be a real directory of ours that nobody else can enter.
  if (::mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  if (::lstat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
  if ((info.st_mode & 0077) != 0 && ::chmod(folder->c_str(), 0700) != 0) return false;

  const std::string script = *folder + "/" + Uuid::random().string() + ".command";
  const std::string temporary = script + ".part";
  const std::string text = scriptText(command);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool ok = written == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(temporary.c_str(), script.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (::chmod(script.c_str(), 0700) != 0) return false;
  if (!environment_.launch || !environment_.launch(*terminal, script)) {
    // Nothing will read it: do not leave it behind.
    removeScript(script);
    return false;
  }
  removals_.push_back(loop_.schedule(loop_.now() + removalDelay, 0, [script] { removeScript(script); }));
  return true;
}

void ShellCommandTerminal::removeScript(const std::string& path) { ::unlink(path.c_str()); }

void ShellCommandTerminal::removeAll() {
  const auto folder = commandsFolder();
  if (!folder) return;
  std::error_code ec;
  std::filesystem::remove_all(*folder, ec);
}

}  // namespace quorvale
