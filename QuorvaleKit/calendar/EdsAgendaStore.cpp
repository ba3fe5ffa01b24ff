#include "QuorvaleKit/calendar/EdsAgendaStore.h"

#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <future>
#include <map>
#include <mutex>

#include "QuorvaleKit/foundation/CivilCalendar.h"
#include "QuorvaleKit/foundation/Worker.h"
#include "QuorvaleKit/shared/DayStamp.h"
#include "QuorvaleKit/system/linux/DBusCall.h"

namespace quorvale {

namespace {

constexpr std::string_view kRegistryName = "org.gnome.evolution.dataserver.Sources";

std::string lowerAddress(std::string address) {
  std::ranges::transform(address, address.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back()))) address.pop_back();
  if (address.starts_with("mailto:")) address.erase(0, 7);
  return address;
}

template <class T>
void unrefLater(T*& object) {
  if (object) g_object_unref(object);
  object = nullptr;
}

}  // namespace

struct EdsAgendaStore::Impl {
  Options options;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  std::unique_ptr<Worker> worker;

  // Only touched on the store's thread.
  ESourceRegistry* registry = nullptr;
  std::vector<gulong> registrySignals;
  struct Client {
    ECalClient* client = nullptr;
    ECalClientView* view = nullptr;
  };
  std::map<std::string, Client> clients;

  std::mutex handlersLock;
  std::vector<std::shared_ptr<std::function<void()>>> handlers;

