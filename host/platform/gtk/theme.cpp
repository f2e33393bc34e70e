/*
 * Reads and sets the light or dark look through the default GtkSettings object, the state both
 * functions share; without one, reading answers Light and setting does nothing.
 */
#include "platform/gtk/theme.h"

#include <gtk/gtk.h>

#include <string>

#include "common/text/ascii.h"
#include "platform/gtk/gobject_ptr.h"

namespace wenk::platform::gtk {

Theme application_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return Theme::Light;
  gboolean prefer_dark = FALSE;
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
  // g_object_get hands over a copy of the string, so it gets its owner before the early return
  // below.
  GCharPtr name(raw_name);
  // The preference wins over the name: when set, even "Adwaita" answers Dark.
  if (prefer_dark) return Theme::Dark;
  // Dark variants are named "<theme>-dark" or "<theme>:dark".
  const std::string text = name ? std::string(name.get()) : std::string();
  return ascii_iends_with(text, "-dark") || ascii_iends_with(text, ":dark") ? Theme::Dark : Theme::Light;
}

void apply_application_theme(Theme theme) {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", theme == Theme::Dark, nullptr);
  }
}

}  // namespace wenk::platform::gtk
