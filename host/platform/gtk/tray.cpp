#include "platform/gtk/tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <cassert>
#include <iostream>
#include <vector>

#include "platform/gtk/icon_sizes.h"
#include "platform/gtk/pixbuf.h"
#include "platform/gtk/signal_glue.h"
#include "platform/gtk/ui_thread.h"

namespace wenk::platform::gtk {
namespace {

constexpr const char* kIconName = "wenk-tray";
constexpr const char* kItemIdKey = "wenk-tray-id";
// The sizes panels draw tray icons at, in logical pixels. A larger panel scales the whole icon
// down itself; each image made here costs start-up time (mostly its PNG encoding).
constexpr int kTrayThemeSizes[] = {16, 22, 24, 32};

// What the bus filter needs; freed by the bus once the filter can no longer run.
struct ClickFilter {
  std::weak_ptr<TrayEvents> events;
  Tray::Post post;
};

// The tray library answers only the menu and the middle click. The item's Activate (left
// click) and ContextMenu (right click) calls, which status-notifier hosts send when they do not
// handle the click themselves, are taken here and answered with an empty reply.
GDBusMessage* filter_clicks(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer data) {
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
      g_strcmp0(g_dbus_message_get_interface(message), "org.kde.StatusNotifierItem") != 0) {
    return message;
  }
  const char* member = g_dbus_message_get_member(message);
  const bool left = g_strcmp0(member, "Activate") == 0;
  const bool right = g_strcmp0(member, "ContextMenu") == 0;
  if (!left && !right) return message;
  auto* filter = static_cast<ClickFilter*>(data);
  filter->post([events = filter->events, left] {
    auto handlers = events.lock();
    if (!handlers) return;
    const auto& click = left ? handlers->on_left_click : handlers->on_right_click;
    if (click) click();
  });
  GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(message));
  g_dbus_connection_send_message(bus, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(message);
  return nullptr;
}

void free_filter(gpointer data) { std::unique_ptr<ClickFilter>(static_cast<ClickFilter*>(data)); }

// Writes `image` as <dir>/<name>.png (atomically), making the folder.
Status write_png(GdkPixbuf* image, const std::string& dir, const std::string& name) {
  gchar* png = nullptr;
  gsize length = 0;
  GError* raw_error = nullptr;
  const std::string path = dir + "/" + name + ".png";
  const bool ok = g_mkdir_with_parents(dir.c_str(), 0700) == 0 &&
                  gdk_pixbuf_save_to_buffer(image, &png, &length, "png", &raw_error, nullptr) &&
                  g_file_set_contents(path.c_str(), png, static_cast<gssize>(length), &raw_error);
  GCharPtr owned_png(png);
  GErrorPtr owned_error(raw_error);
  if (ok) return {};
  return fail("cannot write the tray icon " + path + (owned_error ? ": " + std::string(owned_error->message) : ""));
}

// Panels look the image up by name in the item's folder: as an icon theme at the size they draw
// (NxN; at window scale 2 the NxN@2 folders, with images of twice the size), else the folder's
// own <name>.png, the whole icon. Every size is made here, so that no panel shrinks the whole
// icon itself.
Status write_icon_files(const Icon& icon, const std::string& dir, const std::string& name) {
  auto pixbuf = pixbuf_of(icon);
  if (!pixbuf) return fail(pixbuf.error());
  if (auto whole = write_png(pixbuf->get(), dir, name); !whole) return whole;
  for (const int size : kTrayThemeSizes) {
    for (const int scale : {1, 2}) {
      const int pixels[] = {size * scale};
      auto drawn = icons_at_sizes(pixbuf->get(), pixels);
      if (drawn.empty()) continue;  // not scaled up
      const std::string folder = dir + "/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                                 (scale == 1 ? "" : "@2") + "/apps";
      if (auto written = write_png(drawn.front().get(), folder, name); !written) return written;
    }
  }
  return {};
}

// The panel reads the icon from a file. Its folder, best first: the runtime folder (which GLib
// takes from the cache folder when XDG_RUNTIME_DIR is unset), the cache folder, and a private
// temporary folder, so that an unwritable home never stops start-up. Answers the folder used.
Result<std::string> write_tray_icon(const std::string& app_id, const Icon& icon) {
  std::vector<std::string> folders;
  for (const char* base : {g_get_user_runtime_dir(), g_get_user_cache_dir()}) {
    GCharPtr folder(g_build_filename(base, app_id.c_str(), nullptr));
    if (std::find(folders.begin(), folders.end(), folder.get()) == folders.end()) folders.emplace_back(folder.get());
  }
  std::string failures;
  for (const std::string& folder : folders) {
    const Status written = write_icon_files(icon, folder, kIconName);
    if (written) return folder;
    failures += (failures.empty() ? "" : "; ") + written.error().text;
  }
  GError* raw_error = nullptr;
  GCharPtr temporary(g_dir_make_tmp("wenkplus-tray-XXXXXX", &raw_error));  // mode 0700
  GErrorPtr owned_error(raw_error);
  if (!temporary) return fail(failures + "; no temporary folder: " + owned_error->message);
  const Status written = write_icon_files(icon, temporary.get(), kIconName);
  if (!written) return fail(failures + "; " + written.error().text);
  return std::string(temporary.get());
}

}  // namespace

