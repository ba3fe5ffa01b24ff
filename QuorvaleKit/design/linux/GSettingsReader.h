#pragma once
// Reads one desktop setting through GIO. The schema and key are looked up first, so a desktop
// without them answers none instead of aborting the process (GIO aborts on an unknown schema).

#include <optional>
#include <string>
#include <vector>

namespace quorvale::GSettingsReader {

std::optional<bool> readBool(const std::string& schema, const std::string& key);
std::optional<std::string> readString(const std::string& schema, const std::string& key);
std::optional<std::vector<std::string>> readStrings(const std::string& schema, const std::string& key);

}  // namespace quorvale::GSettingsReader
