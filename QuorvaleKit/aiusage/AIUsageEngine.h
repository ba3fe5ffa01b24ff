#pragma once
// The AI-usage engine: while a consumer holds a demand token and the session is not resting, it watches the
// tools' files, reads the limits on its own worker (the Codex ask too) and counts tokens on the counters'
// workers, and publishes one snapshot, assigned only when it changed. Every member is used on the main thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuorvaleKit/aiusage/AIUsageFolderWatch.h"
#include "QuorvaleKit/aiusage/AIUsageModel.h"
#include "QuorvaleKit/aiusage/AIUsageReader.h"
#include "QuorvaleKit/aiusage/AIUsageTokenCounter.h"
#include "QuorvaleKit/foundation/FileWatch.h"
#include "QuorvaleKit/foundation/LifetimeGuard.h"
#include "QuorvaleKit/foundation/MainLoop.h"
#include "QuorvaleKit/foundation/Observable.h"
#include "QuorvaleKit/system/Activity.h"
#include "QuorvaleKit/system/DemandService.h"
#include "QuorvaleKit/system/PublishedState.h"

namespace quorvale {

class AIUsageEngine : public PublishedState<AIUsageEngine> {
 public:
  using State = AIUsageSnapshot;
  struct Configuration {
    std::vector<AIUsageTool> tools;
    std::string clientName;
    std::string clientTitle;
  };

  struct Demand {
    enum class Tokens { never = 0, whenLimitsUnknown = 1, always = 2 };
    Tokens tokens = Tokens::never;
    bool asksCodex = false;
    bool operator==(const Demand&) const = default;
    static Demand none() { return {}; }
    // The most tokens any view wants; Codex asked when any view asks.
    static Demand strongest(const std::vector<Demand>& all);
  };
  static std::string_view name(Demand::Tokens tokens);

  // What the engine reaches outside itself; tests pass their own.
  struct Services {
    std::filesystem::path home;
    std::filesystem::path dataHome;  // holds the status-line bridge's folder
    std::shared_ptr<AIUsageLimitsReader> reader;
    std::function<std::shared_ptr<AIUsageTokenCounter>(AIUsageTool)> makeCounter;
    static Services standard();
  };

  static constexpr Duration codexAskSpacing = 60;
  // The limits are read on file changes; this read catches a change a watch missed.
  static constexpr Duration limitsInterval = 3600;

  AIUsageEngine(Configuration configuration, MainLoop& loop, QuorvaleActivity& activity,
                Services services = Services::standard());
  ~AIUsageEngine();
  AIUsageEngine(const AIUsageEngine&) = delete;
  AIUsageEngine& operator=(const AIUsageEngine&) = delete;

  // Observers run after the snapshot changed or the first limits read landed. A demo (a consumer's fixed
  // sample) stands in at once; nothing is read, asked or counted into the snapshot while it does, and its
  // end reads again from an empty snapshot.
  const AIUsageSnapshot& snapshot() const { return state(); }

  // Reads at once and watches the tools' files until the token goes; a demand that asks Codex asks it now,
  // unless it was asked less than a minute ago.
  [[nodiscard]] DemandToken demand(Demand demand);
  void refresh();
  void reloadLimits();
  void reset();
  std::vector<std::string> diagnostics() const;

  // Seen by tests and diagnostics.
  Demand strongestDemand() const;
  bool isActive() const;
  bool wantsTokens(AIUsageTool tool, TimePoint now) const;
  bool watching() const { return watching_; }
  bool slotActive(AIUsageTool tool) const;

 private:
  struct TokenSlot {
    std::shared_ptr<AIUsageTokenCounter> counter;
    bool active = false;
    std::unique_ptr<AIUsageFolderWatch> watch;
    std::optional<std::set<std::string>> changed = std::set<std::string>{};
    std::shared_ptr<TimerToken> work;
    bool reading = false;
    bool again = false;
    std::optional<AIUsageTokenUse> use;
  };
  struct Counts {
    int tokens = 0, codexAsks = 0;
  };

  DemandService<State, Demand, AIUsageLimitsReader::Limits>::ReadStep plan();
  void updateRunningState();
  void startWatching();
  void stopWatching();
  void startCodexWatch();
  void updateBridgeWatches(const std::optional<AIUsageStatusLineState>& state);
  void scheduleLimits(Duration delay);
  // The snapshot with a limits read folded in.
  State withLimits(State next, const AIUsageLimitsReader::Limits& limits) const;
  // What a limits read starts once it is published: the watches it names, the token counters and the Codex
  // reset it allows.
  void limitsLanded(const State& state);
  static AIUsageReport preferredReport(const std::optional<AIUsageReport>& old, const AIUsageReport& fresh);
  void askCodex();
  void applyCodex(const std::optional<AIUsageReport>& report, std::uint64_t generation);
  void scheduleCodexReset();
  void syncTokenSlots();
  void scheduleTokens(AIUsageTool tool, Duration delay);
  void countTokens(AIUsageTool tool);
  void applyTokens(const AIUsageTokenUse& use, AIUsageTool tool, std::uint64_t generation);
  void handleSlotEvents(AIUsageTool tool, const std::vector<std::string>& paths, bool rescan);
  void publish(const AIUsageSnapshot& snapshot);
  bool hasTool(AIUsageTool tool) const;

  Configuration configuration_;
  MainLoop& loop_;
  QuorvaleActivity& activity_;
  Services services_;
  std::map<AIUsageTool, TokenSlot> slots_;
  std::shared_ptr<TimerToken> tokensCheck_;
  std::shared_ptr<TimerToken> codexReset_;
  std::uint64_t generation_ = 0;
  bool watching_ = false;
  std::unique_ptr<FileWatch> configWatch_;
  std::unique_ptr<FileWatch> settingsWatch_;
  std::unique_ptr<FileWatch> bridgeWatch_;
  std::unique_ptr<FileWatch> seenWatch_;
  std::optional<AIUsageStatusLineState> bridgeState_;
  std::unique_ptr<AIUsageFolderWatch> codexWatch_;
  std::shared_ptr<TimerToken> limitsWork_;
  std::optional<std::string> codexHint_;
  std::optional<TimePoint> codexAsked_;
  bool askingCodex_ = false;
  Counts counts_;
  LifetimeGuard guard_;
  friend PublishedState<AIUsageEngine>;
  // Last, so a read or an ask in hand ends before anything it uses goes.
  DemandService<State, Demand, AIUsageLimitsReader::Limits> service_;
  Subscription woken_;
  Subscription paused_;
};

}  // namespace quorvale
