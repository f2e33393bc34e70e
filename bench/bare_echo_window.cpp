// The floor the bridge is compared with: a bare WebKitGTK window whose page posts to a plain
// script message handler named "echo", which evaluates the posted text straight back as the
// argument of the page function window.__echo. No parsing, no routing, no callbacks table.
//
//   bare_echo_window [--idle-hop | --reply] <url>
//
// --idle-hop evaluates each answer from an idle callback of the main loop instead of inside the
// message handler: one extra main-loop turn per message, to show what such a hop costs.
// --reply answers through the reply of the message itself (the page's postMessage promise
// resolves with the posted text) instead of evaluating a script: the floor of that channel.
//
// On the first message it prints "first-message <monotonic µs>" (g_get_monotonic_time, the
// clock of the harness's time.monotonic()) so start-up can be cross-checked.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Echo {
  WebKitWebView* view = nullptr;
  bool first = true;
  bool idle_hop = false;
  bool reply = false;
  std::string script;  // reused: no allocation per message once it has grown
};

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

struct Deferred {
  WebKitWebView* view;
  std::string script;
};

gboolean evaluate_deferred(gpointer data) {
  std::unique_ptr<Deferred> deferred(static_cast<Deferred*>(data));
  evaluate(deferred->view, deferred->script);
  return G_SOURCE_REMOVE;
}

void on_echo(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* echo = static_cast<Echo*>(data);
  if (echo->first) {
    echo->first = false;
    std::printf("first-message %lld\n", static_cast<long long>(g_get_monotonic_time()));
    std::fflush(stdout);
  }
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
  // The page posts JSON text, which is a valid expression as it stands.
  echo->script.assign("window.__echo(");
  echo->script.append(text.get());
  echo->script.append(");");
  if (echo->idle_hop) {
    // The default priority, as a queue of work for the main thread would use.
    g_idle_add_full(G_PRIORITY_DEFAULT, evaluate_deferred,
                    std::make_unique<Deferred>(Deferred{echo->view, echo->script}).release(), nullptr);
  } else {
    evaluate(echo->view, echo->script);
  }
}

gboolean on_echo_with_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* echo = static_cast<Echo*>(data);
  if (echo->first) {
    echo->first = false;
    std::printf("first-message %lld\n", static_cast<long long>(g_get_monotonic_time()));
    std::fflush(stdout);
  }
  std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.get());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool idle_hop = argc == 3 && std::string(argv[1]) == "--idle-hop";
  const bool reply = argc == 3 && std::string(argv[1]) == "--reply";
  if (argc != 2 && !idle_hop && !reply) {
    std::fprintf(stderr, "usage: %s [--idle-hop | --reply] <url>\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  Echo echo;
  echo.idle_hop = idle_hop;
  echo.reply = reply;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (reply) {
    g_signal_connect(content, "script-message-with-reply-received::echo", G_CALLBACK(on_echo_with_reply), &echo);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
  } else {
    g_signal_connect(content, "script-message-received::echo", G_CALLBACK(on_echo), &echo);
    webkit_user_content_manager_register_script_message_handler(content, "echo");
  }
  echo.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);  // the view holds it

  // The same size as the launcher's main window.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare echo");
  gtk_window_set_default_size(GTK_WINDOW(window), 350, 650);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(echo.view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(echo.view, argv[argc - 1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
