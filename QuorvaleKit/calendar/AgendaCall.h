#pragma once
// Meeting links in calendar events: which call service a link belongs to, with the redirect wrappers of
// mail systems taken off, and a link finder that lists the links of a text in order.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvale {

// One link found in a text: the link as a parsed address, and its byte range in the text.
struct FoundLink {
  std::string url;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Every link in the text in order of appearance: absolute addresses ("https://…", "zoommtg:…",
// "mailto:…"), and bare "www." or host-and-path texts, which read as http addresses.
std::vector<FoundLink> findLinks(std::string_view text);

struct AgendaCall {
  enum class Service { zoom, googleMeet, teams, webex, faceTime };

  Service service = Service::zoom;
  std::string url;

  static const std::vector<Service>& allServices();
  static std::string rawValue(Service s);
  static std::optional<Service> serviceFromRawValue(std::string_view raw);
  static std::string displayName(Service s);
  static std::string symbolName(Service s);

  // The first recognised meeting link of the texts, taken in order; absent and empty texts are skipped.
  static std::optional<AgendaCall> find(const std::vector<std::optional<std::string>>& texts);
  // The link inside one safe-links or search-redirect wrapper, or the link itself.
  static std::string unwrapped(const std::string& link);
  // Which service the link belongs to; does not unwrap.
  static std::optional<Service> serviceFor(const std::string& link);
  // Whether a link from a calendar may go to the desktop's opener: web and call links only, so an
  // event's text never reaches a local file, a script handler or an option.
  static bool isOpenable(const std::string& link);

  friend bool operator==(const AgendaCall&, const AgendaCall&) = default;
};

}  // namespace quorvale
