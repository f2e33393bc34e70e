/*
 * Builds the program's settings record from deployment constants and literals, on the first call
 * of settings(), and hands out the same object by const reference from then on. The server hosts
 * are a second such record, which build_settings() reads through server_hosts(), so neither has to
 * be set up before the other.
 */
#include "settings/settings.h"

#include "wenk/deployment.h"

namespace wenk {
namespace {

// "app.example.org" gives "example.org"; a host without a dot, such as "localhost", comes back
// whole.
std::string parent_domain(const std::string& host) {
  auto dot = host.find('.');
  return dot == std::string::npos ? host : host.substr(dot + 1);
}

Settings build_settings() {
  const ServerHosts& hosts = server_hosts();
  Settings s;
  s.package.productName = deployment::kProductName;
  s.package.version = deployment::kVersion;

  // The label is left at its default "main", which is the first entry of `labels` below.
  WindowConfig main;
  main.title = "WenkPlus";
  main.width = 350;
  main.height = 650;
  main.userAgent =
      "Mozilla/5.0 (Windows NT 6.3; Win64; x64) wenk AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/100.0.4896.127 Safari/537.36";
  s.windows.push_back(main);

  const std::vector<std::string> labels = {"main", "quelm"};
  for (const std::string& domain :
       {hosts.host[0], hosts.host[1], hosts.host[2], std::string("localhost:8089"),
        std::string("127.0.0.1:8089"), std::string("127.0.0.1:8080")}) {
    // Positional, in AccessEntry's member order: any scheme, no plugins, `api` on.
    s.security.dangerousRemoteDomainIpcAccess.push_back(AccessEntry{std::nullopt, domain, labels, {}, true});
  }

  for (const std::string& d : hosts.parent) {
    s.scopes.httpScope.push_back("http://*" + d + "*/");
    s.scopes.httpScope.push_back("https://*" + d + "*/");
  }
  s.scopes.shellOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

  s.tray.iconPath = "icons/wenk_tray_128.ico";
  s.identifier = deployment::kAppId;
  s.bundleIcons.assign(5, "icons/wenk_tray_128.ico");
  return s;
}

}  // namespace

const ServerHosts& server_hosts() {
  static const ServerHosts hosts = [] {
    ServerHosts h;
    const char* raw[3] = {deployment::kServer1Host, deployment::kServer2Host, deployment::kServer3Host};
    for (int i = 0; i < 3; ++i) {
      h.host[i] = raw[i];
      h.parent[i] = parent_domain(h.host[i]);
    }
    return h;
  }();
  return hosts;
}

const Settings& settings() {
  // Initialised once even when several threads make the first call.
  static const Settings s = build_settings();
  return s;
}

}  // namespace wenk
