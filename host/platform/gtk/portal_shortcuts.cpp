/*
 * Binds system-wide shortcuts over D-Bus through the desktop portal, one portal session for each
 * combination. probe comes first: it obtains the bus, subscribes to the signals and asks for the
 * interface's version. bind then chains two requests, CreateSession and BindShortcuts, and files
 * the result in held, where on_activated finds the handler to run. Each request waits in a table
 * under its object path until a Response or a failure takes it out and runs its answer. The
 * callbacks share one State through weak pointers, so those that arrive after its end do nothing.
 */
#include "platform/gtk/portal_shortcuts.h"

#include <gio/gio.h>

#include <cassert>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/hotkeys.h"
#include "platform/gtk/portal_trigger.h"
#include "platform/gtk/ui_thread.h"

namespace wenk::platform::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr int kPortalCallTimeoutMs = 10000;  // for a method's own reply; the user's answer comes later

constexpr std::string_view kTaken = "hotkey already registered: ";
constexpr std::string_view kRefused = "Unable to register accelerator: ";

// A request path's sender part: the unique name without its ":" and with "_" for each ".".
std::string path_part(const char* unique_name) {
  std::string out;
  for (const char* c = unique_name; *c != '\0'; ++c) {
    if (*c == ':') continue;
    out += *c == '.' ? '_' : *c;
  }
  return out;
}

// Returns a floating a{sv}, which the g_variant_new call around it takes over through "@a{sv}".
// Only CreateSession passes a session token.
GVariant* options_with(const std::string& handle_token, const std::string* session_token) {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(handle_token.c_str()));
  if (session_token != nullptr) {
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token->c_str()));
  }
  return g_variant_builder_end(&options);
}

// The outcome text of a Response code that is not 0.
std::string refusal(guint32 code) {
  return std::string(kRefused) + (code == 1 ? "the shortcut was declined at the desktop's prompt"
                                            : "the desktop refused the shortcut");
}

}  // namespace

struct PortalShortcuts::State : std::enable_shared_from_this<State> {
  // The request's outcome: its results on success (Response code 0).
  using Answered = std::function<void(Result<GVariant*>)>;
  struct Request {
    Answered answered;
    guint timer = 0;
  };
  struct Held {
    std::string session;
    std::string id;
    std::function<void()> pressed;
  };
  using Weak = std::weak_ptr<State>;

  // Empty until probe has its connection; bind needs both this and sender.
  GObjectPtr<GDBusConnection> bus;
  std::string sender;
  guint response_watch = 0;
  guint activated_watch = 0;
  unsigned next_token = 0;
  std::map<std::string, Request> requests;  // by request object path
  std::map<KeyCombination, Held> held;
  std::set<KeyCombination> binding;  // waiting for the desktop

  // The bus connection is shared within the process and may live on, and the timers belong to the
  // main loop, so both must be detached here. Requests still open are dropped without running
  // their answers.
  ~State() {
    for (auto& [path, request] : requests) {
      if (request.timer != 0) g_source_remove(request.timer);
    }
    if (bus) {
      if (response_watch != 0) g_dbus_connection_signal_unsubscribe(bus.get(), response_watch);
      if (activated_watch != 0) g_dbus_connection_signal_unsubscribe(bus.get(), activated_watch);
    }
  }

  static Weak* weak_copy(const Weak& weak) { return new Weak(weak); }
  static void delete_weak(gpointer data) { delete static_cast<Weak*>(data); }

