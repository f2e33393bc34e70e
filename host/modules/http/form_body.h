// Request and response bodies written as text without building JSON values: byte arrays as
// JSON number arrays, and application/x-www-form-urlencoded forms whose file fields carry the
// file's bytes as such an array ([104,105]), which is what the servers of this system read.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "modules/http/http_message.h"

namespace wenk::modules::http {

// Appends the bytes as a JSON array of numbers without spaces ("[104,105]"), or, with
// `form_encoded`, that text as a form value ("%5B104%2C105%5D").
void append_byte_array(std::string& out, std::string_view bytes, bool form_encoded = false);

// Reads a file named by a form field; fails with the I/O error's text.
using FileReader = std::function<Result<std::string>(const std::string& path)>;

// The URL-encoded form: name=value pairs joined by "&", in the order given.
Result<std::string> encode_form(const FormFields& fields, const FileReader& read);

}  // namespace wenk::modules::http
