#include "QuorvaleKit/media/LyricsClient.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/system/AppVersion.h"

#ifndef QUORVALE_MEDIA_VERSION
#define QUORVALE_MEDIA_VERSION "0"
#endif

namespace quorvale::QuorvaleLyrics {

namespace {
using LRCLIB::Record;

// A lyrics answer is a few kilobytes; a body past this is no answer of the service.
constexpr std::size_t kBodyCap = 8u << 20;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* body = static_cast<std::string*>(target);
  const std::size_t bytes = size * count;
  if (body->size() + bytes > kBodyCap) return 0;
  body->append(data, bytes);
  return bytes;
}

// Everything but the unreserved characters is escaped, so "+" goes as %2B and a space as %20.
std::string percentEncode(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

template <class T>
bool field(const nlohmann::json& object, const char* key, std::optional<T>& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
  } else {
    if (!it->is_number()) return false;
  }
  out = it->get<T>();
  return true;
}

std::optional<Record> recordFrom(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  Record record;
  if (!field(object, "trackName", record.trackName) || !field(object, "artistName", record.artistName) ||
      !field(object, "duration", record.duration) || !field(object, "instrumental", record.instrumental) ||
      !field(object, "plainLyrics", record.plainLyrics) || !field(object, "syncedLyrics", record.syncedLyrics))
    return std::nullopt;
  return record;
}

std::optional<double> distance(std::optional<double> wanted, const Record& record) {
  if (!wanted || !record.duration) return std::nullopt;
  return std::fabs(*wanted - *record.duration);
}
}  // namespace

Session QuorvaleLyricsSession() {
  Session session;
  session.userAgent = LRCLIB::userAgent();
  return session;
}

namespace LRCLIB {

std::string userAgent() { return fmt::format("{} {} (https://kelpmarrows.app)", Brand::name, QUORVALE_MEDIA_VERSION); }

std::string Failure::message() const {
  if (!transport.empty()) return "The lyrics service could not be reached: " + transport;
  return fmt::format("The lyrics service answered with status {}.", status);
}

std::string address(const std::string& path, const QueryItems& items, const Session& session) {
  std::string url = session.baseURL + path;
  for (std::size_t i = 0; i < items.size(); ++i) {
    url += i == 0 ? "?" : "&";
    url += percentEncode(items[i].first) + "=" + percentEncode(items[i].second);
  }
  return url;
}

std::expected<std::optional<std::string>, Failure> request(const std::string& path, const QueryItems& items,
                                                           const Session& session) {
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) return std::unexpected(Failure{0, curl_easy_strerror(initialised)});
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(Failure{0, "no HTTP client"});
  const std::string url = address(path, items, session);
  std::string body;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, session.userAgent.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, session.requestTimeout);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, session.resourceTimeout);
  // No data for the request time-out: a stalled answer fails like the platform's request time-out.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, session.requestTimeout);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return std::unexpected(Failure{0, curl_easy_strerror(code)});
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status == 200) return std::optional<std::string>(std::move(body));
  if (status == 404) return std::optional<std::string>();
  return std::unexpected(Failure{static_cast<int>(status), {}});
}

// The service's answers are outside input: one nested deeper than any record is refused before it is built.
std::optional<Record> decodeRecord(const std::string& json) {
  const auto value = parseJson(json);
  if (!value) return std::nullopt;
  return recordFrom(*value);
}

std::optional<std::vector<Record>> decodeRecords(const std::string& json) {
  const auto parsed = parseJson(json);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  const auto& value = *parsed;
  std::vector<Record> records;
  for (const auto& element : value) {
    auto record = recordFrom(element);
    if (!record) return std::nullopt;
    records.push_back(std::move(*record));
  }
  return records;
}

std::expected<std::vector<Record>, Failure> search(const std::string& title, const std::optional<std::string>& artist,
                                                   const Session& session) {
  QueryItems items{{"track_name", title}};
  if (artist) items.emplace_back("artist_name", *artist);
  auto body = request("search", items, session);
  if (!body) return std::unexpected(body.error());
  if (!*body) return std::vector<Record>{};
  return decodeRecords(**body).value_or(std::vector<Record>{});
}

Content get(const std::string& title, const std::string& artist, double duration, const Session& session) {
  const auto seconds = wholeSeconds(duration);
  if (!seconds) return Content::none();
  auto body =
      request("get", {{"track_name", title}, {"artist_name", artist}, {"duration", std::to_string(*seconds)}}, session);
  if (!body || !*body) return Content::none();
  const auto record = decodeRecord(**body);
  if (!record) return Content::none();
  return best({*record}, duration).value_or(Content::none());
}

std::optional<Content> best(const std::vector<Record>& records, std::optional<double> duration) {
  struct Candidate {
    double score;
    std::vector<Line> lines;
  };
  std::vector<Candidate> candidates;
  for (const auto& record : records) {
    if (!record.syncedLyrics || record.syncedLyrics->empty()) continue;
    auto lines = Parser::parse(*record.syncedLyrics);
    if (std::none_of(lines.begin(), lines.end(), [](const Line& l) { return !l.isEmpty(); })) continue;
    candidates.push_back({distance(duration, record).value_or(0), std::move(lines)});
  }
  for (const double tolerance : {3.0, 6.0}) {
    const Candidate* chosen = nullptr;
    for (const auto& candidate : candidates) {
      if (candidate.score <= tolerance && (!chosen || candidate.score < chosen->score)) chosen = &candidate;
    }
    if (chosen) return Content::synced(chosen->lines);
  }
  for (const auto& record : records) {
    const auto d = distance(duration, record);
    if (record.instrumental.value_or(false) && (!d || *d <= 3.0)) return Content::instrumental();
  }
  for (const auto& record : records) {
    const auto d = distance(duration, record);
    if (d && *d > 15.0) continue;
    if (record.plainLyrics && !record.plainLyrics->empty()) return Content::plain(*record.plainLyrics);
  }
  return std::nullopt;
}

std::expected<Content, Failure> fetch(const Track& track, const Session& session) {
  auto first = search(track.title(), track.artist(), session);
  if (!first) return std::unexpected(first.error());
  if (auto content = best(*first, track.duration())) return *content;
  const auto simple = track.simplified();
  if (simple) {
    auto second = search(simple->title(), simple->artist(), session);
    if (!second) return std::unexpected(second.error());
    if (auto content = best(*second, simple->duration())) return *content;
  }
  const Track& chosen = track.artist() ? track : (simple ? *simple : track);
  if (!chosen.artist() || !chosen.duration()) return Content::none();
  return get(chosen.title(), *chosen.artist(), *chosen.duration(), session);
}

}  // namespace LRCLIB
}  // namespace quorvale::QuorvaleLyrics