  Impl() {
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    // Its loop runs for the store's whole life: on a thread of its own, not one of the waiting pool's.
    worker = std::make_unique<Worker>("kit.eds", WorkerPool::dedicated);
    worker->post([this] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      closeAll();
      // Let the last replies and unrefs settle before the context goes.
      while (g_main_context_iteration(context, FALSE)) {
      }
      g_main_context_pop_thread_default(context);
    });
  }

  ~Impl() {
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop);
    worker.reset();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // Calls waiting for the store's thread. Handed over under a lock of ours: GLib's own hand-over, through
  // its context's lock, is out of the thread sanitizer's sight, which then took every call's data as raced.
  std::mutex callsLock;
  std::deque<std::function<void()>> calls;

  // Runs `work` on the store's thread and waits for it.
  template <class R>
  R onThread(std::function<R()> work) {
    auto result = std::make_shared<std::promise<R>>();
    auto future = result->get_future();
    {
      std::lock_guard lock(callsLock);
      calls.push_back([work = std::move(work), result] {
        try {
          result->set_value(work());
        } catch (...) {
          result->set_exception(std::current_exception());
        }
      });
    }
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->runCalls();
          return G_SOURCE_REMOVE;
        },
        this);
    return future.get();
  }

  void runCalls() {
    for (;;) {
      std::function<void()> call;
      {
        std::lock_guard lock(callsLock);
        if (calls.empty()) return;
        call = std::move(calls.front());
        calls.pop_front();
      }
      call();
    }
  }

  void notifyChanged() {
    std::vector<std::shared_ptr<std::function<void()>>> copy;
    {
      std::lock_guard lock(handlersLock);
      copy = handlers;
    }
    for (const auto& h : copy) (*h)();
  }

  static void onSourceChange(gpointer, gpointer, gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    // A changed source may have changed its calendar: connect afresh on the next read.
    impl->closeClients();
    impl->notifyChanged();
  }

  static void onObjects(gpointer, gpointer, gpointer self) { static_cast<Impl*>(self)->notifyChanged(); }

  void closeClients() {
    for (auto& [uid, c] : clients) {
      if (c.view) {
        g_signal_handlers_disconnect_by_data(c.view, this);
        e_cal_client_view_stop(c.view, nullptr);
      }
      unrefLater(c.view);
      unrefLater(c.client);
    }
    clients.clear();
  }

  void closeAll() {
    closeClients();
    if (registry) {
      for (gulong id : registrySignals) g_signal_handler_disconnect(registry, id);
      registrySignals.clear();
    }
    unrefLater(registry);
  }

  bool openRegistry() {
    if (registry) return true;
    GError* error = nullptr;
    registry = e_source_registry_new_sync(nullptr, &error);
    if (!registry) {
      g_clear_error(&error);
      return false;
    }
    for (const char* signal : {"source-added", "source-removed", "source-changed", "source-enabled", "source-disabled"})
      registrySignals.push_back(g_signal_connect(registry, signal, G_CALLBACK(onSourceChange), this));
    return true;
  }

  ECalClient* client(ESource* source, ICalTimezone* zone) {
    const std::string uid = e_source_get_uid(source);
    if (auto found = clients.find(uid); found != clients.end()) return found->second.client;
    GError* error = nullptr;
    EClient* opened =
        e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS,
                                  static_cast<guint32>(std::max(1, options.connectTimeout)), nullptr, &error);
    if (!opened) {
      g_clear_error(&error);
      return nullptr;
    }
    Client c;
    c.client = E_CAL_CLIENT(opened);
    e_cal_client_set_default_timezone(c.client, zone);
    if (e_cal_client_get_view_sync(c.client, "#t", &c.view, nullptr, &error) && c.view) {
      // Only changes matter here: no initial listing, and only the identifiers.
      e_cal_client_view_set_flags(c.view, E_CAL_CLIENT_VIEW_FLAGS_NONE, nullptr);
      GSList fields{const_cast<char*>("UID"), nullptr};
      e_cal_client_view_set_fields_of_interest(c.view, &fields, nullptr);
      for (const char* signal : {"objects-added", "objects-modified", "objects-removed"})
        g_signal_connect(c.view, signal, G_CALLBACK(onObjects), this);
      e_cal_client_view_start(c.view, &error);
    }
    g_clear_error(&error);
    clients[uid] = c;
    return c.client;
  }

  std::vector<std::string> owners(ECalClient* client) {
    std::vector<std::string> out;
    for (const auto& a : options.ownerAddresses) out.push_back(lowerAddress(a));
    gchar* own = nullptr;
    if (e_client_get_backend_property_sync(E_CLIENT(client), E_CAL_BACKEND_PROPERTY_CAL_EMAIL_ADDRESS, &own, nullptr,
                                           nullptr) &&
        own && *own)
      out.push_back(lowerAddress(own));
    g_free(own);
    GList* identities = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_MAIL_IDENTITY);
    for (GList* l = identities; l; l = l->next) {
      auto* ext = static_cast<ESourceMailIdentity*>(
          e_source_get_extension(E_SOURCE(l->data), E_SOURCE_EXTENSION_MAIL_IDENTITY));
      if (const gchar* address = e_source_mail_identity_get_address(ext); address && *address)
        out.push_back(lowerAddress(address));
    }
    g_list_free_full(identities, g_object_unref);
    return out;
  }

  struct ReadContext {
    std::string sourceUid;
    AgendaStoreEvent::Calendar calendar;
    std::vector<std::string> owners;
    ICalTimezone* zone = nullptr;
    std::string zoneId;
    std::vector<AgendaStoreEvent>* out = nullptr;
  };

  static std::optional<std::string> text(const gchar* value) {
    if (!value) return std::nullopt;
    return std::string(value);
  }

  static TimePoint timeOf(ICalTime* t, const ReadContext& ctx) {
    if (i_cal_time_is_date(t)) {
      // All-day dates are midnights of the user's zone.
      const auto cal = CivilCalendar::gregorian(ctx.zoneId);
      if (cal) {
        if (auto d = cal->date(i_cal_time_get_year(t), i_cal_time_get_month(t), i_cal_time_get_day(t))) return *d;
      }
    }
    ICalTimezone* zone = i_cal_time_get_timezone(t);
    if (!zone && !i_cal_time_is_utc(t)) zone = ctx.zone;
    return fromUnixSeconds(static_cast<double>(i_cal_time_as_timet_with_zone(t, zone)));
  }

  static gboolean onInstance(ICalComponent* comp, ICalTime* start, ICalTime* end, gpointer data, GCancellable*,
                             GError**) {
    auto* ctx = static_cast<ReadContext*>(data);
    AgendaStoreEvent e;
    const std::string uid = i_cal_component_get_uid(comp) ? i_cal_component_get_uid(comp) : "";
    e.calendarItemIdentifier = ctx->sourceUid + "/" + uid;
    e.eventIdentifier = e.calendarItemIdentifier;
    e.isAllDay = i_cal_time_is_date(start);
    e.start = timeOf(start, *ctx);
    e.end = timeOf(end, *ctx);
    e.title = text(i_cal_component_get_summary(comp));
    e.location = text(i_cal_component_get_location(comp));
    e.notes = text(i_cal_component_get_description(comp));
    if (ICalProperty* url = i_cal_component_get_first_property(comp, I_CAL_URL_PROPERTY)) {
      e.url = text(i_cal_property_get_url(url));
      g_object_unref(url);
    }
    e.calendar = ctx->calendar;
    e.cancelled = i_cal_component_get_status(comp) == I_CAL_STATUS_CANCELLED;
    for (ICalProperty* p = i_cal_component_get_first_property(comp, I_CAL_ATTENDEE_PROPERTY); p;
         p = i_cal_component_get_next_property(comp, I_CAL_ATTENDEE_PROPERTY)) {
      const gchar* who = i_cal_property_get_attendee(p);
      if (who && std::ranges::find(ctx->owners, lowerAddress(who)) != ctx->owners.end()) {
        if (ICalParameter* partstat = i_cal_property_get_first_parameter(p, I_CAL_PARTSTAT_PARAMETER)) {
          if (i_cal_parameter_get_partstat(partstat) == I_CAL_PARTSTAT_DECLINED) e.declinedByUser = true;
          g_object_unref(partstat);
        }
      }
      g_object_unref(p);
    }
    ctx->out->push_back(std::move(e));
    return TRUE;
  }

  std::vector<AgendaStoreEvent> read(TimePoint from, TimePoint to) {
    std::vector<AgendaStoreEvent> out;
    if (!openRegistry()) return out;
    const std::string zoneId = options.timeZoneId.empty() ? DayStamp::calendar().timeZoneId() : options.timeZoneId;
    ICalTimezone* zone = i_cal_timezone_get_builtin_timezone(zoneId.c_str());
    if (!zone) zone = i_cal_timezone_get_utc_timezone();
    GList* sources = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
    for (GList* l = sources; l; l = l->next) {
      ESource* source = E_SOURCE(l->data);
      ECalClient* c = client(source, zone);
      if (!c) continue;
      ReadContext ctx;
      ctx.sourceUid = e_source_get_uid(source);
      ctx.calendar.title = e_source_get_display_name(source) ? e_source_get_display_name(source) : "";
      auto* selectable = static_cast<ESourceSelectable*>(e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR));
      if (gchar* color = e_source_selectable_dup_color(selectable)) {
        ctx.calendar.color = AgendaColor::fromHex(color);
        g_free(color);
      }
      ctx.owners = owners(c);
      ctx.zone = zone;
      ctx.zoneId = zoneId;
      ctx.out = &out;
      e_cal_client_generate_instances_sync(c, static_cast<time_t>(toUnixSeconds(from)),
                                           static_cast<time_t>(toUnixSeconds(to)), nullptr, onInstance, &ctx);
    }
    g_list_free_full(sources, g_object_unref);
    std::erase_if(out, [&](const AgendaStoreEvent& e) { return !storeEventOverlaps(e, from, to); });
    return out;
  }
};

