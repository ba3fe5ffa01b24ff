#pragma once
// Web addresses that users type for the endpoint watch: the check that turns text into one normalised
// address or a problem sentence, the rule for plain http, display labels and the stored list form.

#include <expected>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

struct EndpointTransportPolicy {
  bool allowsLocal = false;                // plain connections to local hosts
  bool allowsAny = false;                  // plain connections anywhere
  std::map<std::string, bool> exceptions;  // lower-cased domain -> subdomains included

  // Reads transport settings in their key-value form; anything unreadable gives the strictest policy.
  static EndpointTransportPolicy fromSettings(const nlohmann::json& settings);
  // This application's policy: it ships no exceptions, so plain http reaches only the loopback.
  static const EndpointTransportPolicy& current();
  bool allowsPlainHTTP(std::string_view host) const;
  bool operator==(const EndpointTransportPolicy&) const = default;
};

namespace EndpointURL {

enum class Problem { notAddress, scheme, plainHTTP, credentials, secret, duplicate, full };
std::string message(Problem problem);

// The normalised address, or why the text cannot be watched.
std::expected<std::string, Problem> check(std::string_view text, const EndpointTransportPolicy& policy);
// For text without a scheme: whether the host looks local (it then gets http rather than https).
bool looksLocal(std::string_view text);
bool isCheckable(const std::string& url);
std::string displayText(const std::string& url);
std::vector<std::string> decodeList(const std::optional<std::string>& text);
std::optional<std::string> encodeList(const std::vector<std::string>& urls);

}  // namespace EndpointURL

}  // namespace quorvale
