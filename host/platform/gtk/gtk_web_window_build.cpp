// Creating a window and its web view from the window options.
#include <cmath>
#include <exception>
#include <functional>
#include <iostream>
#include <string_view>

#include "platform/gtk/gtk_web_window.h"
#include "platform/gtk/signal_glue.h"
#include "platform/gtk/theme.h"

namespace wenk::platform::gtk {
namespace {

int rounded(double logical) { return std::max(1, static_cast<int>(std::lround(logical))); }

// A script run at the creation of every document of the top frame whose URL `allow` admits
// (none: every document), before the page's own scripts; child frames get none, so a framed
// page never speaks for the window.
void add_script(WebKitUserContentManager* content, const std::string& source, const std::vector<std::string>* allow) {
  std::vector<const char*> patterns;
  if (allow) {
    for (const std::string& pattern : *allow) patterns.push_back(pattern.c_str());
    patterns.push_back(nullptr);
  }
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow ? patterns.data() : nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Scripts run in the order they were added: the limited ones first.
void add_scripts(WebKitUserContentManager* content, const WindowOptions& options) {
  for (const LimitedScript& limited : options.limited_scripts) {
    if (limited.allow.empty()) continue;  // an empty list would admit every document
    add_script(content, limited.source, &limited.allow);
  }
  for (const std::string& source : options.scripts) add_script(content, source, nullptr);
}

// The window's rule on what its documents may load, kept with the view until it goes.
struct LoadRule {
  std::function<bool(std::string_view, std::string_view)> may_load;
};

// Navigations of any frame, and new-window requests, that the rule refuses are ignored: the
// document stays. The document is the view's current one (a frame's load is judged by the
// window's top document).
gboolean decide_load(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitURIRequest* request =
      webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
  const char* target = request ? webkit_uri_request_get_uri(request) : nullptr;
  const char* document = webkit_web_view_get_uri(view);
  bool allowed = false;
  try {
    allowed = static_cast<LoadRule*>(data)->may_load(document ? document : "", target ? target : "");
  } catch (const std::exception& e) {
    std::cerr << "refused a load that could not be judged: " << e.what() << std::endl;
  }
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void make_transparent(GtkWindow* window, WebKitWebView* view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), visual);
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

}  // namespace

void GtkWebWindow::build_view(const WindowOptions& options, WebKitWebContext* context) {
  content_.reset(webkit_user_content_manager_new());
  add_scripts(content_.get(), options);
  // Connect before registering, so no message can slip through in between.
  connect(content_.get(), "script-message-with-reply-received::ipc", this,
          [](GtkWebWindow& self, WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) {
            self.on_message(value, reply);
            return true;  // every message is answered, now or later
          });
  // With a reply, each message's promise carries its answer back: no script per answer.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "ipc", nullptr);

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  if (options.window.user_agent) webkit_settings_set_user_agent(settings.get(), options.window.user_agent->c_str());
#if WENK_CONSOLE_TO_TERMINAL
  // Set at build time (development builds): console messages and script errors to the terminal.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content_.get(), "settings", settings.get(), nullptr));
  if (options.may_load) {
    g_signal_connect_data(view_, "decide-policy", G_CALLBACK(decide_load), new LoadRule{options.may_load},
                          [](gpointer data, GClosure*) { delete static_cast<LoadRule*>(data); }, GConnectFlags(0));
  }
}

void GtkWebWindow::build_window(const WindowSetup& setup) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_window_set_title(window_, setup.title.c_str());
  gtk_window_set_default_size(window_, rounded(setup.size.width), rounded(setup.size.height));
  if (setup.min_size) min_size_ = std::make_pair(setup.min_size->width, setup.min_size->height);
  if (setup.max_size) max_size_ = std::make_pair(setup.max_size->width, setup.max_size->height);
  apply_size_hints();
  if (setup.center) {
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  } else if (setup.position) {
    gtk_window_move(window_, static_cast<int>(std::lround(setup.position->x)),
                    static_cast<int>(std::lround(setup.position->y)));
  }
  apply_flags(setup);
}

void GtkWebWindow::apply_flags(const WindowSetup& setup) {
  gtk_window_set_resizable(window_, setup.resizable);
  gtk_window_set_decorated(window_, setup.decorations);
  gtk_window_set_deletable(window_, setup.closable);
  maximizable_ = setup.maximizable;
  minimizable_ = setup.minimizable;
  gtk_window_set_keep_above(window_, setup.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, setup.skip_taskbar);
  gtk_window_set_focus_on_map(window_, setup.focus);
  if (setup.fullscreen) gtk_window_fullscreen(window_);
  if (setup.maximized) gtk_window_maximize(window_);
  if (setup.transparent) make_transparent(window_, view_);
  // A window's theme becomes the application's: GTK 3 cannot theme one window alone.
  if (setup.theme) apply_application_theme(*setup.theme);
  last_theme_ = application_theme();
}

void GtkWebWindow::show_initially(const WindowSetup& setup) {
  gtk_widget_show(GTK_WIDGET(view_));
  if (!setup.visible) return;
  if (setup.focus) {
    focus_on_map_ = true;  // without a window manager nobody else gives it focus
    gtk_window_present(window_);
  } else {
    gtk_widget_show(GTK_WIDGET(window_));
  }
}

// Limits apply to the web view area, which is the window's own size.
void GtkWebWindow::apply_size_hints() {
  GdkGeometry geometry{};
  int mask = 0;
  if (min_size_) {
    geometry.min_width = static_cast<int>(std::ceil(min_size_->first));
    geometry.min_height = static_cast<int>(std::ceil(min_size_->second));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (max_size_) {
    geometry.max_width = static_cast<int>(std::floor(max_size_->first));
    geometry.max_height = static_cast<int>(std::floor(max_size_->second));
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
}

// The minimize and maximize buttons have no toolkit switch of their own; the window manager
// reads them from the window's allowed functions, which the toolkit also rewrites for
// `closable`, so all five are set together.
void GtkWebWindow::apply_functions() {
  if (!alive()) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk_window == nullptr) return;  // applied again on realize
  const bool all = maximizable_ && minimizable_ && gtk_window_get_resizable(window_) && gtk_window_get_deletable(window_);
  if (all) {
    gdk_window_set_functions(gdk_window, GDK_FUNC_ALL);
    return;
  }
  int functions = GDK_FUNC_MOVE;
  if (gtk_window_get_resizable(window_)) functions |= GDK_FUNC_RESIZE;
  if (minimizable_) functions |= GDK_FUNC_MINIMIZE;
  if (maximizable_) functions |= GDK_FUNC_MAXIMIZE;
  if (gtk_window_get_deletable(window_)) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(functions));
}

}  // namespace wenk::platform::gtk