bool EdsAgendaStore::available() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  bool found = false;
  for (const char* method : {"ListNames", "ListActivatableNames"}) {
    dbus::noteBlockingCall(method);
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", method, nullptr, G_VARIANT_TYPE("(as)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) continue;
    GVariantIter* names = nullptr;
    g_variant_get(reply, "(as)", &names);
    const gchar* name = nullptr;
    while (g_variant_iter_next(names, "&s", &name))
      if (std::string_view(name).starts_with(kRegistryName)) found = true;
    g_variant_iter_free(names);
    g_variant_unref(reply);
    if (found) break;
  }
  g_object_unref(bus);
  return found;
}

EdsAgendaStore::EdsAgendaStore(Options options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
}

EdsAgendaStore::~EdsAgendaStore() = default;

std::vector<AgendaStoreEvent> EdsAgendaStore::events(TimePoint from, TimePoint to) {
  auto* impl = impl_.get();
  return impl->onThread<std::vector<AgendaStoreEvent>>([impl, from, to] { return impl->read(from, to); });
}

Subscription EdsAgendaStore::watch(std::function<void()> changed) {
  auto entry = std::make_shared<std::function<void()>>(std::move(changed));
  {
    std::lock_guard lock(impl_->handlersLock);
    impl_->handlers.push_back(entry);
  }
  std::weak_ptr<Impl> weakImpl = impl_;
  std::weak_ptr<std::function<void()>> weakEntry = entry;
  return Subscription([weakImpl, weakEntry] {
    auto impl = weakImpl.lock();
    auto e = weakEntry.lock();
    if (!impl || !e) return;
    std::lock_guard lock(impl->handlersLock);
    std::erase(impl->handlers, e);
  });
}

void EdsAgendaStore::release() {
  auto* impl = impl_.get();
  // The registry stays, so that added and removed calendars are still heard.
  impl->onThread<int>([impl] {
    impl->closeClients();
    return 0;
  });
}

}  // namespace quorvale
