#include "QuorvaleKit/time/SharedStopwatches.h"

#include <fmt/format.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include "QuorvaleKit/foundation/JsonInput.h"
#include "QuorvaleKit/shared/DayStamp.h"
#include "QuorvaleKit/time/TimeJson.h"

namespace quorvale {

Duration SharedStopwatch::elapsed(TimePoint now) const {
  if (!startedAt) return banked;
  return banked + std::max(0.0, now - *startedAt);
}

Duration SharedStopwatch::currentLap(TimePoint now) const {
  return std::max(0.0, elapsed(now) - (laps.empty() ? 0.0 : laps.back()));
}

void SharedStopwatch::toggle(TimePoint now) {
  if (!startedAt) {
    startedAt = now;
    return;
  }
  banked += std::max(0.0, now - *startedAt);
  startedAt.reset();
}

void SharedStopwatch::lap(TimePoint now) {
  if (!startedAt) return;
  laps.push_back(banked + std::max(0.0, now - *startedAt));
}

void SharedStopwatch::reset() {
  if (startedAt) return;
  banked = 0;
  laps.clear();
}

std::vector<SharedStopwatch::Lap> SharedStopwatch::lapList() const {
  std::vector<Lap> out;
  for (std::size_t i = 0; i < laps.size(); ++i) {
    out.push_back({static_cast<std::int64_t>(i + 1), i == 0 ? laps[0] : laps[i] - laps[i - 1]});
  }
  return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> SharedStopwatch::lapExtremes() const {
  const auto list = lapList();
  if (list.size() < 2) return std::nullopt;
  std::set<double> lengths;
  for (const auto& l : list) lengths.insert(l.length);
  if (lengths.size() < 2) return std::nullopt;
  Lap fastest = list[0], slowest = list[0];
  for (const auto& l : list) {
    if (l.length < fastest.length) fastest = l;
    if (l.length > slowest.length) slowest = l;
  }
  return std::pair{fastest.number, slowest.number};
}

std::optional<TimePoint> SharedStopwatch::refreshAnchor(Duration step) const {
  if (!startedAt) return std::nullopt;
  return *startedAt + (std::ceil(banked / step) * step - banked + 0.005);
}

std::string SharedStopwatch::decimalSeparator(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::DecimalFormatSymbols symbols(icu::Locale(locale.c_str()), status);
  if (U_FAILURE(status)) return ".";
  std::string out;
  symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol).toUTF8String(out);
  return out.empty() ? "." : out;
}

std::string SharedStopwatch::format(Duration seconds, Precision precision, const std::string& decimalSeparator) {
  const double hundredths = std::max(0.0, seconds) * 100.0;
  // Beyond what a count of hundredths holds (or not a number) the text stays at its largest or at zero.
  std::int64_t c = 0;
  if (hundredths >= 9.2e18) {
    c = std::numeric_limits<std::int64_t>::max();
  } else if (hundredths > 0) {
    c = static_cast<std::int64_t>(hundredths);
  }
  const std::int64_t w = c / 100;
  if (c > 359999) return fmt::format("{}:{:02d}:{:02d}", w / 3600, (w / 60) % 60, w % 60);
  std::string text = fmt::format("{}:{:02d}", c / 6000, w % 60);
  if (precision == Precision::hundredths) {
    text += decimalSeparator.empty() ? "." : decimalSeparator;
    text += fmt::format("{:02d}", c - 100 * w);
  }
  return text;
}

std::vector<std::string> SharedStopwatch::sampleTexts(Precision precision, const std::string& decimalSeparator) {
  if (precision == Precision::seconds) return {"00:00", "0:00:00"};
  return {"00:00" + (decimalSeparator.empty() ? std::string(".") : decimalSeparator) + "00", "0:00:00"};
}

void to_json(nlohmann::json& j, const SharedStopwatch& s) {
  j = nlohmann::json::object();
  j["id"] = s.id.string();
  if (s.startedAt) j["startedAt"] = *s.startedAt;
  j["banked"] = s.banked;
  j["laps"] = s.laps;
  if (s.ownerWidget) j["ownerWidget"] = s.ownerWidget->string();
}

namespace {

// The numbers of an array of numbers; none when it is missing or holds anything else.
std::optional<std::vector<double>> numbers(const nlohmann::json& object, std::string_view key) {
  const auto* v = time_json::field(object, key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<double> out;
  for (const auto& e : *v) {
    if (!e.is_number()) return std::nullopt;
    out.push_back(e.get<double>());
  }
  return out;
}

}  // namespace

void from_json(const nlohmann::json& j, SharedStopwatch& s) {
  using namespace time_json;
  if (!j.is_object()) throw std::invalid_argument("a stopwatch is an object");
  const auto id = uuid(j, "id");
  if (!id) throw std::invalid_argument("a stopwatch needs an id");
  SharedStopwatch r = SharedStopwatch::fresh(*id);
  r.startedAt = date(j, "startedAt");
  const double banked = number(j, "banked").value_or(0);
  r.banked = banked > 0 ? banked : 0;
  double last = 0;
  for (double split : numbers(j, "laps").value_or(std::vector<double>{})) {
    if (split >= last) {
      r.laps.push_back(split);
      last = split;
    }
  }
  r.ownerWidget = uuid(j, "ownerWidget");
  s = std::move(r);
}

SharedStopwatch SharedStopwatches::stopwatch(const Uuid& id) const {
  for (const auto& s : stopwatches) {
    if (s.id == id) return s;
  }
  return SharedStopwatch::fresh(id);
}

void SharedStopwatches::update(const Uuid& id, const std::function<void(SharedStopwatch&)>& change) {
  SharedStopwatch s = stopwatch(id);
  change(s);
  const auto it = std::find_if(stopwatches.begin(), stopwatches.end(), [&](const auto& e) { return e.id == id; });
  if (it != stopwatches.end()) {
    if (s.isReset()) {
      stopwatches.erase(it);
    } else {
      *it = std::move(s);
    }
  } else if (!s.isReset()) {
    stopwatches.push_back(std::move(s));
  }
}

SharedStopwatch SharedStopwatches::shown(const Uuid& id) const {
  SharedStopwatch r = stopwatch(id);
  if (!r.isReset()) return r;
  const SharedStopwatch* latestRunning = nullptr;
  const SharedStopwatch* last = nullptr;
  for (const auto& s : stopwatches) {
    if (s.id == id || s.isReset()) continue;
    last = &s;
    if (s.isRunning() && (!latestRunning || *s.startedAt > *latestRunning->startedAt)) latestRunning = &s;
  }
  if (latestRunning) return *latestRunning;
  if (last) return *last;
  return r;
}

void SharedStopwatches::importDock(const std::vector<DockWidgetRecord>& records, const std::string& source) {
  for (const auto& record : records) {
    if (record.kind != "stopwatch") continue;
    const bool present = std::any_of(stopwatches.begin(), stopwatches.end(), [&](const SharedStopwatch& s) {
      return s.id == record.id || s.ownerWidget == record.id;
    });
    if (present) continue;
    const auto runText = record.options.find("run");
    if (runText == record.options.end()) continue;
    const auto run = parseJson(runText->second);
    if (!run || !run->is_object()) continue;
    // A present key of another kind makes the whole run unreadable.
    const auto* started = time_json::field(*run, "startedAt");
    const auto* banked = time_json::field(*run, "banked");
    const auto* laps = time_json::field(*run, "laps");
    if ((started && !started->is_number()) || (banked && !banked->is_number())) continue;
    const auto lapValues = numbers(*run, "laps");
    if (laps && !lapValues) continue;
    SharedStopwatch s = SharedStopwatch::fresh(record.id);
    if (started) s.startedAt = started->get<double>();
    const double b = banked ? banked->get<double>() : 0;
    s.banked = b > 0 ? b : 0;
    s.laps = lapValues.value_or(std::vector<double>{});
    s.ownerWidget = record.id;
    if (!s.isReset()) stopwatches.push_back(std::move(s));
  }
  if (std::find(imported.begin(), imported.end(), source) == imported.end()) imported.push_back(source);
}

void to_json(nlohmann::json& j, const SharedStopwatches& v) {
  j = {{"version", v.version}, {"stopwatches", v.stopwatches}, {"imported", v.imported}};
}

void from_json(const nlohmann::json& j, SharedStopwatches& v) {
  if (!j.is_object()) throw std::invalid_argument("the stopwatches document is an object");
  SharedStopwatches r;
  r.version = time_json::integer(j, "version").value_or(1);
  if (const auto* list = time_json::field(j, "stopwatches"); list && list->is_array()) {
    std::set<Uuid> seen;
    for (const auto& e : list->get<std::vector<DayLenient<SharedStopwatch>>>()) {
      if (e.value && seen.insert(e.value->id).second) r.stopwatches.push_back(*e.value);
    }
  }
  if (const auto* imported = time_json::field(j, "imported"); imported && imported->is_array()) {
    std::vector<std::string> texts;
    bool allTexts = true;
    for (const auto& e : *imported) {
      if (!e.is_string()) {
        allTexts = false;
        break;
      }
      texts.push_back(e.get<std::string>());
    }
    if (allTexts) r.imported = std::move(texts);
  }
  v = std::move(r);
}

}  // namespace quorvale
