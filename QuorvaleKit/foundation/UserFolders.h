#pragma once
// The user's home and XDG base folders, looked up afresh at each call. Environment values that are
// empty or relative are ignored, so every folder returned is absolute.

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace quorvale::UserFolders {

// Reads one environment variable (nullptr when unset); tests pass their own.
using Environment = std::function<const char*(const char*)>;

// $HOME, else the account's home folder from the password database, else "/".
std::filesystem::path home(const Environment& getenv = ::getenv);
// $XDG_DATA_HOME, else <home>/.local/share.
std::filesystem::path dataHome(const Environment& getenv = ::getenv);
// $XDG_CONFIG_HOME, else <home>/.config.
std::filesystem::path configHome(const Environment& getenv = ::getenv);

}  // namespace quorvale::UserFolders