  // Response is watched on every object path, since each request has its own; on_response sorts
  // out the ones made here. Each subscription owns a heap copy of the weak pointer, which
  // delete_weak frees when the subscription ends.
  void watch_signals() {
    response_watch = g_dbus_connection_signal_subscribe(
        bus.get(), kPortal, kRequest, "Response", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* params,
           gpointer data) {
          if (auto self = static_cast<Weak*>(data)->lock()) self->on_response(path, params);
        },
        weak_copy(weak_from_this()), &State::delete_weak);
    activated_watch = g_dbus_connection_signal_subscribe(
        bus.get(), kPortal, kShortcuts, "Activated", kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
           gpointer data) {
          if (auto self = static_cast<Weak*>(data)->lock()) self->on_activated(params);
        },
        weak_copy(weak_from_this()), &State::delete_weak);
  }

  void on_response(const std::string& path, GVariant* params) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
    auto found = requests.find(path);
    if (found == requests.end()) return;
    // The entry leaves the table before its answer runs: a late reply or timer then finds nothing,
    // so the answer cannot run twice, and the answer is free to add the next request.
    Request request = std::move(found->second);
    requests.erase(found);
    if (request.timer != 0) g_source_remove(request.timer);
    guint32 code = 0;
    GVariant* results = nullptr;
    g_variant_get(params, "(u@a{sv})", &code, &results);
    // Frees the results when this method returns; an answer must copy whatever it keeps.
    VariantPtr owned(results);
    if (code != 0) return request.answered(fail(refusal(code)));
    request.answered(results);
  }

  void on_activated(GVariant* params) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    g_variant_get(params, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    for (const auto& [keys, grab] : held) {
      // An activation for a session already released matches nothing and is ignored.
      if (grab.session != session || grab.id != id) continue;
      const std::function<void()> pressed = grab.pressed;  // a copy: the handler may change the table
      pressed();
      return;
    }
  }

  // Calls `method` with `params` (floating; made with the request's handle token) and hands
  // the Response to `answered`; a failed call or no answer in time fails it.
  void request(const char* method, const std::function<GVariant*(const std::string& token)>& params,
               Answered answered) {
    // The path is computed ahead of the call, the way the portal derives it from sender and token:
    // ":1.42" with the first token gives /org/freedesktop/portal/desktop/request/1_42/wenk1.
    const std::string token = "wenk" + std::to_string(++next_token);
    const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;
    // Entered before the call goes out, so that a Response overtaking the method's own reply finds
    // its request.
    Request& entry = requests[path];
    entry.answered = std::move(answered);
    // The timer and the call each own one of these, because either may end first.
    struct Pending {
      Weak state;
      std::string path;
    };
    entry.timer = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kPortalAnswerSeconds,
        [](gpointer data) -> gboolean {
          auto* pending = static_cast<Pending*>(data);
          if (auto self = pending->state.lock()) {
            if (auto found = self->requests.find(pending->path); found != self->requests.end()) {
              Request late = std::move(found->second);
              self->requests.erase(found);
              late.answered(fail(std::string(kRefused) + "the desktop did not answer within " +
                                 std::to_string(kPortalAnswerSeconds) + " s"));
            }
          }
          return G_SOURCE_REMOVE;
        },
        new Pending{weak_from_this(), path}, [](gpointer data) { delete static_cast<Pending*>(data); });
    // params runs at once, inside this call, which is why bind and bind_in may capture their
    // locals by reference in it. The call takes over the floating value it returns.
    g_dbus_connection_call(
        bus.get(), kPortal, kPortalPath, kShortcuts, method, params(token), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, kPortalCallTimeoutMs, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          GError* raw_error = nullptr;
          VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
          GErrorPtr error(raw_error);
          auto self = pending->state.lock();
          if (!self) return;
          self->called(pending->path, reply.get(), error.get());
        },
        new Pending{weak_from_this(), path});
  }

  // The method's own reply: the request's real path (older desktops choose their own).
  void called(const std::string& path, GVariant* reply, const GError* error) {
    auto found = requests.find(path);
    if (found == requests.end()) return;  // answered already, or timed out
    if (error != nullptr) {
      Request request = std::move(found->second);
      requests.erase(found);
      if (request.timer != 0) g_source_remove(request.timer);
      // The error is const and stripping edits it, so a copy loses the "GDBus.Error:" prefix
      // before its message is passed on.
      GErrorPtr plain(g_error_copy(error));
      g_dbus_error_strip_remote_error(plain.get());
      return request.answered(fail(std::string(kRefused) + plain->message));
    }
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    if (handle != nullptr && path != handle) {
      Request moved = std::move(found->second);
      requests.erase(found);
      requests[handle] = std::move(moved);
    }
  }

  void close_session(const std::string& session) {
    g_dbus_connection_call(bus.get(), kPortal, session.c_str(), kSession, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kPortalCallTimeoutMs, nullptr, nullptr, nullptr);
  }

  void bind(const KeyCombination& keys, std::function<void()> pressed, Hotkeys::Done done) {
    // These early refusals call done before bind returns; later outcomes come from the main loop.
    // Checking binding as well as held keeps a second grab of the same keys from starting while
    // the first still waits.
    if (held.count(keys) || binding.count(keys)) return done(fail(std::string(kTaken) + describe_keys(keys)));
    if (binding.size() >= kMaxWaitingGrabs) return done(fail(std::string(kTooManyWaiting)));
    // The trigger, such as "CTRL+SHIFT+k", serves both as the preferred keys and as the shortcut's
    // id in its session.
    const std::string trigger = portal_trigger(keys);
    if (trigger.empty()) return done(fail(std::string(kRefused) + "the desktop has no name for " + describe_keys(keys)));
    binding.insert(keys);
    // Both requests report through this one function, which takes the keys out of binding before
    // done runs, so done may bind them again after a failure.
    auto finish = [weak = weak_from_this(), keys, done = std::move(done)](Status outcome) {
      if (auto self = weak.lock()) self->binding.erase(keys);
      done(std::move(outcome));
    };
    // request raises next_token before using it, so adding one here gives both tokens the same
    // number: the first bind sends "wenk_session1" with "wenk1". Since every request takes a new
    // number, no session token repeats.
    const std::string session_token = "wenk_session" + std::to_string(next_token + 1);
    request(
        "CreateSession", [&](const std::string& token) { return g_variant_new("(@a{sv})", options_with(token, &session_token)); },
        [weak = weak_from_this(), keys, trigger, pressed = std::move(pressed), finish](Result<GVariant*> created) mutable {
          auto self = weak.lock();
          if (!self) return;
          if (!created) return finish(fail(created.error()));
          const gchar* session = nullptr;
          // The handle may come as a string or as an object path, and g_variant_lookup fails on a
          // type mismatch, so both are tried. Either way the text is borrowed from the results,
          // and bind_in keeps its own copy.
          if (!g_variant_lookup(*created, "session_handle", "&s", &session) &&
              !g_variant_lookup(*created, "session_handle", "&o", &session)) {
            return finish(fail(std::string(kRefused) + "the desktop made no session"));
          }
          self->bind_in(session, keys, trigger, std::move(pressed), std::move(finish));
        });
  }

  void bind_in(const std::string& session, const KeyCombination& keys, const std::string& trigger,
               std::function<void()> pressed, std::function<void(Status)> finish) {
    const std::string description = describe_keys(keys);
    request(
        "BindShortcuts",
        [&](const std::string& token) {
          GVariantBuilder shortcut;
          g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
          g_variant_builder_add(&shortcut, "{sv}", "description", g_variant_new_string(description.c_str()));
          g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
          GVariantBuilder list;
          g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
          // The list has exactly one shortcut, so that closing the session releases this
          // combination and no other.
          g_variant_builder_add(&list, "(s@a{sv})", trigger.c_str(), g_variant_builder_end(&shortcut));
          return g_variant_new("(o@a(sa{sv})s@a{sv})", session.c_str(), g_variant_builder_end(&list), "",
                               options_with(token, nullptr));
        },
        [weak = weak_from_this(), session, keys, trigger, pressed = std::move(pressed),
         finish = std::move(finish)](Result<GVariant*> bound) mutable {
          auto self = weak.lock();
          if (!self) return;
          // A success code alone does not prove the binding: the results must list the id. Only
          // the id is compared, not the keys the desktop assigned.
          if (bound && !binds(*bound, trigger)) bound = fail(std::string(kRefused) + "the desktop left it unbound");
          if (!bound) {
            // CreateSession already succeeded, so the session must be closed, or it would stay
            // open with no entry in held to release it by.
            self->close_session(session);
            return finish(fail(bound.error()));
          }
          // Filed before finish takes the keys out of binding, so they count as taken throughout
          // and done can already release them.
          self->held[keys] = Held{session, trigger, std::move(pressed)};
          finish({});
        });
  }

  // Whether the results list the shortcut `id` (the desktop lists what it bound).
  static bool binds(GVariant* results, const std::string& id) {
    // A missing list, or one of another type, gives null and counts as unbound.
    VariantPtr shortcuts(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    if (!shortcuts) return false;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts.get());
    const gchar* listed = nullptr;
    GVariant* details = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &listed, &details)) {
      VariantPtr owned(details);
      if (id == listed) return true;
    }
    return false;
  }
};

