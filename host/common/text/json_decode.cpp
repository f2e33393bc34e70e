/*
 * Turns JSON values into C++ values and words each refusal as a DecodeError. The scalar decoders
 * and integer range checks test the JSON type first and the value second; a mismatch goes to the
 * fail functions, which build their text with describe and expected_list and throw. ObjectReader
 * and read_tag do the same for objects: they check the shape, look up members and hand back what
 * the header's templates then decode.
 */
#include "common/text/json_decode.h"

#include <algorithm>
#include <charconv>

namespace wenk::decode {
namespace {

// Fixed notation comes first, so 1e21 prints all its digits and no exponent; only if that
// overflows the buffer is the shortest form used, which may have one. 1000.0 leaves to_chars as
// "1000" and ends as "1000.0".
std::string format_float(double value) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  std::string text(buf, end);
  // Whole numbers still read as floating point.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      // dump adds the quotes and escapes. Without the replace handler it would throw nlohmann's
      // own exception on text that is not valid UTF-8, and callers would not get a DecodeError.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Separate from the signed case so that values above the int64 maximum print unchanged.
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(value.get<double>()) + "`";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "map";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::binary:  // a packed array of bytes (bridge/message.h): a sequence on the wire
      return "sequence";
    case Json::value_t::discarded:
      break;
  }
  return "unit value";
}

std::string expected_list(std::span<const std::string_view> names) {
  std::string text;
  if (names.empty()) return text;
  if (names.size() > 1) text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) text += ", ";
    text += '`';
    text += names[i];
    text += '`';
  }
  return text;
}

void fail(std::string text) { throw DecodeError(std::move(text)); }

void fail_invalid_type(const Json& found, std::string_view expected) {
  fail("invalid type: " + describe(found) + ", expected " + std::string(expected));
}

void fail_invalid_value(const Json& found, std::string_view expected) {
  fail("invalid value: " + describe(found) + ", expected " + std::string(expected));
}

std::string missing_field_text(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

void fail_missing_field(std::string_view name) { fail(missing_field_text(name)); }

void fail_duplicate_field(std::string_view name) { fail("duplicate field `" + std::string(name) + "`"); }

void fail_unknown_field(std::string_view name, std::span<const std::string_view> accepted) {
  std::string text = "unknown field `" + std::string(name) + "`, ";
  // expected_list is empty for no names and would leave the text hanging after "expected ".
  text += accepted.empty() ? "there are no fields" : "expected " + expected_list(accepted);
  fail(std::move(text));
}

void fail_unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string text = "unknown variant `" + std::string(name) + "`, ";
  text += variants.empty() ? "there are no variants" : "expected " + expected_list(variants);
  // Thrown here and not through fail, because the error must also carry the name for
  // unknown_variant().
  throw DecodeError(text, std::string(name));
}

void fail_untagged(std::string_view enum_name) {
  fail("data did not match any variant of untagged enum " + std::string(enum_name));
}

const Json& present(const Json* found, std::string_view name) {
  // fail_missing_field does not return, so the dereference below is reached only with a value.
  if (!found) fail_missing_field(name);
  return *found;
}

const Json& member(const Json& object, std::string_view name) {
  // nlohmann's find gives end() on a non-object, so other types end as a missing field without a
  // check of their own.
  const auto it = object.find(name);
  return present(it == object.end() ? nullptr : &*it, name);
}

std::string Decoder<std::string>::decode(const Json& v) {
  if (!v.is_string()) fail_invalid_type(v, expected);
  return v.get<std::string>();
}

bool Decoder<bool>::decode(const Json& v) {
  if (!v.is_boolean()) fail_invalid_type(v, expected);
  return v.get<bool>();
}

double Decoder<double>::decode(const Json& v) {
  // Integers pass too: 5 decodes to 5.0.
  if (!v.is_number()) fail_invalid_type(v, expected);
  return v.get<double>();
}

float Decoder<float>::decode(const Json& v) {
  if (!v.is_number()) fail_invalid_type(v, expected);
  return static_cast<float>(v.get<double>());
}

// The unsigned test comes first because is_number_integer is also true for unsigned values. Parsed
// non-negative integers are stored as unsigned; values built from signed C++ integers take the
// second branch even when positive. A float such as 5.0 matches neither and fails as an invalid
// type.
std::uint64_t decode_unsigned(const Json& v, std::uint64_t max, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    if (n > max) fail_invalid_value(v, expected);
    return n;
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    // The sign is tested before the cast: -1 would otherwise become the largest uint64 and pass as
    // a u64.
    if (n < 0 || static_cast<std::uint64_t>(n) > max) fail_invalid_value(v, expected);
    return static_cast<std::uint64_t>(n);
  }
  fail_invalid_type(v, expected);
}

std::int64_t decode_signed(const Json& v, std::int64_t min, std::int64_t max, std::string_view expected) {
  if (v.is_number_unsigned()) {
    const auto n = v.get<std::uint64_t>();
    // Compared as unsigned, since 2^63 and above do not fit an int64; `max` must not be negative.
    // For an i8, 200 is refused here against 127.
    if (n > static_cast<std::uint64_t>(max)) fail_invalid_value(v, expected);
    return static_cast<std::int64_t>(n);
  }
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n < min || n > max) fail_invalid_value(v, expected);
    return n;
  }
  fail_invalid_type(v, expected);
}

std::string byte_string(const Json& v) {
  if (v.is_binary()) {
    const auto& bytes = v.get_binary();
    return std::string(bytes.begin(), bytes.end());
  }
  // Each item is checked as a u8, so 256 fails with "invalid value: integer `256`, expected u8".
  const auto bytes = Decoder<std::vector<std::uint8_t>>::decode(v);
  return std::string(bytes.begin(), bytes.end());
}

ObjectReader::ObjectReader(const Json& value, std::string_view expected, std::string_view ignored)
    : value_(value), ignored_(ignored) {
  // Checked once here, so the other methods can take value_ to be an object.
  if (!value.is_object()) fail_invalid_type(value, expected);
}

void ObjectReader::deny_unknown(std::span<const std::string_view> accepted) const {
  for (const auto& [key, _] : value_.items()) {
    // The emptiness test keeps a member with an empty key from being skipped when no ignored name
    // was given.
    if (!ignored_.empty() && key == ignored_) continue;
    if (!contains(accepted, key)) fail_unknown_field(key, accepted);
  }
}

// The spellings must all differ: an alias equal to `name` would find the same member again and be
// refused as a duplicate. The pointer leads into the JSON value, so it holds only while that value
// lives unchanged.
const Json* ObjectReader::find(std::string_view name, Names aliases) const {
  const Json* found = nullptr;
  auto look = [&](std::string_view key) {
    auto it = value_.find(key);
    if (it == value_.end()) return;
    if (found) fail_duplicate_field(name);
    found = &*it;
  };
  look(name);
  for (auto alias : aliases) look(alias);
  return found;
}

std::string read_tag(const Json& value, std::string_view tag, std::span<const std::string_view> variants,
                     std::string_view expected) {
  // Checked before the lookup, since member would report a non-object as a missing tag.
  if (!value.is_object()) fail_invalid_type(value, expected);
  const Json& found = member(value, tag);
  if (!found.is_string()) fail_invalid_type(found, "variant identifier");
  std::string name = found.get<std::string>();
  // The match is exact, case included. The tagged decoders pass the names of their own variants,
  // so after this check their search finds one.
  if (!contains(variants, name)) fail_unknown_variant(name, variants);
  return name;
}

}  // namespace wenk::decode
