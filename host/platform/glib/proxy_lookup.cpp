// GIO's default proxy resolver: the one the engine's network stack asks for pages.
#include <gio/gio.h>

#include <string>

#include "platform/proxy_lookup.h"

namespace wenk::platform {

ProxyLookup desktop_proxy_lookup() {
  return [](const std::string& url) -> Result<ProxyAnswers> {
    // Made on first use, then kept by GIO for the process's life; safe from any thread.
    GProxyResolver* resolver = g_proxy_resolver_get_default();
    GError* error = nullptr;
    gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
    if (proxies == nullptr) {
      std::string text = error != nullptr ? error->message : "the proxy resolver gave no answer";
      g_clear_error(&error);
      return fail(std::move(text));
    }
    ProxyAnswers answers;
    for (gchar** proxy = proxies; *proxy != nullptr; ++proxy) answers.emplace_back(*proxy);
    g_strfreev(proxies);
    return answers;
  };
}

}  // namespace wenk::platform
