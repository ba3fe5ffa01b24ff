#include "QuorvaleKit/aiusage/AIUsageEngine.h"

#include <algorithm>

#include "QuorvaleKit/foundation/UserFolders.h"

namespace quorvale {

namespace {

std::string yesNo(bool value) { return value ? "true" : "false"; }

AIUsageReport emptyReport(AIUsageTool tool) {
  AIUsageReport report;
  report.tool = tool;
  return report;
}

}  // namespace

std::string_view AIUsageEngine::name(Demand::Tokens tokens) {
  switch (tokens) {
    case Demand::Tokens::never:
      return "never";
    case Demand::Tokens::whenLimitsUnknown:
      return "whenLimitsUnknown";
    case Demand::Tokens::always:
      return "always";
  }
  return "";
}

AIUsageEngine::Services AIUsageEngine::Services::standard() {
  Services services;
  services.home = UserFolders::home();
  services.dataHome = UserFolders::dataHome();
  services.reader = std::make_shared<AIUsageReader>(services.home, services.dataHome);
  const auto home = services.home;
  services.makeCounter = [home](AIUsageTool tool) { return makeTokenCounter(tool, home); };
  return services;
}

AIUsageEngine::Demand AIUsageEngine::Demand::strongest(const std::vector<Demand>& all) {
  Demand strongest;
  for (const auto& demand : all) {
    strongest.tokens = std::max(strongest.tokens, demand.tokens);
    strongest.asksCodex = strongest.asksCodex || demand.asksCodex;
  }
  return strongest;
}

AIUsageEngine::AIUsageEngine(Configuration configuration, MainLoop& loop, QuorvaleActivity& activity, Services services)
    : configuration_(std::move(configuration)),
      loop_(loop),
      activity_(activity),
      services_(std::move(services)),
      service_(
          loop, activity, "kit.ai.limits",
          {.plan = [this](const Demand&) { return plan(); },
           .next = [](const State&, const Demand&) { return limitsInterval; },
           .combine = [](const std::vector<Demand>& all) { return Demand::strongest(all); },
           .fold = [this](const State& state, AIUsageLimitsReader::Limits limits) { return withLimits(state, limits); },
           .landed = [this](const State& state) { limitsLanded(state); },
           .running =
               [this](bool on) {
                 updateRunningState();
                 // The files may have changed while nobody watched them.
                 if (on) service_.sourceChanged();
               }}) {
  for (const auto tool : configuration_.tools) {
    if (auto counter = services_.makeCounter ? services_.makeCounter(tool) : nullptr) {
      slots_.erase(tool);
      slots_[tool].counter = std::move(counter);
    }
  }
  // The service's own wake handler runs first and may have started a read already.
  woken_ = activity_.onWake(guard_.guarded([this] {
    updateRunningState();
    // The watches were down while the session rested.
    if (!service_.isReading()) service_.sourceChanged();
  }));
  paused_ = activity_.onPause(guard_.guarded([this] { updateRunningState(); }));
}

AIUsageEngine::~AIUsageEngine() {
  for (auto* timer : {&tokensCheck_, &codexReset_, &limitsWork_})
    if (*timer) (*timer)->cancel();
  for (auto& [tool, slot] : slots_)
    if (slot.work) slot.work->cancel();
}

bool AIUsageEngine::hasTool(AIUsageTool tool) const {
  return std::find(configuration_.tools.begin(), configuration_.tools.end(), tool) != configuration_.tools.end();
}

AIUsageEngine::Demand AIUsageEngine::strongestDemand() const { return service_.live().value_or(Demand{}); }

bool AIUsageEngine::isActive() const { return service_.hasDemand() && activity_.isActive(); }

void AIUsageEngine::publish(const AIUsageSnapshot& snapshot) {
  // What comes back under a demo is dropped, as a read is.
  if (demo()) return;
  service_.publish(snapshot);
}

DemandToken AIUsageEngine::demand(Demand demand) {
  DemandToken token = service_.demand(demand);
  // A stronger demand counts more tools at once; a weaker one shows once the other view's token has gone.
  updateRunningState();
  if (demand.asksCodex) askCodex();
  return token;
}

void AIUsageEngine::updateRunningState() {
  if (isActive() && !watching_) {
    startWatching();
  } else if (!isActive() && watching_) {
    stopWatching();
  }
  syncTokenSlots();
  scheduleCodexReset();
}

void AIUsageEngine::startWatching() {
  watching_ = true;
  if (hasTool(AIUsageTool::claude)) {
    const auto onChange = guard_.guarded([this] { scheduleLimits(1); });
    configWatch_ = std::make_unique<FileWatch>(services_.home / ".claude.json", onChange);
    settingsWatch_ = std::make_unique<FileWatch>(services_.home / ".claude" / "settings.json", onChange);
    configWatch_->start();
    settingsWatch_->start();
  }
  startCodexWatch();
}

void AIUsageEngine::startCodexWatch() {
  if (codexWatch_ || !hasTool(AIUsageTool::codex)) return;
  auto watch = std::make_unique<AIUsageFolderWatch>(
      std::vector<std::string>{(services_.home / ".codex" / "sessions").string()}, 3.0,
      guard_.guarded([this](const std::vector<std::string>& paths, bool rescan) {
        if (!rescan) {
          const auto log = std::find_if(paths.rbegin(), paths.rend(),
                                        [](const std::string& path) { return path.ends_with(".jsonl"); });
          if (log != paths.rend()) codexHint_ = *log;
        }
        scheduleLimits(1);
      }),
      loop_);
  if (watch->start()) codexWatch_ = std::move(watch);
}

void AIUsageEngine::updateBridgeWatches(const std::optional<AIUsageStatusLineState>& state) {
  if (!state || !state->connected || !watching_) {
    bridgeWatch_.reset();
    seenWatch_.reset();
    bridgeState_.reset();
    return;
  }
  const bool keep = bridgeWatch_ && seenWatch_ && bridgeWatch_->started() && seenWatch_->started() && bridgeState_ &&
                    bridgeState_->scriptMissing == state->scriptMissing;
  if (!keep) {
    const auto where = AIUsageStatusLine::locations(services_.home, services_.dataHome);
    const auto onChange = guard_.guarded([this] { scheduleLimits(1); });
    bridgeWatch_ = std::make_unique<FileWatch>(where.limitsFile, onChange);
    seenWatch_ = std::make_unique<FileWatch>(where.seenFile, onChange);
    bridgeWatch_->start();
    seenWatch_->start();
  }
  bridgeState_ = *state;
}

void AIUsageEngine::stopWatching() {
  watching_ = false;
  configWatch_.reset();
  settingsWatch_.reset();
  bridgeWatch_.reset();
  seenWatch_.reset();
  bridgeState_.reset();
  codexWatch_.reset();
  if (limitsWork_) limitsWork_->cancel();
}

void AIUsageEngine::scheduleLimits(Duration delay) {
  if (!isActive()) return;
  if (limitsWork_) limitsWork_->cancel();
  // A burst of file changes reads once, a moment after the last.
  limitsWork_ = loop_.schedule(loop_.now() + delay, 0, guard_.guarded([this] { service_.sourceChanged(); }));
}

DemandService<AIUsageEngine::State, AIUsageEngine::Demand, AIUsageLimitsReader::Limits>::ReadStep
AIUsageEngine::plan() {
  if (!service_.hasDemand()) return {};
  // The live demand may have changed since the last read.
  syncTokenSlots();
  scheduleCodexReset();
  return [reader = services_.reader, tools = configuration_.tools, hint = std::exchange(codexHint_, std::nullopt)] {
    return reader->readLimits(tools, hint);
  };
}

AIUsageEngine::State AIUsageEngine::withLimits(State next, const AIUsageLimitsReader::Limits& limits) const {
  next.looked = true;
  next.installed.clear();
  for (const auto tool : configuration_.tools)
    if (limits.installed.contains(tool)) next.installed.push_back(tool);
  next.claudeStatusLine = limits.statusLine;
  if (limits.installed.contains(AIUsageTool::claude) && limits.claude) {
    AIUsageReport claude = *limits.claude;
    const auto slot = slots_.find(AIUsageTool::claude);
    claude.tokens = slot != slots_.end() ? slot->second.use : std::nullopt;
    next.reports[AIUsageTool::claude] = claude;
  } else {
    next.reports.erase(AIUsageTool::claude);
  }
  if (limits.installed.contains(AIUsageTool::codex)) {
    next.codexChecked = true;
    const auto current = next.reports.find(AIUsageTool::codex);
    if (limits.codex)
      next.reports[AIUsageTool::codex] =
          preferredReport(current != next.reports.end() ? std::optional(current->second) : std::nullopt, *limits.codex);
    if (const auto entry = next.reports.find(AIUsageTool::codex); entry != next.reports.end())
      entry->second.lastActive = limits.codexLastActive;
  } else {
    next.reports.erase(AIUsageTool::codex);
  }
  for (const auto tool : AIUsageTools::countedOnly()) {
    if (!hasTool(tool)) continue;
    if (!limits.installed.contains(tool)) {
      next.reports.erase(tool);
    } else if (!next.reports.contains(tool)) {
      AIUsageReport placeholder = emptyReport(tool);
      const auto slot = slots_.find(tool);
      placeholder.tokens = slot != slots_.end() ? slot->second.use : std::nullopt;
      next.reports[tool] = placeholder;
    }
  }
  return next;
}

void AIUsageEngine::limitsLanded(const State& state) {
  const auto installed = [&](AIUsageTool tool) {
    return std::find(state.installed.begin(), state.installed.end(), tool) != state.installed.end();
  };
  updateBridgeWatches(installed(AIUsageTool::claude) ? std::optional(state.claudeStatusLine) : std::nullopt);
  if (installed(AIUsageTool::codex) && watching_) startCodexWatch();
  syncTokenSlots();
  scheduleCodexReset();
}

AIUsageReport AIUsageEngine::preferredReport(const std::optional<AIUsageReport>& old, const AIUsageReport& fresh) {
  if (!old || old->limits.empty()) return fresh;
  const double oldAsOf = old->asOf.value_or(-INFINITY);
  return fresh.asOf.value_or(-INFINITY) >= oldAsOf ? fresh : *old;
}

void AIUsageEngine::askCodex() {
  if (!isActive() || !strongestDemand().asksCodex || askingCodex_ || !hasTool(AIUsageTool::codex)) return;
  if (codexAsked_ && loop_.now() - *codexAsked_ < codexAskSpacing) return;
  const auto executable = services_.reader->codexExecutable();
  if (!executable) return;
  askingCodex_ = true;
  codexAsked_ = loop_.now();
  ++counts_.codexAsks;
  // The ask blocks until the app-server answers or its own time runs out; the limits reads wait their turn.
  service_.perform([this, reader = services_.reader, executable = *executable, name = configuration_.clientName,
                    title = configuration_.clientTitle, generation = generation_]() -> std::function<void()> {
    auto report = reader->readCodexRateLimits(executable, name, title);
    return [this, report = std::move(report), generation] { applyCodex(report, generation); };
  });
}

void AIUsageEngine::applyCodex(const std::optional<AIUsageReport>& report, std::uint64_t generation) {
  askingCodex_ = false;
  if (generation != generation_ || !service_.hasDemand()) return;
  AIUsageSnapshot next = state();
  next.codexChecked = true;
  if (report && !report->limits.empty()) {
    const auto current = next.reports.find(AIUsageTool::codex);
    std::optional<AIUsageReport> old;
    if (current != next.reports.end()) old = current->second;
    const auto lastActive = old ? old->lastActive : std::nullopt;
    AIUsageReport chosen = preferredReport(old, *report);
    chosen.lastActive = lastActive;
    next.reports[AIUsageTool::codex] = chosen;
  }
  publish(next);
  scheduleCodexReset();
}

void AIUsageEngine::scheduleCodexReset() {
  if (codexReset_) codexReset_->cancel();
  codexReset_.reset();
  if (!isActive() || !strongestDemand().asksCodex) return;
  const auto codex = state().reports.find(AIUsageTool::codex);
  if (codex == state().reports.end()) return;
  const TimePoint now = loop_.now();
  std::optional<TimePoint> next;
  for (const auto& limit : codex->second.limits) {
    if (limit.notStarted || !limit.resetsAt) continue;
    // A reset already passed counts while nothing was asked since: a read landing between a reset and
    // its ask comes here too, and would otherwise have dropped the ask.
    const bool due = *limit.resetsAt > now || !codexAsked_ || *codexAsked_ < *limit.resetsAt;
    if (due && (!next || *limit.resetsAt < *next)) next = limit.resetsAt;
  }
  if (!next) return;
  codexReset_ = loop_.schedule(now + std::max(*next - now + 5, 1.0), 0, guard_.guarded([this] {
    codexAsked_.reset();
    askCodex();
  }));
}

bool AIUsageEngine::wantsTokens(AIUsageTool tool, TimePoint now) const {
  if (!isActive() || !state().looked) return false;
  if (std::find(state().installed.begin(), state().installed.end(), tool) == state().installed.end()) return false;
  switch (strongestDemand().tokens) {
    case Demand::Tokens::never:
      return false;
    case Demand::Tokens::always:
      return true;
    case Demand::Tokens::whenLimitsUnknown:
      break;
  }
  if (tool != AIUsageTool::claude) return true;
  const auto claude = state().reports.find(AIUsageTool::claude);
  if (claude == state().reports.end()) return true;
  return !claude->second.shortLimit(now) || !claude->second.longLimit(now);
}

bool AIUsageEngine::slotActive(AIUsageTool tool) const {
  const auto slot = slots_.find(tool);
  return slot != slots_.end() && slot->second.active;
}

void AIUsageEngine::syncTokenSlots() {
  const TimePoint now = loop_.now();
  if (tokensCheck_) tokensCheck_->cancel();
  tokensCheck_.reset();
  const auto claude = state().reports.find(AIUsageTool::claude);
  if (isActive() && strongestDemand().tokens == Demand::Tokens::whenLimitsUnknown &&
      slots_.contains(AIUsageTool::claude) && !wantsTokens(AIUsageTool::claude, now) &&
      claude != state().reports.end()) {
    std::optional<TimePoint> next;
    for (const auto& limit : claude->second.limits)
      if (limit.resetsAt && *limit.resetsAt > now && (!next || *limit.resetsAt < *next)) next = limit.resetsAt;
    if (next)
      tokensCheck_ =
          loop_.schedule(now + std::max(*next - now + 1, 1.0), 0, guard_.guarded([this] { syncTokenSlots(); }));
  }
  for (auto& [tool, slot] : slots_) {
    const bool wants = wantsTokens(tool, now);
    if (wants && !slot.active) {
      slot.active = true;
      auto watch = std::make_unique<AIUsageFolderWatch>(
          slot.counter->watchedFolders(), slot.counter->latency(),
          guard_.guarded([this, tool](const std::vector<std::string>& paths, bool rescan) {
            handleSlotEvents(tool, paths, rescan);
          }),
          loop_);
      if (watch->start()) slot.watch = std::move(watch);
      slot.changed.reset();
      scheduleTokens(tool, 0);
    } else if (!wants && slot.active) {
      slot.active = false;
      slot.watch.reset();
      if (slot.work) slot.work->cancel();
    }
  }
}

void AIUsageEngine::handleSlotEvents(AIUsageTool tool, const std::vector<std::string>& paths, bool rescan) {
  const auto found = slots_.find(tool);
  if (found == slots_.end()) return;
  TokenSlot& slot = found->second;
  if (rescan) {
    slot.changed.reset();
  } else {
    std::vector<std::string> accepted;
    for (const auto& path : paths)
      if (slot.counter->accepts(path)) accepted.push_back(path);
    if (accepted.empty()) return;
    if (slot.changed) slot.changed->insert(accepted.begin(), accepted.end());
  }
  scheduleTokens(tool, 0.5);
}

void AIUsageEngine::scheduleTokens(AIUsageTool tool, Duration delay) {
  const auto found = slots_.find(tool);
  if (found == slots_.end() || !found->second.active) return;
  TokenSlot& slot = found->second;
  if (slot.work) slot.work->cancel();
  slot.work = loop_.schedule(loop_.now() + delay, 0, guard_.guarded([this, tool] { countTokens(tool); }));
}

void AIUsageEngine::countTokens(AIUsageTool tool) {
  const auto found = slots_.find(tool);
  if (found == slots_.end() || !found->second.active) return;
  TokenSlot& slot = found->second;
  if (slot.reading) {
    slot.again = true;
    return;
  }
  slot.reading = true;
  ++counts_.tokens;
  auto changed = std::exchange(slot.changed, std::set<std::string>{});
  if (!state().counted.contains(tool) && !state().counting.contains(tool)) {
    AIUsageSnapshot next = state();
    next.counting.insert(tool);
    publish(next);
  }
  const auto generation = generation_;
  auto counter = slot.counter;
  auto deliver = guard_.posted(
      loop_, [this, tool, generation](const AIUsageTokenUse& use) { applyTokens(use, tool, generation); });
  // By address, like the reader: the counter owns the worker.
  counter->queue().post([counter = counter.get(), changed = std::move(changed), now = loop_.now(), deliver] {
    deliver(counter->count(changed, now));
  });
}

void AIUsageEngine::applyTokens(const AIUsageTokenUse& use, AIUsageTool tool, std::uint64_t generation) {
  const auto found = slots_.find(tool);
  if (found == slots_.end()) return;
  TokenSlot& slot = found->second;
  slot.reading = false;
  if (generation == generation_ && service_.hasDemand()) {
    slot.use = use;
    AIUsageSnapshot next = state();
    next.counting.erase(tool);
    next.counted.insert(tool);
    if (std::find(next.installed.begin(), next.installed.end(), tool) != next.installed.end()) {
      auto report = next.reports.contains(tool) ? next.reports[tool] : emptyReport(tool);
      report.tokens = use;
      next.reports[tool] = report;
    }
    publish(next);
  } else if (generation == generation_ && state().counting.contains(tool)) {
    // Dropped because the demand ended: nothing counts it any more, and a later view must not show it
    // counting. After a reset the empty snapshot, or a newer count, already says what is going on.
    AIUsageSnapshot next = state();
    next.counting.erase(tool);
    publish(next);
  }
  if (slot.again) {
    slot.again = false;
    scheduleTokens(tool, 0);
  }
}

void AIUsageEngine::refresh() {
  codexAsked_.reset();
  reloadLimits();
  if (strongestDemand().asksCodex) askCodex();
  for (auto& [tool, slot] : slots_) {
    if (!slot.active) continue;
    slot.changed.reset();
    scheduleTokens(tool, 0);
  }
}

void AIUsageEngine::reloadLimits() {
  // Before the read it asks for, on the same worker.
  service_.perform([reader = services_.reader]() -> std::function<void()> {
    reader->forgetStamps();
    return nullptr;
  });
  if (limitsWork_) limitsWork_->cancel();
  service_.sourceChanged();
}

void AIUsageEngine::reset() {
  ++generation_;
  codexAsked_.reset();
  for (auto& [tool, slot] : slots_) {
    slot.use.reset();
    slot.changed.reset();
    auto counter = slot.counter;
    counter->queue().post([counter = counter.get()] { counter->reset(); });
  }
  publish(AIUsageSnapshot{});
  service_.dropRead();
  service_.perform([reader = services_.reader]() -> std::function<void()> {
    reader->reset();
    return nullptr;
  });
  // A view still showing the sessions has them counted afresh, not when a tool next writes its logs.
  for (const auto& [tool, slot] : slots_)
    if (slot.active) scheduleTokens(tool, 0);
}

std::vector<std::string> AIUsageEngine::diagnostics() const {
  const Demand strongest = strongestDemand();
  std::vector<std::string> lines;
  lines.push_back("engine demanded " + yesNo(service_.hasDemand()) + " tokens " + std::string(name(strongest.tokens)) +
                  " asksCodex " + yesNo(strongest.asksCodex) + " awake " + yesNo(activity_.isActive()) + " running " +
                  yesNo(isActive()) + " tokensCheck " + yesNo(tokensCheck_ != nullptr) + " codexReset " +
                  yesNo(codexReset_ != nullptr));
  lines.push_back("watching config " + yesNo(configWatch_ && configWatch_->started()) + " settings " +
                  yesNo(settingsWatch_ && settingsWatch_->started()) + " bridge " +
                  yesNo(bridgeWatch_ && bridgeWatch_->started()) + " codex " +
                  yesNo(codexWatch_ && codexWatch_->running()));
  std::vector<std::pair<std::string, const TokenSlot*>> ordered;
  for (const auto& [tool, slot] : slots_) ordered.emplace_back(std::string(AIUsageTools::rawValue(tool)), &slot);
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string tokens = "tokens ";
  const TimePoint now = loop_.now();
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    if (i > 0) tokens += ", ";
    const auto tool = *AIUsageTools::fromRawValue(ordered[i].first);
    tokens += ordered[i].first + " " + (wantsTokens(tool, now) ? "counting" : "idle") + " watch " +
              yesNo(ordered[i].second->watch && ordered[i].second->watch->running());
  }
  lines.push_back(tokens);
  lines.push_back("reads limits " + std::to_string(service_.readsStarted()) + " landed " +
                  std::to_string(service_.readsLanded()) + " tokens " + std::to_string(counts_.tokens) + " codexAsks " +
                  std::to_string(counts_.codexAsks) + " askingCodex " + yesNo(askingCodex_) + " demo " +
                  yesNo(demo().has_value()));
  return lines;
}

}  // namespace quorvale
