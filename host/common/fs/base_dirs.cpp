/*
 * Maps base directory codes to names, to folders and to scope variables through one table. The row
 * for a code sits at code - 1, so the rows must keep the order of the enum's values.
 * base_directory_path turns a row into a path, and expand_scope_variable finds a row by its
 * variable, then asks base_directory_path for the folder.
 */
#include "common/fs/base_dirs.h"

#include "common/fs/path_glob.h"

namespace wenk {
namespace {

using Path = std::filesystem::path;
using Folder = std::optional<Path> KnownFolders::*;

// folder points to a member of KnownFolders, so the table stays constant while the real folders
// come in with each call. Rows may share one: Data and LocalData both read data.
struct Row {
  std::string_view name;
  std::string_view variable;
  Folder folder;            // the system folder it is, or the App* folder's base
  bool with_identifier;     // App*: + the application identifier
  std::string_view suffix;  // AppLog: + "logs"
};

// Indexed by code - 1. Executable, Font and Runtime have no folder on any system we run on.
constexpr std::array<Row, kBaseDirectoryCount> kRows{{
    {"Audio", "$AUDIO", &KnownFolders::audio, false, {}},
    {"Cache", "$CACHE", &KnownFolders::cache, false, {}},
    {"Config", "$CONFIG", &KnownFolders::config, false, {}},
    {"Data", "$DATA", &KnownFolders::data, false, {}},
    {"LocalData", "$LOCALDATA", &KnownFolders::data, false, {}},
    {"Desktop", "$DESKTOP", &KnownFolders::desktop, false, {}},
    {"Document", "$DOCUMENT", &KnownFolders::document, false, {}},
    {"Download", "$DOWNLOAD", &KnownFolders::download, false, {}},
    {"Executable", "$EXE", nullptr, false, {}},
    {"Font", "$FONT", nullptr, false, {}},
    {"Home", "$HOME", &KnownFolders::home, false, {}},
    {"Picture", "$PICTURE", &KnownFolders::picture, false, {}},
    {"Public", "$PUBLIC", &KnownFolders::public_share, false, {}},
    {"Runtime", "$RUNTIME", nullptr, false, {}},
    {"Template", "$TEMPLATE", &KnownFolders::template_, false, {}},
    {"Video", "$VIDEO", &KnownFolders::video, false, {}},
    {"Resource", "$RESOURCE", &KnownFolders::resource, false, {}},
    {"App", "$APP", &KnownFolders::config, true, {}},
    {"Log", "$LOG", &KnownFolders::data, true, "logs"},
    {"Temp", "$TEMP", &KnownFolders::temp, false, {}},
    {"AppConfig", "$APPCONFIG", &KnownFolders::config, true, {}},
    {"AppData", "$APPDATA", &KnownFolders::data, true, {}},
    {"AppLocalData", "$APPLOCALDATA", &KnownFolders::data, true, {}},
    {"AppCache", "$APPCACHE", &KnownFolders::cache, true, {}},
    {"AppLog", "$APPLOG", &KnownFolders::data, true, "logs"},
}};

// Has no range check: dir must hold a value from 1 to 25, as 0 would wrap to a huge index.
const Row& row(BaseDirectory dir) { return kRows[static_cast<std::size_t>(dir) - 1]; }

}  // namespace

std::optional<BaseDirectory> base_directory_from_code(std::uint64_t code) {
  // Checked at full width before the cast, so 0 and 26 give no value.
  if (code < 1 || code > kBaseDirectoryCount) return std::nullopt;
  return static_cast<BaseDirectory>(code);
}

std::string_view base_directory_name(BaseDirectory dir) { return row(dir).name; }

std::optional<Path> base_directory_path(BaseDirectory dir, const KnownFolders& folders, std::string_view identifier) {
  const Row& r = row(dir);
  // The null test must come first: applying a null member pointer is undefined.
  if (r.folder == nullptr || !(folders.*r.folder)) return std::nullopt;
  Path path = *(folders.*r.folder);
  // With data at "/d" and the identifier "org.app", Log becomes "/d/org.app/logs" and AppData
  // "/d/org.app".
  if (r.with_identifier) path /= Path(std::string(identifier));
  if (!r.suffix.empty()) path /= Path(std::string(r.suffix));
  return path;
}

std::optional<std::string> expand_scope_variable(std::string_view pattern, const KnownFolders& folders,
                                                 std::string_view identifier) {
  if (!pattern.starts_with('$')) return std::string(pattern);
  // The longest variable that ends at the end or at a separator ("$APPDATA" before "$APP").
  const Row* found = nullptr;
  std::size_t code = 0;
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const auto& v = kRows[i].variable;
    if (!pattern.starts_with(v)) continue;
    // "$APP" also starts "$APPDATA/x", but the next character is "D", so that row is passed over.
    if (pattern.size() > v.size() && pattern[v.size()] != '/') continue;
    if (!found || v.size() > found->variable.size()) found = &kRows[i], code = i + 1;
  }
  // An unknown variable is no error, so "$NOPE/x" comes back unchanged; only a known one without a
  // folder, such as "$EXE/x", gives no value.
  if (!found) return std::string(pattern);
  const auto dir = base_directory_path(static_cast<BaseDirectory>(code), folders, identifier);
  if (!dir) return std::nullopt;
  // The folder's own name is text, not a pattern.
  return escape_glob(dir->string()) + std::string(pattern.substr(found->variable.size()));
}

}  // namespace wenk
