// Build-time generator. Two modes:
//   wenk_embed assets <src-dir> <out.cpp> NAME=VALUE...
//     every file below <src-dir> becomes a brotli-compressed asset table entry keyed "/" + its
//     relative path; "@NAME@" placeholders are replaced first; each .js file gets a script hash.
//   wenk_embed text <dir> <manifest> <out.cpp>
//     every *.js below <dir> becomes a plain string reachable through wenk::embedded_script,
//     keyed by its path relative to <dir> ("ipc.js", "api/core.js"); the manifest's groups
//     become the ordered lists of wenk::embedded_script_group. A script the manifest does not
//     name, or a name with no script, stops the build with the manifest's line.
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct EmbedError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EmbedError("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& text) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw EmbedError("cannot write " + path.string());
}

// A C++ string literal (split over several lines) holding exactly `bytes`. Octal escapes are
// always three digits long, so a following digit can never be swallowed into the escape.
std::string cpp_literal(std::string_view bytes) {
  constexpr std::size_t kBytesPerLine = 64;
  std::string out;
  out.reserve(bytes.size() * 2 + 16);
  if (bytes.empty()) return "\"\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % kBytesPerLine == 0) out += i == 0 ? "\"" : "\"\n    \"";
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\%03o", c);
      out += esc;
    }
  }
  out += '"';
  return out;
}

// std::string_view over a literal, including embedded NULs.
std::string view_of(const std::string& var, std::size_t size) {
  return "std::string_view(" + var + ", " + std::to_string(size) + ")";
}

std::string brotli_compress(const std::string& data) {
  std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(data.size()), 64);
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    throw EmbedError("brotli compression failed");
  out.resize(size);
  return out;
}

// "'sha256-" + base64(SHA-256(bytes)) + "'", the source form of a script hash.
std::string script_hash_source(const std::string& bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string source = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return source;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (std::size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

using Placeholders = std::vector<std::pair<std::string, std::string>>;

Placeholders parse_placeholders(int argc, char** argv, int first) {
  Placeholders out;
  for (int i = first; i < argc; ++i) {
    std::string arg = argv[i];
    auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) throw EmbedError("expected NAME=VALUE, got " + arg);
    out.emplace_back("@" + arg.substr(0, eq) + "@", arg.substr(eq + 1));
  }
  return out;
}

bool has_extension(std::string_view name, std::string_view ext) {
  auto dot = name.rfind('.');
  auto slash = name.rfind('/');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) &&
         name.substr(dot + 1) == ext;
}

struct SourceFile {
  std::string key;  // "/"-rooted relative path, or the plain relative path in text mode
  fs::path path;
};

std::vector<SourceFile> collect_assets(const fs::path& root) {
  if (!fs::is_directory(root)) throw EmbedError("not a folder: " + root.string());
  std::vector<SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    files.push_back({"/" + fs::relative(entry.path(), root).generic_string(), entry.path()});
  }
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.key < b.key; });
  return files;
}

std::vector<SourceFile> collect_scripts(const fs::path& dir) {
  if (!fs::is_directory(dir)) throw EmbedError("not a folder: " + dir.string());
  std::vector<SourceFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    auto name = fs::relative(entry.path(), dir).generic_string();
    if (entry.is_regular_file() && has_extension(name, "js")) files.push_back({name, entry.path()});
  }
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.key < b.key; });
  return files;
}

std::string generate_assets(const fs::path& root, const Placeholders& placeholders) {
  std::ostringstream data, entries, hashes;
  std::size_t hash_count = 0;
  auto files = collect_assets(root);
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string bytes = read_bytes(files[i].path);
    for (const auto& [from, to] : placeholders) replace_all(bytes, from, to);
    const std::string packed = brotli_compress(bytes);
    const std::string var = "kEntry" + std::to_string(i);
    data << "constexpr char " << var << "[] =\n    " << cpp_literal(packed) << ";\n";
    entries << "      AssetEntryData{" << cpp_literal(files[i].key) << ", "
            << view_of(var, packed.size()) << "},\n";
    if (has_extension(files[i].key, "js")) {
      hashes << "      CspHash{CspHashKind::Script, " << cpp_literal(script_hash_source(bytes))
             << "},\n";
      ++hash_count;
    }
  }
  std::ostringstream out;
  out << "// Generated by wenk_embed from the web folder; do not edit.\n"
      << "#include <array>\n#include <string_view>\n\n#include \"web/asset_table_data.h\"\n\n"
      << "namespace wenk::web::generated {\nnamespace {\n"
      << data.str() << "}  // namespace\n\n"
      << "std::span<const AssetEntryData> asset_entries() {\n"
      << "  static constexpr std::array<AssetEntryData, " << files.size() << "> kEntries{{\n"
      << entries.str() << "  }};\n  return kEntries;\n}\n\n"
      << "std::span<const CspHash> script_hashes() {\n"
      << "  static constexpr std::array<CspHash, " << hash_count << "> kHashes{{\n"
      << hashes.str() << "  }};\n  return kHashes;\n}\n\n"
      << "}  // namespace wenk::web::generated\n";
  return out.str();
}

// The manifest's groups, in the order of wenk::ScriptGroup, with that enumerator's name.
struct GroupName {
  std::string_view manifest;
  std::string_view enumerator;
};
constexpr GroupName kGroups[] = {
    {"own", "Own"},           {"freeze_prototype", "FreezePrototype"},
    {"before_api", "BeforeApi"}, {"api", "Api"},
    {"after_api", "AfterApi"},   {"separate", "Separate"},
};
constexpr std::size_t kGroupCount = std::size(kGroups);

