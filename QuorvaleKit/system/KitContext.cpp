#include "QuorvaleKit/system/KitContext.h"

#include <cxxabi.h>

#include <QDBusConnection>
#include <cstdio>
#include <cstdlib>

#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/linux/SessionActivitySource.h"

namespace quorvale {

namespace {
KitContext* currentContext = nullptr;
}  // namespace

KitContext::KitContext(Parts parts) : loop_(std::move(parts.loop)), source_(std::move(parts.source)) {
  if (currentContext) {
    std::fputs("quorvale: a second kit context was made while one lives\n", stderr);
    std::abort();
  }
  if (!loop_) loop_ = std::make_shared<QtMainLoop>();
  currentContext = this;
}

KitContext::~KitContext() {
  ending_ = true;
  // Newest first: a service made while another was being made goes before it.
  while (!services_.empty()) {
    auto last = std::move(services_.back().second);
    services_.pop_back();
    last.reset();
  }
  activity_.reset();
  source_.reset();
  sessionSignals_.reset();
  currentContext = nullptr;
}

void KitContext::askedWhileEnding(const char* type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type, nullptr, nullptr, &status);
  std::fprintf(stderr, "quorvale: the kit service %s was asked for after it was torn down\n",
               status == 0 && readable != nullptr ? readable : type);
  std::abort();
}

KitContext* KitContext::current() { return currentContext; }

KitContext& KitContext::required() {
  if (!currentContext) {
    std::fputs("quorvale: a kit service was asked for before main made its kit context\n", stderr);
    std::abort();
  }
  return *currentContext;
}

QuorvaleActivity& KitContext::activity() {
  if (!activity_) {
    if (!source_) {
      source_ = std::make_shared<SessionActivitySource>(sessionSignals());
    }
    activity_ = std::make_unique<QuorvaleActivity>(source_, *loop_);
  }
  return *activity_;
}

const std::shared_ptr<SessionSignalReader>& KitContext::sessionSignals() {
  if (!sessionSignals_) {
    sessionSignals_ =
        std::make_shared<SessionSignalReader>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
  }
  return sessionSignals_;
}

bool KitContext::useSessionSignals(std::shared_ptr<SessionSignalReader> reader) {
  if (sessionSignals_) return false;
  sessionSignals_ = std::move(reader);
  return true;
}

bool KitContext::useActivitySource(std::shared_ptr<ActivitySource> source) {
  if (activity_) return false;
  source_ = std::move(source);
  return true;
}

}  // namespace quorvale
