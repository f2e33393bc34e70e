// Which proxy a request goes through. The desktop's proxy settings (manual, a PAC file or the
// environment) are asked through an injected lookup, so that the host's own requests take the
// same way as the pages of the engine; its answers become the proxy text libcurl takes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace wenk {

// The proxies named for one URL, the preferred first, as URIs: "direct://", "http://host:port",
// "socks5://host:port", ... (the form the desktop's resolver answers in).
using ProxyAnswers = std::vector<std::string>;
// Answers for one absolute URL, or why the settings could not be read. May block (a PAC file
// fetched, a desktop service asked) and is called on threads of the HTTP client's own, several
// at once.
using ProxyLookup = std::function<Result<ProxyAnswers>(const std::string& url)>;

// libcurl's proxy text for the first answer it can use: "" for a direct connection, also when no
// answer is usable. Credentials in an answer are kept (and must never be logged).
std::string curl_proxy_of(const ProxyAnswers& answers);

// curl_proxy_of the lookup's answers for `url`; a lookup that fails or throws means a direct
// connection (the first such failure is logged, without the answers).
std::string resolve_curl_proxy(const ProxyLookup& lookup, const std::string& url);

}  // namespace wenk
