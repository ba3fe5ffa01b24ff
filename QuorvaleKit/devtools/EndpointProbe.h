#pragma once
// Asks one web address whether it answers (HEAD, GET when HEAD is refused, one retry for passing failures)
// and keeps the answers as a health record and a verdict. Sends no cookies, credentials or cached data.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/devtools/Endpoints.h"
#include "QuorvaleKit/foundation/Time.h"

namespace quorvale {

enum class EndpointCheckFailure { timedOut, noHost, refused, lost, insecure, plainHTTP, offline, badResponse, other };
std::string_view label(EndpointCheckFailure failure);
bool isWorthRetry(EndpointCheckFailure failure);
// What a transfer error of the HTTP library means to a user.
EndpointCheckFailure failureFromTransferError(int curlCode);

struct EndpointCheckResult {
  TimePoint date = 0;
  std::optional<int> status;
  std::optional<double> latency;  // seconds
  std::optional<EndpointCheckFailure> failure;

  bool isUp() const;
  bool operator==(const EndpointCheckResult&) const = default;
};

struct EndpointHealth {
  static constexpr std::size_t historyLimit = 20;
  std::optional<EndpointCheckResult> verdict;  // latest result while online
  std::optional<TimePoint> since;              // start of the current run of up (or down) results
  bool offline = false;
  std::vector<std::optional<double>> latencies;

  void record(const EndpointCheckResult& result, Duration restartAfter);
  bool operator==(const EndpointHealth&) const = default;
};

enum class EndpointVerdict { checking, up, down, unknown };
EndpointVerdict verdictOf(const std::optional<EndpointHealth>& health);
std::string_view label(EndpointVerdict verdict);

namespace EndpointProber {

struct Options {
  double timeout = 10;    // per request, redirects included
  double retryDelay = 2;  // before the one retry
  int redirectLimit = 5;  // followed; the next redirect is the answer
  EndpointTransportPolicy policy = EndpointTransportPolicy::current();
  // Whether the machine has a usable network; a failure while it has none is reported as offline.
  std::function<bool()> online;
  std::function<TimePoint()> clock;  // dates results; the wall clock by default
};

struct Attempt {
  std::optional<int> status;
  std::optional<double> latency;
  std::optional<EndpointCheckFailure> failure;
  bool operator==(const Attempt&) const = default;
};

struct Check {
  EndpointCheckResult result;
  bool wantsGET = false;  // probe this address with GET from now on
  bool operator==(const Check&) const = default;
};

// One request ("HEAD" or "GET"); blocks up to the time limit. Reads only the answer's head.
Attempt request(const std::string& url, std::string_view method, const Options& options = {});
// One probe; blocks for up to three requests and the retry's wait.
Check check(const std::string& url, bool useGET, bool retry, const Options& options = {});

}  // namespace EndpointProber

}  // namespace quorvale
