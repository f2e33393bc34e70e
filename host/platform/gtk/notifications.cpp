#include "platform/gtk/notifications.h"

#include <gio/gio.h>

#include <cassert>
#include <deque>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/ui_thread.h"
#include "platform/notification_markup.h"

namespace wenk::platform::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A server that has not answered by then is taken as hung; the call ends and the next may go.
constexpr int kCallTimeoutMs = 10000;
constexpr std::size_t kMaxInFlight = 8;
// Each waiting notification holds at most a capped title and body (the module's bound).
constexpr std::size_t kMaxWaiting = 64;

// Bus strings are UTF-8 without NUL: the text up to its first NUL, invalid bytes replaced.
std::string bus_text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

// The protocol takes an icon as a theme name or a file:// URI; an absolute path becomes that
// URI. Which icons get this far is the module's decision.
std::string icon_text(const std::optional<std::string>& icon) {
  if (!icon) return {};
  const std::string text = bus_text(*icon);
  if (!g_path_is_absolute(text.c_str())) return text;
  GCharPtr uri(g_filename_to_uri(text.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : text;
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout). The
// summary is plain text in the protocol; only the body may be read as markup.
VariantPtr notify_parameters(const Notification& n, bool body_is_markup) {
  const std::string app = bus_text(n.app_name);
  const std::string icon = icon_text(n.icon);
  const std::string title = bus_text(n.title);
  std::string body = bus_text(n.body.value_or(""));
  if (body_is_markup) body = escape_body_markup(body);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  return VariantPtr(g_variant_ref_sink(g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, icon.c_str(),
                                                     title.c_str(), body.c_str(), &actions, &hints, -1)));
}

// An unknown answer counts as markup: escaping text that is shown plain costs looks, not safety.
bool reads_body_as_markup(GVariant* capabilities) {
  if (capabilities == nullptr) return true;
  GVariantIter* names = nullptr;
  g_variant_get(capabilities, "(as)", &names);
  bool markup = false;
  const gchar* name = nullptr;
  while (g_variant_iter_next(names, "&s", &name)) markup = markup || std::string_view(name) == "body-markup";
  g_variant_iter_free(names);
  return markup;
}

}  // namespace

struct BusNotifier::State {
  GObjectPtr<GCancellable> cancel{g_cancellable_new()};
  GObjectPtr<GDBusConnection> bus;  // this notifier's own; empty until made, or after it closed
  bool connecting = false;
  std::deque<Notification> waiting;
  std::size_t in_flight = 0;
  bool failure_logged = false;  // since the last notification that got through
  bool drop_logged = false;     // since the queue last had room

  void log_failure(const std::string& text) {
    if (failure_logged) return;
    failure_logged = true;
    std::cerr << "notification not shown: " << text << std::endl;
  }
};

namespace {

using StatePtr = std::shared_ptr<BusNotifier::State>;

struct Call {
  StatePtr state;
  Notification notification;
  GObjectPtr<GDBusConnection> bus;
};

void pump(const StatePtr& state);

bool cancelled(const GError* error) { return error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

void on_notified(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* raw_error = nullptr;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
  GErrorPtr error(raw_error);
  auto& state = *call->state;
  --state.in_flight;
  if (cancelled(error.get())) return;  // shutting down
  if (error) {
    state.log_failure(error->message);
  } else {
    state.failure_logged = false;
  }
  pump(call->state);
}

void on_capabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* raw_error = nullptr;
  VariantPtr capabilities(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &raw_error));
  GErrorPtr error(raw_error);
  if (cancelled(error.get())) {
    --call->state->in_flight;
    return;
  }
  VariantPtr parameters = notify_parameters(call->notification, reads_body_as_markup(capabilities.get()));
  GDBusConnection* connection = call->bus.get();
  GCancellable* cancel = call->state->cancel.get();
  g_dbus_connection_call(connection, kBusName, kObjectPath, kInterface, "Notify", parameters.get(),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel, on_notified,
                         call.release());
}

void send(const StatePtr& state, Notification notification) {
  ++state->in_flight;
  auto call = std::make_unique<Call>(Call{state, std::move(notification), nullptr});
  call->bus.reset(G_DBUS_CONNECTION(g_object_ref(state->bus.get())));
  GDBusConnection* connection = call->bus.get();
  g_dbus_connection_call(connection, kBusName, kObjectPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, state->cancel.get(),
                         on_capabilities, call.release());
}

// Runs on one of GLib's worker threads: finding the session bus's address may start a helper
// program and wait for it, which the user-interface thread must not.
void make_connection(GTask* task, gpointer, gpointer, GCancellable* cancel) {
  GError* error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, cancel, &error));
  if (!address) return g_task_return_error(task, error);
  const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address.get(), flags, nullptr, cancel, &error);
  if (bus == nullptr) return g_task_return_error(task, error);
  g_dbus_connection_set_exit_on_close(bus, FALSE);  // a closed connection ends notifications, not the program
  g_task_return_pointer(task, bus, g_object_unref);
}

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StatePtr> holder(static_cast<StatePtr*>(data));
  const StatePtr& state = *holder;
  GError* raw_error = nullptr;
  auto* bus = static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), &raw_error));
  GErrorPtr error(raw_error);
  state->connecting = false;
  if (cancelled(error.get())) return;
  if (bus == nullptr) {
    // Nothing can carry the waiting notifications; the next one tries again.
    state->log_failure(error ? error->message : "no session bus");
    state->waiting.clear();
    return;
  }
  state->bus.reset(bus);
  pump(state);
}

void connect(const StatePtr& state) {
  state->connecting = true;
  GTask* task = g_task_new(nullptr, state->cancel.get(), on_connected, new StatePtr(state));
  g_task_run_in_thread(task, make_connection);
  g_object_unref(task);
}

// Sends what waits, within the bound of calls in flight, once there is an open connection.
void pump(const StatePtr& state) {
  if (state->waiting.empty()) return;
  if (state->bus && g_dbus_connection_is_closed(state->bus.get())) state->bus.reset();
  if (!state->bus) {
    if (!state->connecting) connect(state);
    return;
  }
  while (state->in_flight < kMaxInFlight && !state->waiting.empty()) {
    Notification next = std::move(state->waiting.front());
    state->waiting.pop_front();
    send(state, std::move(next));
  }
}

}  // namespace

BusNotifier::BusNotifier() : state_(std::make_shared<State>()) {}

BusNotifier::~BusNotifier() { g_cancellable_cancel(state_->cancel.get()); }

void BusNotifier::show(const Notification& notification) {
  assert(on_ui_thread());
  if (state_->waiting.size() >= kMaxWaiting) {
    if (!state_->drop_logged) {
      state_->drop_logged = true;
      std::cerr << "notification not shown: too many notifications wait for the notification server" << std::endl;
    }
    return;
  }
  state_->drop_logged = false;
  state_->waiting.push_back(notification);
  pump(state_);
}

}  // namespace wenk::platform::gtk
