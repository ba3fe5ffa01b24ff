#include "QuorvaleKit/foundation/CanonicalJson.h"

#include <fmt/format.h>

#include <cmath>

#include "QuorvaleKit/foundation/Utf8.h"

namespace quorvale {

std::string CanonicalJsonError::message() const {
  switch (kind) {
    case Kind::nonFiniteNumber:
      return "A number is not finite and has no JSON form.";
    case Kind::invalidUtf8:
      return "A text is not valid UTF-8.";
    case Kind::discardedValue:
      return "The value is not JSON.";
  }
  return "The value could not be encoded.";
}

namespace CanonicalJson {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool writeString(std::string_view s, std::string& out) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const std::size_t len = utf8SequenceLength(s.substr(i));
      if (len == 0) return false;
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += "\\/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += fmt::format("\\u{:04x}", u);
        } else {
          out.push_back(c);
        }
    }
    ++i;
  }
  out.push_back('"');
  return true;
}

std::optional<CanonicalJsonError> writeValue(const nlohmann::json& v, std::string& out) {
  using Kind = CanonicalJsonError::Kind;
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      out += "null";
      return std::nullopt;
    case nlohmann::json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return std::nullopt;
    case nlohmann::json::value_t::number_integer:
      out += fmt::format("{}", v.get<std::int64_t>());
      return std::nullopt;
    case nlohmann::json::value_t::number_unsigned:
      out += fmt::format("{}", v.get<std::uint64_t>());
      return std::nullopt;
    case nlohmann::json::value_t::number_float: {
      const double d = v.get<double>();
      if (!std::isfinite(d)) return CanonicalJsonError{Kind::nonFiniteNumber};
      // Shortest text that reads back as the same double; whole numbers carry no ".0".
      out += fmt::format("{}", d);
      return std::nullopt;
    }
    case nlohmann::json::value_t::string:
      if (!writeString(v.get_ref<const std::string&>(), out)) return CanonicalJsonError{Kind::invalidUtf8};
      return std::nullopt;
    case nlohmann::json::value_t::binary: {
      const auto& bin = v.get_binary();
      out += '"' + base64(std::span<const std::uint8_t>(bin.data(), bin.size())) + '"';
      return std::nullopt;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : v) {
        if (!first) out.push_back(',');
        first = false;
        if (auto error = writeValue(element, out)) return error;
      }
      out.push_back(']');
      return std::nullopt;
    }
    case nlohmann::json::value_t::object: {
      // nlohmann keeps object members in a std::map: iteration is already ascending byte order.
      out.push_back('{');
      bool first = true;
      for (const auto& [key, element] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (!writeString(key, out)) return CanonicalJsonError{Kind::invalidUtf8};
        out.push_back(':');
        if (auto error = writeValue(element, out)) return error;
      }
      out.push_back('}');
      return std::nullopt;
    }
    case nlohmann::json::value_t::discarded:
      break;
  }
  return CanonicalJsonError{Kind::discardedValue};
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::expected<std::string, CanonicalJsonError> write(const nlohmann::json& value) {
  std::string out;
  if (auto error = writeValue(value, out)) return std::unexpected(*error);
  return out;
}

std::optional<TimePoint> readDate(const nlohmann::json& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int padding = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++padding;
        continue;
      }
      if (padding > 0) return std::nullopt;  // data after padding
      v[k] = base64Value(c);
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> readData(const nlohmann::json& value) {
  if (value.is_binary()) return std::vector<std::uint8_t>(value.get_binary().begin(), value.get_binary().end());
  if (!value.is_string()) return std::nullopt;
  return fromBase64(value.get_ref<const std::string&>());
}

}  // namespace CanonicalJson
}  // namespace quorvale
