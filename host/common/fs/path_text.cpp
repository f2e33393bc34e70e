#include "common/fs/path_text.h"

#include "common/text/ascii.h"

namespace wenk::path_text {
namespace {

constexpr const char* kNoParent = "Path Error: Couldn't get the parent directory";
constexpr const char* kNoExtension = "Path Error: Couldn't get the extension of the file";
constexpr const char* kNoBasename = "Path Error: Couldn't get the basename";

bool is_sep(char c, Flavour f) { return c == '/' || (f == Flavour::Windows && c == '\\'); }
char main_sep(Flavour f) { return f == Flavour::Windows ? '\\' : '/'; }
bool ends_with_sep(std::string_view s, Flavour f) { return !s.empty() && is_sep(s.back(), f); }

struct Component {
  enum class Kind { Current, Parent, Name } kind;
  std::string_view text;
  std::size_t end = 0;  // position after it in the original text
};

struct Parsed {
  std::string_view prefix;  // Windows: "C:", "\\server\share", "\\?\C:", …
  bool unc = false;         // a share prefix is rooted by itself
  bool root = false;
  std::size_t head_end = 0;  // position after the prefix and the root
  std::vector<Component> parts;
};

// Length of the share prefix "\\server\share" at the start of `s` (separators of either kind).
std::size_t share_prefix(std::string_view s, std::size_t from, Flavour f) {
  std::size_t i = from;
  for (int names = 0; names < 2; ++names) {
    const std::size_t start = i;
    while (i < s.size() && !is_sep(s[i], f)) ++i;
    if (i == start) return 0;
    if (names == 0) {
      if (i >= s.size()) return i;  // "\\server" alone
      ++i;
    }
  }
  return i;
}

bool is_drive(std::string_view s, std::size_t at) {
  return s.size() >= at + 2 && s[at + 1] == ':' && ascii_is_alpha(s[at]);
}

Parsed parse(std::string_view s, Flavour f) {
  Parsed p;
  std::size_t i = 0;
  if (f == Flavour::Windows) {
    if (s.size() >= 4 && is_sep(s[0], f) && is_sep(s[1], f) && (s[2] == '?' || s[2] == '.') && is_sep(s[3], f)) {
      // "\\?\C:", "\\?\UNC\server\share", "\\.\device"
      std::size_t at = 4;
      if (is_drive(s, at)) {
        i = at + 2;
      } else if (s.substr(at, 4) == "UNC\\" || s.substr(at, 4) == "UNC/") {
        i = share_prefix(s, at + 4, f);
        p.unc = true;
      } else {
        while (at < s.size() && !is_sep(s[at], f)) ++at;
        i = at;
        p.unc = true;
      }
    } else if (s.size() >= 3 && is_sep(s[0], f) && is_sep(s[1], f) && !is_sep(s[2], f)) {
      i = share_prefix(s, 2, f);
      p.unc = i > 0;
    } else if (is_drive(s, 0)) {
      i = 2;
    }
    p.prefix = s.substr(0, i);
  }
  if (i < s.size() && is_sep(s[i], f)) {
    p.root = true;
    while (i < s.size() && is_sep(s[i], f)) ++i;
  }
  p.head_end = i;
  while (i < s.size()) {
    const std::size_t start = i;
    while (i < s.size() && !is_sep(s[i], f)) ++i;
    const std::string_view name = s.substr(start, i - start);
    if (name == "..") {
      p.parts.push_back({Component::Kind::Parent, name, i});
    } else if (name == ".") {
      // Only a leading "." of a relative path counts; elsewhere it says nothing.
      if (start == 0) p.parts.push_back({Component::Kind::Current, name, i});
    } else {
      p.parts.push_back({Component::Kind::Name, name, i});
    }
    while (i < s.size() && is_sep(s[i], f)) ++i;
  }
  return p;
}

// Prefix and root as written (a root in the flavour's own separator), then the names left
// after "." and "..": a ".." removes the name before it and nothing above the root.
std::string normalise(std::string_view s, Flavour f) {
  const Parsed p = parse(s, f);
  std::vector<std::string_view> names;
  for (const auto& part : p.parts) {
    if (part.kind == Component::Kind::Parent) {
      if (!names.empty()) names.pop_back();
    } else if (part.kind == Component::Kind::Name) {
      names.push_back(part.text);
    }
  }
  std::string out(p.prefix);
  if (p.root) out += main_sep(f);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += main_sep(f);  // "C:a" stays relative to its drive
    out += names[i];
  }
  return out;
}

// The last component, when it is a name.
std::optional<std::string_view> file_name(std::string_view s, Flavour f) {
  const Parsed p = parse(s, f);
  if (p.parts.empty() || p.parts.back().kind != Component::Kind::Name) return std::nullopt;
  return p.parts.back().text;
}

std::string prefix_of(std::string_view s, Flavour f) { return std::string(parse(s, f).prefix); }

}  // namespace

