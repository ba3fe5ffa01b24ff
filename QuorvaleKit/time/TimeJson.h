#pragma once
// Field-by-field lenient reading of the timekeeping documents: a missing key or a value of the
// wrong kind reads as none, so one bad field never spoils the rest of a record.

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "QuorvaleKit/foundation/Time.h"
#include "QuorvaleKit/foundation/Uuid.h"

namespace quorvale::time_json {

inline const nlohmann::json* field(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// A whole number: an integer, or a floating-point number without fraction that fits.
inline std::optional<std::int64_t> integer(const nlohmann::json& object, std::string_view key) {
  const auto* v = field(object, key);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return v->get<std::int64_t>();
  }
  if (v->is_number_float()) {
    const double d = v->get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

inline std::optional<double> number(const nlohmann::json& object, std::string_view key) {
  const auto* v = field(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

inline std::optional<TimePoint> date(const nlohmann::json& object, std::string_view key) { return number(object, key); }

inline std::optional<std::string> text(const nlohmann::json& object, std::string_view key) {
  const auto* v = field(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

inline std::optional<bool> boolean(const nlohmann::json& object, std::string_view key) {
  const auto* v = field(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

inline std::optional<Uuid> uuid(const nlohmann::json& object, std::string_view key) {
  const auto s = text(object, key);
  if (!s) return std::nullopt;
  return Uuid::parse(*s);
}

}  // namespace quorvale::time_json
