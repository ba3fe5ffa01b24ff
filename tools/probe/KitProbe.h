#pragma once
// The kit probe: starts the kit's data services on this machine as a widget would (holding a demand),
// waits until each has published a first snapshot or a deadline passes, and reports every one.

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"

namespace quorvale {

class KitContext;
class ShellCommandRunner;

struct KitProbeOptions {
  std::vector<std::string> only;  // service names; empty: every service
  bool json = false;
  double seconds = 20;
  std::string url = "http://127.0.0.1:9/";  // the address the endpoint watch checks
  std::vector<std::string> repositories;    // folders; none: the current folder
  std::size_t shellRuns = 0;                // shell commands kept running beside the services
  bool help = false;
};

// The options of the command line (without the program's name); the sentence to show when they are wrong.
std::expected<KitProbeOptions, std::string> parseKitProbeOptions(const std::vector<std::string>& arguments);
std::string kitProbeUsage();

class KitProbe {
 public:
  struct Report {
    std::string name;
    bool published = false;
    nlohmann::ordered_json snapshot;
  };

  // Every service the probe knows, in the order it reports them.
  static const std::vector<std::string_view>& serviceNames();

  // Every service comes from the context, which must run on the Qt loop and outlive the probe.
  KitProbe(KitContext& kit, KitProbeOptions options);
  // Withdraws every demand; the services go with the context, newest first.
  ~KitProbe();
  KitProbe(const KitProbe&) = delete;
  KitProbe& operator=(const KitProbe&) = delete;

  // Starts the chosen services; `finished` runs once on the main loop, when every one has published or
  // the deadline passed.
  void start(std::function<void()> finished);
  std::vector<Report> reports() const;
  // Why the services may be resting (the activity monitor's reasons); empty while the session is in use.
  std::vector<std::string> pauses() const;
  // The shell runs of --shell-runs still running.
  std::size_t shellRunsAlive() const;

  static std::string text(const std::vector<Report>& reports, double seconds, const std::vector<std::string>& pauses);
  static nlohmann::ordered_json json(const std::vector<Report>& reports, double seconds,
                                     const std::vector<std::string>& pauses);

  // One started service: how to tell it has published, its snapshot, and how to let it go.
  struct Service;

 private:
  void add(const std::string& name);
  void told();
  void finish();

  KitContext& kit_;
  MainLoop& loop_;
  KitProbeOptions options_;
  std::vector<std::unique_ptr<Service>> services_;
  // Ended (their commands killed) before the services go.
  std::unique_ptr<ShellCommandRunner> shellRunner_;
  std::function<void()> finished_;
  std::shared_ptr<TimerToken> deadline_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace quorvale
