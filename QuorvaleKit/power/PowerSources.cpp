#include "QuorvaleKit/power/PowerSources.h"

namespace quorvale::powerValue {

namespace {
template <class T>
std::optional<T> get(const PowerSourceDescription& d, const std::string& key) {
  const auto it = d.find(key);
  if (it == d.end()) return std::nullopt;
  if (const auto* v = std::get_if<T>(&it->second)) return *v;
  return std::nullopt;
}
}  // namespace

std::optional<bool> flag(const PowerSourceDescription& d, const std::string& key) { return get<bool>(d, key); }
std::optional<std::int64_t> integer(const PowerSourceDescription& d, const std::string& key) {
  return get<std::int64_t>(d, key);
}
std::optional<std::string> text(const PowerSourceDescription& d, const std::string& key) {
  return get<std::string>(d, key);
}

}  // namespace quorvale::powerValue
