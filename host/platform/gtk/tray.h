// The tray icon: a StatusNotifierItem with a menu (or the library's XEmbed fallback).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace wenk::platform::gtk {

class Tray {
 public:
  using Post = std::function<void(std::function<void()>)>;
  using Failed = std::function<void(const std::string& text)>;

  // app_id names the item on the bus and the folder of its icon file; post hands work to the
  // UI thread (clicks arrive on a bus thread). The icon file and the menu are made now, and a
  // failure there is returned. The item itself appears once the session bus answers, without
  // waiting here; should it fail then, `failed` is told.
  static Result<std::unique_ptr<Tray>> create(const std::string& app_id, const Icon& icon,
                                              const std::vector<TrayItem>& menu, TrayEvents events, Post post,
                                              Failed failed);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_item_title(const std::string& id, const std::string& title);

 private:
  Tray() = default;
  void build_menu(const std::vector<TrayItem>& menu);
  void bus_answered(GDBusConnection* bus);  // null: no session bus
  void watch_clicks(GDBusConnection* bus);

  std::string app_id_;
  std::string icon_dir_;
  Post post_;
  Failed failed_;
  std::shared_ptr<TrayEvents> events_;
  GObjectPtr<GCancellable> cancel_;  // the bus request while it runs
  GObject* indicator_ = nullptr;  // AppIndicator, owned
  GtkWidget* menu_ = nullptr;      // owned through a reference
  std::map<std::string, GtkWidget*> items_;
  GDBusConnection* bus_ = nullptr;  // owned reference
  guint filter_ = 0;
};

}  // namespace wenk::platform::gtk
