/*
 * Builds the script texts of a window by filling embedded templates with JavaScript literals and
 * joining them group by group. page_scripts makes one table of values, and each template it loads
 * is filled from that table, so the scripts of a window agree on labels and names. The two shared
 * global names live in function-local statics: the first call draws them, and later calls return
 * the same text.
 */
#include "bridge/page_scripts.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "common/embedded_scripts.h"
#include "common/random.h"

namespace wenk::bridge {
namespace {

constexpr std::string_view kPlaceholderStart = "__WENK_";
constexpr std::string_view kPlaceholderEnd = "__";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text. Replacing ' by \' puts a new ' into the text, so
  // resuming at `pos` would find it again and never end.
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

std::string draw_distinct_from(const std::string& other) {
  std::string name = random_uuid_v4();
  while (name == other) name = random_uuid_v4();
  return name;
}

// The files of a group of host/bridge/js/manifest.txt, filled in and in the order they run.
void append_parts(std::string& out, ScriptGroup group, const TemplateValues& values) {
  for (auto name : embedded_script_group(group)) {
    out += fill_template(page_script_file(name), values);
    // The line break keeps a closing line comment in one file from swallowing the start of the
    // next.
    out += '\n';
  }
}

}  // namespace

std::string random_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  random_fill(bytes);
  // Keeps the low four bits and sets the high ones: 0xa7 becomes 0x47, so the third group starts
  // with 4.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  // Sets the top two bits to 10: 0xff becomes 0xbf, so the fourth group starts with 8, 9, a or b.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4 hyphens,
    // the 36 reserved above.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0f];
  }
  return text;
}

const std::string& delivery_function_name() {
  static const std::string name = random_uuid_v4();
  return name;
}

const std::string& listener_registry_name() {
  // Calling the other function here draws its name first, whichever of the two is asked for first.
  static const std::string name = draw_distinct_from(delivery_function_name());
  return name;
}

std::string fill_template(std::string_view text, const TemplateValues& values) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto start = text.find(kPlaceholderStart, pos);
    if (start == std::string_view::npos) break;
    const auto name_begin = start + kPlaceholderStart.size();
    const auto end = text.find(kPlaceholderEnd, name_begin);
    // A start without an end is no placeholder; the rest is copied unchanged after the loop.
    if (end == std::string_view::npos) break;
    const auto found = values.find(text.substr(name_begin, end - name_begin));
    if (found == values.end()) {
      // Not ours: keep the first character and look again after it.
      out.append(text.substr(pos, start + 1 - pos));
      // Moves on by one character, not past `end`, since a real placeholder may start there. In
      // "__WENK___WENK_LABEL__" the first match has an empty name, and the search from 1 then
      // finds the placeholder at 7.
      pos = start + 1;
      continue;
    }
    out.append(text.substr(pos, start - pos));
    out += found->second;
    pos = end + kPlaceholderEnd.size();
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::string js_literal(const nlohmann::json& value) {
  // The `replace` handler matters: with the default one, dump() throws on invalid UTF-8. Non-ASCII
  // text stays raw, which is why the two separators still need replacing below.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Line separators are fine in JSON but end a line comment in older script engines.
  replace_all(text, "\u2028", "\\u2028");
  replace_all(text, "\u2029", "\\u2029");
  return text;
}

std::string js_string(std::string_view text) {
  return js_literal(nlohmann::json(std::string(text)));
}

std::string js_single_quoted(std::string_view text) {
  const std::string quoted = js_string(text);
  // The inside of a JSON string never holds an escaped single quote, so every ' is raw.
  std::string inner = quoted.substr(1, quoted.size() - 2);
  // JSON has already escaped backslashes, so the one added here stays a single escape: it's
  // becomes 'it\'s'. An inner \" remains valid between single quotes.
  replace_all(inner, "'", "\\'");
  return "'" + inner + "'";
}

std::string_view page_script_file(std::string_view file_name) {
  const auto text = embedded_script(file_name);
  if (!text) throw std::runtime_error("page script missing from the build: " + std::string(file_name));
  return *text;
}

std::string local_file_route_script(std::string_view base_url) {
  return fill_template(page_script_file("file_route.js"), {{"LOCAL_FILE_URL_BASE", js_string(base_url)}});
}

std::vector<std::string> page_scripts(const PageScriptOptions& options) {
  std::vector<std::string> labels = options.labels;
  // The list always includes the window's own label, appended only when absent so that it is not
  // doubled.
  if (std::find(labels.begin(), labels.end(), options.label) == labels.end()) labels.push_back(options.label);

  const TemplateValues values = {
      {"WINDOW_LABELS", js_literal(labels)},
      {"CURRENT_LABEL", js_string(options.label)},
      {"PATTERN", js_string(options.pattern)},
      {"PLATFORM", js_string(options.platform)},
      {"DELIVERY_FUNCTION", js_string(delivery_function_name())},
      {"LISTENER_REGISTRY", js_string(listener_registry_name())},
      {"CHANNEL_KEY", js_string(options.channel_key)},
  };
  auto single = [&](std::string_view name) { return fill_template(page_script_file(name), values) + "\n"; };

  std::string init = "(function () {\n";
  // Parts run in the order they are appended, so the freeze comes before the other parts of this
  // script.
  if (options.freeze_prototype) append_parts(init, ScriptGroup::FreezePrototype, values);
  append_parts(init, ScriptGroup::BeforeApi, values);
  if (options.global_api) {
    // One strict function scope: the namespaces share core.js's helpers.
    init += "(function () {\n'use strict';\n";
    append_parts(init, ScriptGroup::Api, values);
    init += "})();\n";
  }
  append_parts(init, ScriptGroup::AfterApi, values);
  init += "})();\n";

  std::vector<std::string> scripts;
  // The scripts of the `Own` group stay separate and come first; the wrapped initialization script
  // is last.
  for (auto name : embedded_script_group(ScriptGroup::Own)) scripts.push_back(single(name));
  scripts.push_back(std::move(init));
  return scripts;
}

}  // namespace wenk::bridge
