#include "QuorvaleKit/system/DesktopEntry.h"

#include <sstream>

#include "QuorvaleKit/foundation/FileIO.h"
#include "QuorvaleKit/foundation/TextPieces.h"

namespace quorvale::DesktopEntry {

namespace {

// Blanks before a value, and blanks or a carriage return after it.
std::string_view trim(std::string_view s) {
  return textpieces::trimmedBack(textpieces::trimmedFront(s, textpieces::kBlanks), " \t\r");
}

// The first word of an Exec value: quoted with "..." (backslash escapes) or up to a space.
std::string firstWord(std::string_view exec) {
  exec = trim(exec);
  std::string word;
  if (!exec.empty() && exec.front() == '"') {
    for (std::size_t i = 1; i < exec.size(); ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) {
        word += exec[++i];
      } else if (exec[i] == '"') {
        return word;
      } else {
        word += exec[i];
      }
    }
    return {};  // unterminated quote
  }
  const auto end = exec.find_first_of(" \t");
  return std::string(exec.substr(0, end));
}

}  // namespace

std::optional<std::map<std::string, std::string>> readKeys(const std::filesystem::path& file) {
  // Entries in the user's folders may be links (a dotfile manager's); what they name must be a file.
  const auto bytes = readWholeFile(file, kLargestEntry, LinkPolicy::follow);
  if (!bytes) return std::nullopt;
  std::istringstream in(std::string(bytes->begin(), bytes->end()));
  std::map<std::string, std::string> keys;
  bool inEntry = false;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view l = trim(line);
    if (l.empty() || l.front() == '#') continue;
    if (l.front() == '[') {
      inEntry = l == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const auto eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key(trim(l.substr(0, eq)));
    // Localised keys ("Name[fr]") are not wanted here; the first of a repeated key wins.
    if (key.empty() || key.find('[') != std::string::npos) continue;
    keys.try_emplace(key, std::string(trim(l.substr(eq + 1))));
  }
  return keys;
}

std::vector<std::filesystem::path> dataFolders(const UserFolders::Environment& getenv) {
  std::vector<std::filesystem::path> folders{UserFolders::dataHome(getenv)};
  const char* dirs = getenv("XDG_DATA_DIRS");
  std::string_view list = (dirs != nullptr && *dirs != '\0') ? dirs : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const auto colon = list.find(':');
    const std::filesystem::path p(std::string(list.substr(0, colon)));
    if (p.is_absolute()) folders.push_back(p);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

std::optional<std::filesystem::path> find(std::string_view id, const std::vector<std::filesystem::path>& folders) {
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos ||
      id.find('\0') != std::string_view::npos)
    return std::nullopt;
  for (const auto& folder : folders) {
    const auto file = folder / "applications" / (std::string(id) + ".desktop");
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return file;
  }
  return std::nullopt;
}

std::vector<std::string> listValue(std::string_view value) {
  std::vector<std::string> items;
  std::string item;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
      item += ';';
      ++i;
    } else if (value[i] == ';') {
      if (!item.empty()) items.push_back(std::move(item));
      item.clear();
    } else {
      item += value[i];
    }
  }
  if (!item.empty()) items.push_back(std::move(item));
  return items;
}

std::optional<std::filesystem::path> program(const std::map<std::string, std::string>& keys,
                                             std::string_view searchPath) {
  std::string word;
  if (const auto it = keys.find("TryExec"); it != keys.end() && !it->second.empty()) {
    word = it->second;
  } else if (const auto exec = keys.find("Exec"); exec != keys.end()) {
    word = firstWord(exec->second);
  }
  if (word.empty()) return std::nullopt;
  std::error_code ec;
  if (word.front() == '/') {
    if (std::filesystem::exists(word, ec)) return std::filesystem::path(word);
    return std::nullopt;
  }
  if (word.find('/') != std::string::npos) return std::nullopt;
  while (!searchPath.empty()) {
    const auto colon = searchPath.find(':');
    const std::filesystem::path dir(std::string(searchPath.substr(0, colon)));
    if (dir.is_absolute() && std::filesystem::exists(dir / word, ec)) return dir / word;
    if (colon == std::string_view::npos) break;
    searchPath.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace quorvale::DesktopEntry