using ScriptOrder = std::vector<std::vector<std::string>>;  // one list per entry of kGroups

std::string_view trimmed(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\r";
  const auto first = line.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kBlanks) - first + 1);
}

std::string group_list() {
  std::string names;
  for (const auto& group : kGroups) names += (names.empty() ? "[" : ", [") + std::string(group.manifest) + "]";
  return names;
}

// Reads the manifest and checks it against the script files: every file in exactly one group,
// every name a file, every group present once. All problems are reported together.
ScriptOrder read_manifest(const fs::path& manifest, const std::vector<SourceFile>& files) {
  std::istringstream in(read_bytes(manifest));
  const std::string where = manifest.string() + ":";
  std::vector<std::string> problems;
  ScriptOrder order(kGroupCount);
  std::vector<int> group_line(kGroupCount, 0);
  std::map<std::string, int, std::less<>> listed;  // name -> line
  std::optional<std::size_t> group;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string_view line = trimmed(raw);
    const std::string at = where + std::to_string(number) + ": ";
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      const auto name = line.back() == ']' ? line.substr(1, line.size() - 2) : std::string_view{};
      const auto* found = std::find_if(std::begin(kGroups), std::end(kGroups),
                                       [&](const GroupName& g) { return g.manifest == name; });
      if (found == std::end(kGroups)) {
        problems.push_back(at + "unknown group " + std::string(line) + "; the groups are " + group_list());
        group = kGroupCount;  // its names are checked, but kept in no list
        continue;
      }
      group = static_cast<std::size_t>(found - std::begin(kGroups));
      if (group_line[*group] != 0)
        problems.push_back(at + "group " + std::string(line) + " again (first on line " +
                           std::to_string(group_line[*group]) + ")");
      group_line[*group] = number;
      continue;
    }
    const std::string name(line);
    if (!group) {
      problems.push_back(at + name + " stands before the first [group]");
      continue;
    }
    if (const auto seen = listed.find(name); seen != listed.end()) {
      problems.push_back(at + name + " is listed twice (first on line " + std::to_string(seen->second) + ")");
      continue;
    }
    listed.emplace(name, number);
    const bool exists = std::any_of(files.begin(), files.end(), [&](const SourceFile& f) { return f.key == name; });
    if (!exists) problems.push_back(at + name + " names no script file (*.js) in " + manifest.parent_path().string());
    if (*group < kGroupCount) order[*group].push_back(name);
  }
  for (std::size_t i = 0; i < kGroupCount; ++i)
    if (group_line[i] == 0) problems.push_back(where + " no group [" + std::string(kGroups[i].manifest) + "]");
  for (const auto& file : files)
    if (!listed.contains(file.key))
      problems.push_back(where + " " + file.key + " is in no group: list it where it runs, or delete the file");
  if (!problems.empty()) {
    std::string text = "the page script manifest does not match the scripts:";
    for (const auto& problem : problems) text += "\n  " + problem;
    throw EmbedError(text);
  }
  return order;
}

std::string generate_text(const fs::path& dir, const fs::path& manifest) {
  std::ostringstream data, entries, groups, cases;
  auto files = collect_scripts(dir);
  const ScriptOrder order = read_manifest(manifest, files);
  for (std::size_t g = 0; g < kGroupCount; ++g) {
    const std::string var = "kGroup" + std::string(kGroups[g].enumerator);
    groups << "constexpr std::array<std::string_view, " << order[g].size() << "> " << var << "{{";
    for (const auto& name : order[g]) groups << "\n    " << cpp_literal(name) << ",";
    groups << "\n}};\n";
    cases << "    case ScriptGroup::" << kGroups[g].enumerator << ": return " << var << ";\n";
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string bytes = read_bytes(files[i].path);
    const std::string var = "kScript" + std::to_string(i);
    data << "constexpr char " << var << "[] =\n    " << cpp_literal(bytes) << ";\n";
    entries << "      Script{" << cpp_literal(files[i].key) << ", " << view_of(var, bytes.size())
            << "},\n";
  }
  std::ostringstream out;
  out << "// Generated by wenk_embed from the page scripts; do not edit.\n"
      << "#include <array>\n#include <string_view>\n\n#include \"common/embedded_scripts.h\"\n\n"
      << "namespace wenk {\nnamespace {\n"
      << "struct Script {\n  std::string_view name;\n  std::string_view text;\n};\n"
      << data.str()
      << "constexpr std::array<Script, " << files.size() << "> kScripts{{\n"
      << entries.str() << "}};\n" << groups.str() << "}  // namespace\n\n"
      << "std::optional<std::string_view> embedded_script(std::string_view file_name) {\n"
      << "  for (const auto& script : kScripts)\n"
      << "    if (script.name == file_name) return script.text;\n"
      << "  return std::nullopt;\n}\n\n"
      << "std::span<const std::string_view> embedded_script_group(ScriptGroup group) {\n"
      << "  switch (group) {\n" << cases.str() << "  }\n  return {};\n}\n\n"
      << "}  // namespace wenk\n";
  return out.str();
}

int usage() {
  std::cerr << "usage: wenk_embed assets <src-dir> <out.cpp> NAME=VALUE...\n"
               "       wenk_embed text <dir> <manifest> <out.cpp>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string mode = argv[1];
  try {
    if (mode == "assets") {
      write_file(argv[3], generate_assets(argv[2], parse_placeholders(argc, argv, 4)));
    } else if (mode == "text" && argc == 5) {
      write_file(argv[4], generate_text(argv[2], argv[3]));
    } else {
      return usage();
    }
  } catch (const std::exception& e) {
    std::cerr << "wenk_embed: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
