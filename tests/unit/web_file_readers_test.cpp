// Which pages may read granted files: the origins the bridge could admit, and the engine's URL
// patterns for their documents.
#include <gtest/gtest.h>

#include "web/file_readers.h"

namespace wenk::web {
namespace {

std::vector<AccessEntry> entries() {
  return {
      {std::nullopt, "wenk-one.example", {"main"}, {}, true},
      {"https", "secure.example", {"main"}, {}, true},
      // Never matched by the bridge: a port, an address, capitals.
      {std::nullopt, "localhost:8089", {"main"}, {}, true},
      {std::nullopt, "127.0.0.1", {"main"}, {}, true},
      {std::nullopt, "Upper.example", {"main"}, {}, true},
  };
}

TEST(FileReaders, AdmitsTheAppAndTheEntriesHostsOnly) {
  const auto list = entries();
  const FileReaders readers(list);
  const std::pair<const char*, bool> cases[] = {
      {"quelm://localhost", true},
      {"http://wenk-one.example", true},
      {"https://wenk-one.example:8443", true},  // ports play no part, as for the bridge
      {"http://secure.example", false},         // the entry names its scheme
      {"https://secure.example", true},
      {"http://evil.other.example", false},
      {"http://wenk-one.example.evil.test", false},
      {"http://evilwenk-one.example", false},
      {"http://localhost:8089", false},
      {"http://127.0.0.1", false},
      {"http://upper.example", false},
      {"null", false},
      {"asset://localhost", false},
      {"quelm://localhost.evil", false},
      {"http://wenk-one.example/path", false},  // not an origin
      {"", false},
  };
  for (const auto& [origin, admitted] : cases) EXPECT_EQ(readers.admits_origin(origin), admitted) << origin;
}

TEST(FileReaders, DocumentPatternsForTheEngine) {
  const auto list = entries();
  EXPECT_EQ(FileReaders(list).document_patterns(),
            (std::vector<std::string>{"quelm://localhost/*", "*://wenk-one.example/*", "https://secure.example/*"}));
  EXPECT_EQ(FileReaders({}).document_patterns(), (std::vector<std::string>{"quelm://localhost/*"}));
}

}  // namespace
}  // namespace wenk::web
