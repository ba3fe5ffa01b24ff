#pragma once
// What a program's main makes once, after its application object: the main loop, the activity monitor and
// the kit's shared services, each made on first ask. When it ends the services go newest first, then the
// activity monitor, then the loop, so no service's worker runs on past it.

#include <cstddef>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

#include "QuorvaleKit/foundation/MainLoop.h"

namespace quorvale {

class ActivitySource;
class QuorvaleActivity;
class SessionSignalReader;

class KitContext {
 public:
  struct Parts {
    // The loop the services run on; the Qt main loop when none.
    std::shared_ptr<MainLoop> loop;
    // Where the activity monitor learns the session's facts; the session's own (logind and the screen saver
    // on the buses) when none. May also be handed in later, before the monitor is first asked for.
    std::shared_ptr<ActivitySource> source;
  };

  // Main thread; one context at a time.
  explicit KitContext(Parts parts = {});
  ~KitContext();
  KitContext(const KitContext&) = delete;
  KitContext& operator=(const KitContext&) = delete;

  // The context main made, while it lives.
  static KitContext* current();
  // The same for the kit's shared services, which cannot be made without one: a program that asks for one
  // before making its context ends with a sentence saying so.
  static KitContext& required();

  MainLoop& loop() const { return *loop_; }
  const std::shared_ptr<MainLoop>& sharedLoop() const { return loop_; }
  // Made on first ask, from the source handed in by then.
  QuorvaleActivity& activity();
  // The process's one reader of the session's signals, made on first ask; the default activity source and
  // the engine's lock monitor observe it.
  const std::shared_ptr<SessionSignalReader>& sessionSignals();
  // Chooses that reader (one on other buses); only before it is first asked for (false after).
  bool useSessionSignals(std::shared_ptr<SessionSignalReader> reader);
  // Chooses the activity monitor's source; only before the monitor is first asked for (false after).
  bool useActivitySource(std::shared_ptr<ActivitySource> source);

  // The context's one `T`, made by `make(*this)` (a std::unique_ptr<T>) on first ask. While the context
  // ends, only a service not yet torn down may be asked for: one already gone (a service that used another
  // without asking for it first) ends the program with a sentence naming it, rather than coming back.
  template <class T, class Make>
  T& service(Make&& make) {
    const std::type_index key(typeid(T));
    for (const auto& [type, made] : services_) {
      if (type == key) return *static_cast<T*>(made.get());
    }
    if (ending_) askedWhileEnding(typeid(T).name());
    // Whatever `make` asks for on the way is made, and therefore torn down, before this one.
    std::unique_ptr<T> made = std::forward<Make>(make)(*this);
    T& service = *made;
    services_.emplace_back(key, std::shared_ptr<void>(std::move(made)));
    return service;
  }
  std::size_t serviceCount() const { return services_.size(); }

 private:
  [[noreturn]] static void askedWhileEnding(const char* type);

  std::shared_ptr<MainLoop> loop_;
  std::shared_ptr<SessionSignalReader> sessionSignals_;
  std::shared_ptr<ActivitySource> source_;
  std::unique_ptr<QuorvaleActivity> activity_;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> services_;
  bool ending_ = false;
};

}  // namespace quorvale
