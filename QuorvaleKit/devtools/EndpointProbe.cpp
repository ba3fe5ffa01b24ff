#include "QuorvaleKit/devtools/EndpointProbe.h"

#include <curl/curl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "QuorvaleKit/foundation/TextPieces.h"

namespace quorvale {

std::string_view label(EndpointCheckFailure failure) {
  switch (failure) {
    case EndpointCheckFailure::timedOut:
      return "Timed out";
    case EndpointCheckFailure::noHost:
      return "Host not found";
    case EndpointCheckFailure::refused:
      return "Can\u2019t connect";
    case EndpointCheckFailure::lost:
      return "Connection lost";
    case EndpointCheckFailure::insecure:
      return "TLS error";
    case EndpointCheckFailure::plainHTTP:
      return "Needs https";
    case EndpointCheckFailure::offline:
      return "No connection";
    case EndpointCheckFailure::badResponse:
      return "Bad response";
    case EndpointCheckFailure::other:
      return "No answer";
  }
  return "No answer";
}

bool isWorthRetry(EndpointCheckFailure failure) {
  return failure == EndpointCheckFailure::noHost || failure == EndpointCheckFailure::refused ||
         failure == EndpointCheckFailure::lost || failure == EndpointCheckFailure::other;
}

EndpointCheckFailure failureFromTransferError(int code) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OPERATION_TIMEDOUT:
      return EndpointCheckFailure::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
      return EndpointCheckFailure::noHost;
    case CURLE_COULDNT_CONNECT:
      return EndpointCheckFailure::refused;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return EndpointCheckFailure::lost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
      return EndpointCheckFailure::insecure;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return EndpointCheckFailure::badResponse;
    default:
      return EndpointCheckFailure::other;
  }
}

bool EndpointCheckResult::isUp() const {
  return status && ((*status >= 200 && *status <= 399) || *status == 401 || *status == 403);
}

void EndpointHealth::record(const EndpointCheckResult& result, Duration restartAfter) {
  latencies.push_back(result.isUp() ? result.latency : std::nullopt);
  if (latencies.size() > historyLimit)
    latencies.erase(latencies.begin(),
                    latencies.begin() + static_cast<std::ptrdiff_t>(latencies.size() - historyLimit));
  if (result.failure == EndpointCheckFailure::offline) {
    offline = true;
    return;
  }
  if (!verdict || verdict->isUp() != result.isUp() || result.date - verdict->date > restartAfter) since = result.date;
  verdict = result;
  offline = false;
}

EndpointVerdict verdictOf(const std::optional<EndpointHealth>& health) {
  if (!health) return EndpointVerdict::checking;
  if (health->offline) return EndpointVerdict::unknown;
  if (!health->verdict) return EndpointVerdict::checking;
  return health->verdict->isUp() ? EndpointVerdict::up : EndpointVerdict::down;
}

std::string_view label(EndpointVerdict verdict) {
  switch (verdict) {
    case EndpointVerdict::checking:
      return "Checking";
    case EndpointVerdict::up:
      return "Up";
    case EndpointVerdict::down:
      return "Down";
    case EndpointVerdict::unknown:
      return "Not known";
  }
  return "";
}

namespace EndpointProber {

namespace {

struct Head {
  int status = 0;
  std::string location;
  bool complete = false;
  double arrivedAt = 0;
};

double monotonicNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* head = static_cast<Head*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    head->status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    head->location.clear();
    return n;
  }
  if (line.empty()) {
    if (head->status >= 200 || head->status == 0) {
      // The head is all a probe reads: stop before any body.
      head->complete = true;
      head->arrivedAt = monotonicNow();
      return 0;
    }
    return n;  // an interim 1xx head; the real one follows
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name(line.substr(0, colon));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "location") {
      head->location = std::string(textpieces::trimmedFront(line.substr(colon + 1), textpieces::kBlanks));
    }
  }
  return n;
}

std::size_t onBody(char*, std::size_t, std::size_t, void*) { return 0; }

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// The next address of a redirect, resolved against the current one; none when it leaves http and https.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
      out = text;
      curl_free(text);
    }
  }
  curl_url_cleanup(u);
  if (out && !EndpointURL::isCheckable(*out)) return std::nullopt;
  return out;
}

std::string hostOf(const std::string& url, std::string& scheme) {
  CURLU* u = curl_url();
  std::string host;
  if (u && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* v = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &v, 0) == CURLUE_OK && v) host = v;
    curl_free(v);
    v = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &v, 0) == CURLUE_OK && v) scheme = v;
    curl_free(v);
  }
  curl_url_cleanup(u);
  return host;
}

Attempt failed(EndpointCheckFailure failure, const Options& options) {
  if (failure != EndpointCheckFailure::plainHTTP && options.online && !options.online())
    failure = EndpointCheckFailure::offline;
  return Attempt{std::nullopt, std::nullopt, failure};
}

}  // namespace

Attempt request(const std::string& url, std::string_view method, const Options& options) {
  const double started = monotonicNow();
  const double deadline = started + std::max(options.timeout, 0.001);
  std::string current = url;
  for (int redirects = 0;; ++redirects) {
    std::string scheme;
    const std::string host = hostOf(current, scheme);
    if (host.empty()) return failed(EndpointCheckFailure::other, options);
    // The same rule as for typed addresses holds for every hop, redirects included.
    if (scheme == "http" && !options.policy.allowsPlainHTTP(host))
      return failed(EndpointCheckFailure::plainHTTP, options);

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return failed(EndpointCheckFailure::other, options);
    Head head;
    const long remainingMs = std::max(1L, static_cast<long>(std::ceil((deadline - monotonicNow()) * 1000.0)));
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, remainingMs);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, remainingMs);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    // A proxy cannot reach this machine's own servers.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
    if (method == "HEAD") {
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }
    const CURLcode rc = curl_easy_perform(c);
    if (!head.complete) {
      // Ended by the head callback with nothing parsed, or a real transfer error.
      return failed(rc == CURLE_OK ? EndpointCheckFailure::badResponse : failureFromTransferError(rc), options);
    }
    if (head.status < 100 || head.status > 999) return failed(EndpointCheckFailure::badResponse, options);
    const bool isRedirect = head.status >= 300 && head.status <= 399 && !head.location.empty();
    if (isRedirect && redirects < options.redirectLimit) {
      if (auto next = resolve(current, head.location)) {
        current = *next;
        continue;
      }
      return failed(EndpointCheckFailure::other, options);
    }
    return Attempt{head.status, head.arrivedAt - started, std::nullopt};
  }
}

Check check(const std::string& url, bool useGET, bool retry, const Options& options) {
  Attempt attempt = request(url, useGET ? "GET" : "HEAD", options);
  bool wish = useGET;
  if (!useGET && attempt.status && ((*attempt.status >= 400 && *attempt.status <= 499) || *attempt.status == 501)) {
    attempt = request(url, "GET", options);
    if (attempt.status &&
        ((*attempt.status >= 200 && *attempt.status <= 399) || *attempt.status == 405 || *attempt.status == 501))
      wish = true;
  }
  if (retry && attempt.failure && isWorthRetry(*attempt.failure)) {
    std::this_thread::sleep_for(std::chrono::duration<double>(options.retryDelay));
    attempt = request(url, wish ? "GET" : "HEAD", options);
  }
  const TimePoint now = options.clock ? options.clock() : systemNow();
  return Check{EndpointCheckResult{now, attempt.status, attempt.latency, attempt.failure}, wish};
}

}  // namespace EndpointProber

}  // namespace quorvale
