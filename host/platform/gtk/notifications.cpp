#include "platform/gtk/notifications.h"

#include <gio/gio.h>

#include <cassert>
#include <deque>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/ui_thread.h"

namespace wenk::platform::gtk {
namespace {

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A server that has not answered by then is taken as hung; the call ends and the next may go.
constexpr int kCallTimeoutMs = 10000;
constexpr std::size_t kMaxInFlight = 8;
constexpr std::size_t kMaxWaiting = 256;

struct VariantUnref {
  void operator()(GVariant* v) const {
    if (v != nullptr) g_variant_unref(v);
  }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

// Bus strings are UTF-8 without NUL: the text up to its first NUL, invalid bytes replaced.
std::string bus_text(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
  GCharPtr valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return valid.get();
}

// The protocol takes an icon as a theme name or a file:// URI; a plain absolute path becomes
// that URI, anything else is passed as given.
std::string icon_text(const std::optional<std::string>& icon) {
  if (!icon) return {};
  const std::string text = bus_text(*icon);
  if (!g_path_is_absolute(text.c_str())) return text;
  GCharPtr uri(g_filename_to_uri(text.c_str(), nullptr, nullptr));
  return uri ? std::string(uri.get()) : text;
}

// Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
VariantPtr notify_parameters(const Notification& n) {
  const std::string app = bus_text(n.app_name);
  const std::string icon = icon_text(n.icon);
  const std::string title = bus_text(n.title);
  const std::string body = bus_text(n.body.value_or(""));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  return VariantPtr(g_variant_ref_sink(g_variant_new("(susssasa{sv}i)", app.c_str(), 0u, icon.c_str(),
                                                     title.c_str(), body.c_str(), &actions, &hints, -1)));
}

}  // namespace

struct BusNotifier::State {
  GObjectPtr<GCancellable> cancel{g_cancellable_new()};
  std::deque<VariantPtr> waiting;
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

struct Call {
  std::shared_ptr<BusNotifier::State> state;
  VariantPtr parameters;
};

void start(std::shared_ptr<BusNotifier::State> state, VariantPtr parameters);

void finish(std::unique_ptr<Call> call, GError* raw_error) {
  GErrorPtr error(raw_error);
  auto& state = *call->state;
  --state.in_flight;
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // shutting down
  if (error) {
    state.log_failure(error->message);
  } else {
    state.failure_logged = false;
  }
  if (!state.waiting.empty()) {
    VariantPtr next = std::move(state.waiting.front());
    state.waiting.pop_front();
    start(call->state, std::move(next));
  }
}

void on_reply(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error));
  finish(std::move(call), error);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_finish(result, &error));
  if (!bus) return finish(std::move(call), error);
  GVariant* parameters = call->parameters.get();
  GCancellable* cancel = call->state->cancel.get();
  g_dbus_connection_call(bus.get(), kBusName, kObjectPath, kInterface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel, on_reply, call.release());
}

void start(std::shared_ptr<BusNotifier::State> state, VariantPtr parameters) {
  ++state->in_flight;
  GCancellable* cancel = state->cancel.get();
  g_bus_get(G_BUS_TYPE_SESSION, cancel, on_bus, new Call{std::move(state), std::move(parameters)});
}

}  // namespace

BusNotifier::BusNotifier() : state_(std::make_shared<State>()) {}

BusNotifier::~BusNotifier() { g_cancellable_cancel(state_->cancel.get()); }

void BusNotifier::show(const Notification& notification) {
  assert(on_ui_thread());
  VariantPtr parameters = notify_parameters(notification);
  if (state_->in_flight < kMaxInFlight) return start(state_, std::move(parameters));
  if (state_->waiting.size() < kMaxWaiting) {
    state_->drop_logged = false;
    state_->waiting.push_back(std::move(parameters));
    return;
  }
  if (!state_->drop_logged) {
    state_->drop_logged = true;
    std::cerr << "notification not shown: too many notifications wait for the notification server" << std::endl;
  }
}

}  // namespace wenk::platform::gtk