// make_shared matters: weak_from_this yields an empty pointer unless a shared_ptr owns the State.
PortalShortcuts::PortalShortcuts() : state_(std::make_shared<State>()) {}

// Sessions end with the bus connection, as the program does.
PortalShortcuts::~PortalShortcuts() = default;

// Must have reached the bus before bind is called, and is meant to run once, as each run
// subscribes again and overwrites the watch ids. done is dropped unrun if the object is destroyed
// meanwhile.
void PortalShortcuts::probe(std::function<void(bool offered)> done) {
  assert(on_ui_thread());
  struct Probe {
    State::Weak state;
    std::function<void(bool)> done;
  };
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        // One Probe serves both calls: released into the second, it is freed here on the earlier
        // returns.
        std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
        GError* raw_error = nullptr;
        GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &raw_error));
        GErrorPtr error(raw_error);
        auto self = probe->state.lock();
        if (!self) return;
        if (!bus) return probe->done(false);
        // Read before the move below empties bus.
        self->sender = path_part(g_dbus_connection_get_unique_name(bus.get()));
        self->bus = std::move(bus);
        self->watch_signals();
        // The interface's version property answers only where the desktop offers it.
        g_dbus_connection_call(
            self->bus.get(), kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", kShortcuts, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
            kPortalCallTimeoutMs, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
              GError* raw_error = nullptr;
              VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
              GErrorPtr error(raw_error);
              if (probe->state.expired()) return;
              guint32 version = 0;
              // An error leaves version at 0, which reports the portal as not offered.
              if (reply) {
                GVariant* value = nullptr;
                g_variant_get(reply.get(), "(v)", &value);
                VariantPtr owned(value);
                if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
              }
              probe->done(version >= 1);
            },
            probe.release());
      },
      new Probe{state_, std::move(done)});
}

void PortalShortcuts::bind(const KeyCombination& keys, std::function<void()> pressed, Hotkeys::Done done) {
  assert(on_ui_thread());
  state_->bind(keys, std::move(pressed), std::move(done));
}

void PortalShortcuts::release(const KeyCombination& keys) {
  assert(on_ui_thread());
  auto found = state_->held.find(keys);
  if (found == state_->held.end()) return;
  // Copied out because erase destroys the entry that holds it.
  const std::string session = found->second.session;
  state_->held.erase(found);
  state_->close_session(session);
}

}  // namespace wenk::platform::gtk
