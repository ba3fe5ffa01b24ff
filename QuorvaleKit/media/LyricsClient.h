#pragma once
// The client of the public LRCLIB lyrics service: finds the best synchronised, instrumental or
// plain lyrics of a track with at most three HTTPS requests. Stateless; blocking calls, any thread.

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuorvaleKit/media/Lyrics.h"

namespace quorvale::QuorvaleLyrics {

// How requests go out: no cache, no cookies, bounded waits.
struct Session {
  std::string baseURL = "https://lrclib.net/api/";
  std::string userAgent;
  long requestTimeout = 10;   // seconds without data
  long resourceTimeout = 20;  // seconds in all
};

// The session every lyrics fetch uses, with the program's name and version as the user agent.
Session QuorvaleLyricsSession();

namespace LRCLIB {

struct Record {
  std::optional<std::string> trackName;
  std::optional<std::string> artistName;
  std::optional<double> duration;
  std::optional<bool> instrumental;
  std::optional<std::string> plainLyrics;
  std::optional<std::string> syncedLyrics;
  bool operator==(const Record&) const = default;
};

// A response that was neither 200 nor 404 (status 0: no HTTP response), or a transport failure.
struct Failure {
  int status = 0;
  std::string transport;  // the transport's own words when the request never got an answer
  std::string message() const;
  bool operator==(const Failure&) const = default;
};

std::string userAgent();

using QueryItems = std::vector<std::pair<std::string, std::string>>;
// The body for status 200, none for 404.
std::expected<std::optional<std::string>, Failure> request(const std::string& path, const QueryItems& items,
                                                           const Session& session);
// The address a request goes to.
std::string address(const std::string& path, const QueryItems& items, const Session& session);
// One JSON object as a record; none when a listed key holds another type.
std::optional<Record> decodeRecord(const std::string& json);
std::optional<std::vector<Record>> decodeRecords(const std::string& json);

std::expected<std::vector<Record>, Failure> search(const std::string& title, const std::optional<std::string>& artist,
                                                   const Session& session);
Content get(const std::string& title, const std::string& artist, double duration, const Session& session);
std::optional<Content> best(const std::vector<Record>& records, std::optional<double> duration);
std::expected<Content, Failure> fetch(const Track& track, const Session& session);

}  // namespace LRCLIB
}  // namespace quorvale::QuorvaleLyrics