Result<std::unique_ptr<Tray>> Tray::create(const std::string& app_id, const Icon& icon,
                                           const std::vector<TrayItem>& menu, TrayEvents events, Post post,
                                           Failed failed) {
  assert(on_ui_thread());
  auto dir = write_tray_icon(app_id, icon);
  if (!dir) return fail(dir.error());
  std::unique_ptr<Tray> tray(new Tray());  // private constructor
  tray->app_id_ = app_id;
  tray->icon_dir_ = std::move(*dir);
  tray->post_ = std::move(post);
  tray->failed_ = std::move(failed);
  tray->events_ = std::make_shared<TrayEvents>(std::move(events));
  tray->build_menu(menu);
  // The library learns its bus connection and whether a panel (watcher) is present through two
  // separate callbacks; when the panel's answer comes first it registers the item with no
  // connection and the item never shows. So the item is made only once this program's
  // connection to the session bus exists, which the library then shares.
  tray->cancel_.reset(g_cancellable_new());
  g_bus_get(
      G_BUS_TYPE_SESSION, tray->cancel_.get(),
      [](GObject*, GAsyncResult* result, gpointer self) {
        GError* raw_error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(result, &raw_error);
        GErrorPtr error(raw_error);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // the tray is gone
        if (error) std::cerr << "tray: no session bus (" << error->message << "); its clicks go unseen" << std::endl;
        static_cast<Tray*>(self)->bus_answered(bus);
      },
      tray.get());
  return tray;
}

void Tray::bus_answered(GDBusConnection* bus) {
  cancel_.reset();
  if (bus != nullptr) watch_clicks(bus);  // before the library answers any call on it
  // Without a session bus the library shows an XEmbed icon instead.
  AppIndicator* indicator = app_indicator_new_with_path(app_id_.c_str(), kIconName,
                                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
  if (indicator == nullptr) {
    if (failed_) failed_("cannot create the tray icon");
    return;
  }
  indicator_ = G_OBJECT(indicator);
  app_indicator_set_menu(indicator, GTK_MENU(menu_));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
}

Tray::~Tray() {
  assert(on_ui_thread());
  if (cancel_) g_cancellable_cancel(cancel_.get());
  if (filter_ != 0) g_dbus_connection_remove_filter(bus_, filter_);
  if (bus_ != nullptr) g_object_unref(bus_);
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void Tray::build_menu(const std::vector<TrayItem>& menu) {
  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const TrayItem& entry : menu) {
    GtkWidget* item = nullptr;
    if (entry.id.empty()) {
      item = gtk_separator_menu_item_new();
    } else {
      item = gtk_menu_item_new_with_label(entry.title.c_str());
      g_object_set_data_full(G_OBJECT(item), kItemIdKey, g_strdup(entry.id.c_str()), g_free);
      connect(item, "activate", this, [](Tray& self, GtkMenuItem* chosen) {
        const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), kItemIdKey));
        if (id != nullptr && self.events_->on_menu_item) self.events_->on_menu_item(id);
      });
      items_[entry.id] = item;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
  }
  gtk_widget_show_all(menu_);
}

// Takes the reference it is handed.
void Tray::watch_clicks(GDBusConnection* bus) {
  bus_ = bus;
  auto filter = std::make_unique<ClickFilter>(ClickFilter{events_, post_});
  filter_ = g_dbus_connection_add_filter(bus_, filter_clicks, filter.release(), free_filter);
}

void Tray::set_item_title(const std::string& id, const std::string& title) {
  assert(on_ui_thread());
  auto found = items_.find(id);
  if (found != items_.end()) gtk_menu_item_set_label(GTK_MENU_ITEM(found->second), title.c_str());
}

}  // namespace wenk::platform::gtk
