// The four scripts every document of a window runs before its own scripts, assembled from
// the embedded .js files of host/bridge/js in the order its manifest.txt gives.
//
// Template convention: a .js file may hold placeholders of the form __WENK_NAME__ (NAME in
// upper case, single underscores only). Each is replaced by a JavaScript literal built here
// (JSON string, array, number or a single-quoted string); see fill_template().
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wenk::bridge {

struct PageScriptOptions {
  std::string label;                    // this window's label
  std::vector<std::string> labels;      // labels of the windows known at creation time
  bool global_api = true;               // inject window.__QUELM__ with every namespace
  bool freeze_prototype = false;        // freeze Object.prototype first
  std::string pattern = "brownfield";
  std::string platform = "linux";       // host platform: "linux" or "windows"
  std::string channel_key;              // prefix of every message of the channel script
};

// Channel, post-message, metadata and initialization script, in this order.
// Throws std::runtime_error when a script file is missing from the build.
std::vector<std::string> page_scripts(const PageScriptOptions& options);

// A script to run before those four in documents that may read granted files: there,
// convertFileSrc sends "asset" paths to `base_url` (followed by the encoded path) instead of
// the scheme's own "asset://localhost/". Throws as page_scripts does.
std::string local_file_route_script(std::string_view base_url);

// The two global names the page side and the host share, drawn once per run: random
// version-4 UUID texts (lower case, hyphenated). Thread-safe.
const std::string& delivery_function_name();
const std::string& listener_registry_name();

// A fresh random version-4 UUID text.
std::string random_uuid_v4();

using TemplateValues = std::map<std::string, std::string, std::less<>>;

// Replaces each __WENK_NAME__ whose NAME is in `values` by its value, in one pass from left to
// right: inserted text is never scanned again, so a value cannot smuggle in a placeholder.
// Unknown placeholders are left as they are.
std::string fill_template(std::string_view text, const TemplateValues& values);

// JavaScript literals that are safe to paste into script text: no input can end the literal
// early. Invalid UTF-8 becomes U+FFFD; U+2028 and U+2029 are escaped.
std::string js_literal(const nlohmann::json& value);         // compact JSON
std::string js_string(std::string_view text);                // "..."
std::string js_single_quoted(std::string_view text);         // '...'

// The embedded script text; throws std::runtime_error naming the file when it is missing.
std::string_view page_script_file(std::string_view file_name);

}  // namespace wenk::bridge
