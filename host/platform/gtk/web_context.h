// The one engine context all windows share: profile storage and the private schemes.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <set>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_queue.h"
#include "platform/platform.h"

namespace wenk::platform::gtk {

class WebContext {
 public:
  // Finds the handler a view registered for a scheme; null when the view is not ours (any more).
  using HandlerLookup = std::function<const SchemeHandler*(WebKitWebView* view, const std::string& scheme)>;

  // Profile data (cookies, storage, caches) lives under the XDG data and cache folders +
  // "/" + app_id. Answers given off the user-interface thread reach the engine through `queue`.
  WebContext(const std::string& app_id, HandlerLookup lookup, MainQueue queue);
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  WebKitWebContext* get() const { return context_.get(); }
  // Registers a private scheme on the context the first time a window brings a handler for it:
  // secure (pages on it are secure contexts) and CORS-enabled (remote pages may fetch from it).
  void ensure_scheme(const std::string& scheme);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void handle(WebKitURISchemeRequest* request);

  GObjectPtr<WebKitWebContext> context_;
  HandlerLookup lookup_;
  MainQueue queue_;
  std::set<std::string> schemes_;
};

}  // namespace wenk::platform::gtk
