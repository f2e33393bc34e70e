// The tray icon: a StatusNotifierItem with a menu (or the library's XEmbed fallback).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace wenk::platform::gtk {

class Tray {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // app_id names the item on the bus and the folder of its icon file; post hands work to the
  // UI thread (clicks arrive on a bus thread).
  static std::unique_ptr<Tray> create(const std::string& app_id, const Icon& icon, const std::vector<TrayItem>& menu,
                                      TrayEvents events, Post post, std::string* error);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_item_title(const std::string& id, const std::string& title);

 private:
  Tray() = default;
  void build_menu(const std::vector<TrayItem>& menu);
  void watch_clicks(Post post);

  std::shared_ptr<TrayEvents> events_;
  GObject* indicator_ = nullptr;  // AppIndicator, owned
  GtkWidget* menu_ = nullptr;      // owned through a reference
  std::map<std::string, GtkWidget*> items_;
  GDBusConnection* bus_ = nullptr;  // owned reference
  guint filter_ = 0;
};

// Writes an RGBA icon as <dir>/<name>.png, where the tray library finds it by name.
bool write_icon_png(const Icon& icon, const std::string& dir, const std::string& name, std::string* error);

}  // namespace wenk::platform::gtk
