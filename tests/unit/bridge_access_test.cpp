/*
 * Checks which entry of an access list admits a window label together with a URL, and what the
 * refusal says when none does. The helper lookup parses the URL, asks lookup_access and fills in
 * the refusal text only when no entry was found. The tables of admitted and refused pages share
 * one list, while the test of entry order builds its own.
 */
#include <gtest/gtest.h>

#include "bridge/access.h"
#include "bridge/doc_links.h"

namespace wenk::bridge {
namespace {

// The first seven entries name the windows main and quelm and have the API on; only the last names
// tools, with the API off and one plugin. Cases can therefore match a window without its domain,
// or the reverse.
std::vector<AccessEntry> entries() {
  auto entry = [](std::optional<std::string> scheme, std::string domain) {
    return AccessEntry{std::move(scheme), std::move(domain), {"main", "quelm"}, {}, true};
  };
  return {entry(std::nullopt, "app.wenk-one.example"),
          entry(std::nullopt, "localhost:8089"),
          entry(std::nullopt, "127.0.0.1:8089"),
          entry(std::nullopt, "127.0.0.1"),
          entry(std::nullopt, "Upper.Example"),
          entry("https", "secure.example"),
          entry(std::nullopt, "xn--bcher-kva.example"),
          AccessEntry{std::nullopt, "other.example", {"tools"}, {"positioner"}, false}};
}

const std::string kPointers = ". See " + std::string(kRemoteAccessDocs) + " and " + std::string(kRuntimeAccessDocs);

struct Lookup {
  AccessLookup result;
  std::string text;
};

Lookup lookup(const char* label, const char* url_text) {
  // The result points at an entry of this list, so the list is static and outlives the returned
  // Lookup.
  static const std::vector<AccessEntry> list = entries();
  const auto url = parse_url(url_text);
  Lookup l{lookup_access(list, label, url ? &*url : nullptr), ""};
  if (!l.result.entry) l.text = refusal_text(l.result, label, url ? url->text : url_text);
  return l;
}

TEST(BridgeAccess, AdmittedPages) {
  EXPECT_EQ(lookup("main", "https://app.wenk-one.example/x").result.entry->domain, "app.wenk-one.example");
  // The host is compared in lower case and the port plays no part, so APP and :81 still match.
  EXPECT_EQ(lookup("quelm", "http://APP.wenk-one.example:81/").result.entry->domain, "app.wenk-one.example");
  EXPECT_EQ(lookup("main", "https://secure.example/").result.entry->domain, "secure.example");
  // The parsed host is in its ASCII form, which is how the entry has to spell it.
  EXPECT_EQ(lookup("main", "https://BÜCHER.example/").result.entry->domain, "xn--bcher-kva.example");
  const auto tools = lookup("tools", "https://other.example/");
  ASSERT_TRUE(tools.result.entry);
  EXPECT_FALSE(tools.result.entry->api);
  EXPECT_EQ(tools.result.entry->plugins, std::vector<std::string>{"positioner"});
}

TEST(BridgeAccess, RefusalTexts) {
  // The text names only what was lacking: window second on a listed domain is refused for the
  // window alone. secure.example is refused over http because its entry asks for https.
  const std::pair<Lookup, std::string> cases[] = {
      // A port or an IP address in an entry never matches; neither does an upper-case entry.
      {lookup("main", "http://localhost:8089/"), "Scope not defined for URL `http://localhost:8089/`"},
      {lookup("main", "http://127.0.0.1:8089/index.html"), "Scope not defined for URL `http://127.0.0.1:8089/index.html`"},
      {lookup("main", "http://127.0.0.1/"), "Scope not defined for URL `http://127.0.0.1/`"},
      {lookup("main", "https://upper.example/"), "Scope not defined for URL `https://upper.example/`"},
      {lookup("main", "http://secure.example/"), "Scope not defined for URL `http://secure.example/`"},
      {lookup("main", "not a url"), "Scope not defined for URL `not a url`"},
      {lookup("second", "https://app.wenk-one.example/"), "Scope not defined for window `second`"},
      {lookup("second", "https://unknown.example"),
       "Scope not defined for window `second` and URL `https://unknown.example/`"},
      // Window and domain named, but by different entries.
      {lookup("tools", "https://app.wenk-one.example/"),
       "Scope not defined for window `tools` and URL `https://app.wenk-one.example/`"},
  };
  for (const auto& [l, text] : cases) {
    EXPECT_FALSE(l.result.entry);
    EXPECT_EQ(l.text, text + kPointers);
  }
}

TEST(BridgeAccess, FirstMatchingEntryWins) {
  std::vector<AccessEntry> list = {{std::nullopt, "a.example", {"main"}, {"one"}, true},
                                   {std::nullopt, "a.example", {"main"}, {"two"}, true}};
  const auto url = parse_url("https://a.example/");
  // Both entries fit, so the address is compared to show which one was taken.
  EXPECT_EQ(lookup_access(list, "main", &*url).entry, &list[0]);
}

}  // namespace
}  // namespace wenk::bridge