std::string push(std::string_view base, std::string_view path, Flavour f) {
  const Parsed added = parse(path, f);
  if (!path.empty() && (added.root || !added.prefix.empty())) {
    // Rooted without a drive keeps the base's drive; anything with a prefix replaces it all.
    if (f == Flavour::Windows && added.prefix.empty()) return prefix_of(base, f) + std::string(path);
    return std::string(path);
  }
  std::string out(base);
  if (!out.empty() && !ends_with_sep(out, f)) out += main_sep(f);
  out += path;
  return out;
}

std::string push_resource(std::string_view base, std::string_view path, Flavour f) {
  const Parsed p = parse(path, f);
  std::string out(base);
  auto add = [&out, f](std::string_view name) {
    if (!out.empty() && !ends_with_sep(out, f)) out += main_sep(f);
    out += name;
  };
  if (p.root) add("_root_");
  for (const auto& part : p.parts) {
    if (part.kind == Component::Kind::Parent) add("_up_");
    if (part.kind == Component::Kind::Name) add(part.text);
  }
  if (path.empty() && !ends_with_sep(out, f)) out += main_sep(f);
  return out;
}

std::string resolve(const std::vector<std::string>& paths, std::string_view cwd, Flavour f) {
  std::string built(cwd);
  for (const auto& path : paths) built = push(built, path, f);
  return normalise(built, f);
}

std::string normalize(std::string_view path, Flavour f) {
  std::string out = normalise(path, f);
  if (out.empty()) {
    if (path == "..") return "..";
    if (path == ".") return ".";
    return out;  // a trailing separator alone would make it the root
  }
  if (ends_with_sep(path, f) && !ends_with_sep(out, f)) out += main_sep(f);
  return out;
}

std::string join(const std::vector<std::string>& paths, Flavour f) {
  std::string text;
  for (const auto& path : paths) {
    if (path.empty()) continue;
    text += path;
    if (!ends_with_sep(path, f)) text += main_sep(f);
  }
  std::string out = normalise(text, f);
  return out.empty() ? "." : out;
}

Result<std::string> dirname(std::string_view path, Flavour f) {
  const Parsed p = parse(path, f);
  if (p.parts.empty()) return fail(kNoParent);
  const std::size_t end = p.parts.size() >= 2 ? p.parts[p.parts.size() - 2].end : p.head_end;
  return std::string(path.substr(0, end));
}

Result<std::string> extname(std::string_view path, Flavour f) {
  const auto name = file_name(path, f);
  if (!name) return fail(kNoExtension);
  const auto dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fail(kNoExtension);
  return std::string(name->substr(dot + 1));
}

Result<std::string> basename(std::string_view path, const std::optional<std::string>& ext, Flavour f) {
  const auto name = file_name(path, f);
  if (!name) return fail(kNoBasename);
  std::string out(*name);
  if (ext && !ext->empty()) {
    std::string kept;
    std::size_t from = 0;
    for (std::size_t at; (at = out.find(*ext, from)) != std::string::npos; from = at + ext->size()) {
      kept.append(out, from, at - from);
    }
    kept.append(out, from);
    out = std::move(kept);
  }
  return out;
}

bool is_absolute(std::string_view path, Flavour f) {
  const Parsed p = parse(path, f);
  if (f == Flavour::Posix) return p.root;
  return !p.prefix.empty() && (p.root || p.unc);
}

}  // namespace wenk::path_text
