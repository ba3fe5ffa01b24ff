#pragma once
// A built-in table of 414 world cities with country, position and time zone: the whole table in
// alphabetical order, lookup by identifier, and a type-ahead search that forgives case and accents.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

struct WorldCity {
  std::string name;
  std::string country;
  double latitude = 0;
  double longitude = 0;
  std::string zone;

  // "Name, Country": unique within the table.
  std::string id() const;
  // The zone when the time-zone database knows it, otherwise the system's current zone.
  std::string timeZoneId() const;
  bool isSouthernHemisphere() const { return latitude < 0.0; }
  friend bool operator==(const WorldCity&, const WorldCity&) = default;
};

void to_json(nlohmann::json& j, const WorldCity& city);
// Throws nlohmann::json::exception when a key is missing or holds the wrong type.
void from_json(const nlohmann::json& j, WorldCity& city);

namespace WorldCities {

// All rows sorted by name in the process's locale order at first use (stable, so equal names keep table order).
const std::vector<WorldCity>& all();
std::optional<WorldCity> city(std::string_view id);
// Names that begin with the folded query first, then other matches by name or country; all rows when blank.
std::vector<WorldCity> search(std::string_view query);

}  // namespace WorldCities

}  // namespace quorvale

template <>
struct std::hash<quorvale::WorldCity> {
  std::size_t operator()(const quorvale::WorldCity& c) const noexcept;
};
