// Which documents may load the app's own pages: the app's documents any, others only the loader.
#include <gtest/gtest.h>

#include "web/app_page_access.h"

namespace wenk::web {
namespace {

TEST(AppPageAccess, RemoteDocumentsLoadNoAppPageButTheLoader) {
  const char* remote = "http://wenk-one.example/";
  const struct {
    const char* document;
    const char* target;
    bool allowed;
  } cases[] = {
      // The app's own documents, and the host's first load of a window, load anything.
      {"quelm://localhost/", "quelm://localhost/index.html.bak", true},
      {"", "quelm://localhost/index.html.bak", true},
      // Others: the loader, however it is named ...
      {remote, "quelm://localhost/", true},
      {remote, "quelm://localhost", true},
      {remote, "quelm://localhost/index.html", true},
      {remote, "quelm://localhost/index.html?x=1#y", true},
      {remote, "quelm://localhost/missing", true},  // answered with the loader
      // ... but no other page of the app scheme, on any host or port.
      {remote, "quelm://localhost/index.html.bak", false},
      {remote, "quelm://localhost/index%20copy.html", false},
      {remote, "quelm://localhost/main.js.bak", false},
      {remote, "QUELM://LOCALHOST/index.html.bak", false},
      {remote, "quelm://localhost//index.html.bak", false},
      {remote, "quelm://other/index.html.bak", true},  // answered with the loader
      {remote, "quelm://localhost:80/index.html.bak", true},
      {"asset://localhost/%2Ftmp%2Fx.html", "quelm://localhost/index.html.bak", false},
      {"quelm://other/", "quelm://localhost/index.html.bak", false},
      // Anything else is not this rule's.
      {remote, "http://elsewhere.example/", true},
      {remote, "asset://localhost/%2Ftmp%2Fx", true},
      {remote, "about:blank", true},
  };
  for (const auto& c : cases) EXPECT_EQ(may_load_app_page(c.document, c.target), c.allowed) << c.document << " " << c.target;
}

}  // namespace
}  // namespace wenk::web
