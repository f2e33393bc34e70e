// The desktop's proxy settings, as the engine follows them for pages: GNOME's settings under a
// GNOME desktop (manual or a PAC file), the environment (http_proxy, no_proxy) elsewhere.
#pragma once

#include "common/net/proxy_route.h"

namespace wenk::platform {

// A lookup for HttpClient. Blocking and safe from any thread; a PAC file is fetched and run by
// a desktop service, whose call the system bounds (about 25 s).
ProxyLookup desktop_proxy_lookup();

}  // namespace wenk::platform
