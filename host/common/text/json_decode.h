// Typed decoding of JSON values into records, with the page-facing decoder texts:
//   missing field `url`
//   unknown field `x`, expected one of `a`, `b`        (`a` alone; "there are no fields")
//   unknown variant `x`, expected one of `a`, `b`      (`a` alone; "there are no variants")
//   duplicate field `alwaysOnTop`
//   invalid type: string "abc", expected a boolean
//   invalid value: integer `-1`, expected u32
//   data did not match any variant of untagged enum IconDto
// Every failure throws decode::DecodeError whose what() is the whole text.
//
// Usage in a module decoder:
//   decode::ObjectReader r(msg, "struct ReadFileOptions");
//   r.deny_unknown({"path", "options"});
//   auto path = r.required<std::string>("path");
//   auto opts = r.optional<Options>("options");     // absent or null: nullopt
//   auto w = r.value_or<double>("width", 800);      // absent: 800; null: type error
//   const Json& args = r.member("args");            // absent: missing field; taken as it is
//   if (const Json* q = r.find_non_null("query")) ...  // absent or null: nullptr
// Records of your own: specialise decode::Decoder<T> with
//   static T decode(const Json&);   static constexpr std::string_view expected = "struct T";
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text/decode_error.h"

namespace wenk::decode {

using Json = nlohmann::json;
using Names = std::initializer_list<std::string_view>;

// How a found value is named in texts: string "abc", integer `5`, floating point `2.5`,
// boolean `true`, null, map, sequence.
std::string describe(const Json& value);
// "one of `a`, `b`", "`a`" for a single name; empty list: empty text (callers add their own).
std::string expected_list(std::span<const std::string_view> names);

[[noreturn]] void fail_invalid_type(const Json& found, std::string_view expected);
[[noreturn]] void fail_invalid_value(const Json& found, std::string_view expected);
[[noreturn]] void fail_missing_field(std::string_view name);
[[noreturn]] void fail_duplicate_field(std::string_view name);
[[noreturn]] void fail_unknown_field(std::string_view name, std::span<const std::string_view> accepted);
[[noreturn]] void fail_unknown_variant(std::string_view name, std::span<const std::string_view> variants);
[[noreturn]] void fail_untagged(std::string_view enum_name);
[[noreturn]] void fail(std::string text);

// "missing field `name`", for callers that add to it.
std::string missing_field_text(std::string_view name);

// ---- Members ------------------------------------------------------------------------------

// `found`, a value looked up under `name` (a member, or the content of an adjacently tagged
// variant); absent (nullptr): "missing field `name`".
const Json& present(const Json* found, std::string_view name);
// `found` unless it is absent or null.
inline const Json* non_null(const Json* found) { return found && !found->is_null() ? found : nullptr; }
// The member `name` of `object`; not an object or no such member: "missing field `name`".
const Json& member(const Json& object, std::string_view name);

// ---- Scalars and containers -------------------------------------------------------------

// An array of bytes (integers 0 to 255), or a packed binary value holding them, as a string of
// those bytes; anything else fails as a std::vector<std::uint8_t> would.
std::string byte_string(const Json& value);

template <class T, class = void>
struct Decoder;  // specialise: static T decode(const Json&); static constexpr std::string_view expected

template <class T>
T as(const Json& value) {
  return Decoder<T>::decode(value);
}

template <>
struct Decoder<std::string> {
  static constexpr std::string_view expected = "a string";
  static std::string decode(const Json& v);
};
template <>
struct Decoder<bool> {
  static constexpr std::string_view expected = "a boolean";
  static bool decode(const Json& v);
};
template <>
struct Decoder<double> {
  static constexpr std::string_view expected = "f64";
  static double decode(const Json& v);
};
template <>
struct Decoder<float> {
  static constexpr std::string_view expected = "f32";
  static float decode(const Json& v);
};
// Any JSON value, taken as is.
template <>
struct Decoder<Json> {
  static constexpr std::string_view expected = "any valid JSON value";
  static Json decode(const Json& v) { return v; }
};

// Integer range checks shared by every width.
std::uint64_t decode_unsigned(const Json& v, std::uint64_t max, std::string_view expected);
std::int64_t decode_signed(const Json& v, std::int64_t min, std::int64_t max, std::string_view expected);

template <class T> constexpr std::string_view int_name();
template <> constexpr std::string_view int_name<std::uint8_t>() { return "u8"; }
template <> constexpr std::string_view int_name<std::uint16_t>() { return "u16"; }
template <> constexpr std::string_view int_name<std::uint32_t>() { return "u32"; }
template <> constexpr std::string_view int_name<std::uint64_t>() { return "u64"; }
template <> constexpr std::string_view int_name<std::int8_t>() { return "i8"; }
template <> constexpr std::string_view int_name<std::int16_t>() { return "i16"; }
template <> constexpr std::string_view int_name<std::int32_t>() { return "i32"; }
template <> constexpr std::string_view int_name<std::int64_t>() { return "i64"; }

template <class T>
struct Decoder<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static constexpr std::string_view expected = int_name<T>();
  static T decode(const Json& v) {
    if constexpr (std::is_unsigned_v<T>) {
      return static_cast<T>(decode_unsigned(v, std::numeric_limits<T>::max(), expected));
    } else {
      return static_cast<T>(
          decode_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), expected));
    }
  }
};

// null: nullopt; anything else decoded as T.
template <class T>
struct Decoder<std::optional<T>> {
  static constexpr std::string_view expected = "option";
  static std::optional<T> decode(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return Decoder<T>::decode(v);
  }
};

template <class T>
struct Decoder<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static std::vector<T> decode(const Json& v) {
    if (!v.is_array()) fail_invalid_type(v, expected);
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) out.push_back(Decoder<T>::decode(item));
    return out;
  }
};

template <class T>
struct Decoder<std::map<std::string, T>> {
  static constexpr std::string_view expected = "a map";
  static std::map<std::string, T> decode(const Json& v) {
    if (!v.is_object()) fail_invalid_type(v, expected);
    std::map<std::string, T> out;
    for (const auto& [key, item] : v.items()) out.emplace(key, Decoder<T>::decode(item));
    return out;
  }
};

template <class T> inline constexpr bool is_optional_v = false;
template <class T> inline constexpr bool is_optional_v<std::optional<T>> = true;

// ---- Records ----------------------------------------------------------------------------

// Reads the members of one JSON object. The constructor refuses a non-object with
// "invalid type: <found>, expected <expected>" (expected e.g. "struct WindowConfig").
// Members named `ignored` (the tag of an internally tagged record) never count as unknown.
class ObjectReader {
 public:
  ObjectReader(const Json& value, std::string_view expected, std::string_view ignored = {});
  // The reader keeps a reference: it must not outlive the value.
  ObjectReader(Json&&, std::string_view, std::string_view = {}) = delete;

  // Refuses the first member (in key order) that is neither in `accepted` nor ignored.
  // `accepted` lists every accepted spelling (aliases included) in the order of the text.
  void deny_unknown(std::span<const std::string_view> accepted) const;
  void deny_unknown(Names accepted) const { deny_unknown(std::span(accepted.begin(), accepted.size())); }

  // The member under `name` or one of its aliases; nullptr when absent. Two spellings of
  // the same field present: "duplicate field `name`".
  const Json* find(std::string_view name, Names aliases = {}) const;
  // As find, but a null member counts as absent.
  const Json* find_non_null(std::string_view name, Names aliases = {}) const { return non_null(find(name, aliases)); }
  // The member as it is; absent: "missing field `name`".
  const Json& member(std::string_view name, Names aliases = {}) const { return present(find(name, aliases), name); }

  // Absent: "missing field `name`" (an optional<T> field gives nullopt instead).
  template <class T>
  T required(std::string_view name, Names aliases = {}) const {
    if constexpr (is_optional_v<T>) {
      const Json* v = find(name, aliases);
      return v ? Decoder<T>::decode(*v) : T{};
    } else {
      return Decoder<T>::decode(member(name, aliases));
    }
  }
  // Absent: fallback; present (null included) decoded as T.
  template <class T>
  T value_or(std::string_view name, T fallback, Names aliases = {}) const {
    const Json* v = find(name, aliases);
    return v ? Decoder<T>::decode(*v) : std::move(fallback);
  }
  // Absent or null: nullopt.
  template <class T>
  std::optional<T> optional(std::string_view name, Names aliases = {}) const {
    const Json* v = find_non_null(name, aliases);
    return v ? std::optional<T>(Decoder<T>::decode(*v)) : std::nullopt;
  }

  const Json& json() const { return value_; }

 private:
  const Json& value_;
  std::string_view ignored_;
};

// ---- Variants ---------------------------------------------------------------------------

// Reads the tag member of a tagged record and checks it names one of `variants`.
// Not an object: invalid type (expected `expected`); tag absent: "missing field `tag`";
// tag not a string: "invalid type: ..., expected variant identifier"; unknown name:
// "unknown variant `x`, expected one of ..." ("..., there are no variants" for none).
std::string read_tag(const Json& value, std::string_view tag, std::span<const std::string_view> variants,
                     std::string_view expected);

// One variant of a tagged record. For internally tagged records `decode` gets the whole
// object (its tag member included: read it with ObjectReader(obj, ..., tag)). For adjacently
// tagged records it gets the content member, or nullptr when that member is absent.
template <class R>
struct Variant {
  std::string_view name;
  std::function<R(const Json* content)> decode;
};

template <class R>
std::vector<std::string_view> variant_names(std::span<const Variant<R>> variants) {
  std::vector<std::string_view> names;
  names.reserve(variants.size());
  for (const auto& v : variants) names.push_back(v.name);
  return names;
}

// {tag: "name", ...fields}
template <class R>
R decode_internally_tagged(const Json& value, std::string_view tag, std::span<const Variant<R>> variants,
                           std::string_view expected) {
  const auto names = variant_names(variants);
  const std::string name = read_tag(value, tag, names, expected);
  for (const auto& v : variants)
    if (v.name == name) return v.decode(&value);
  fail_unknown_variant(name, names);
}

// {tag: "name", content: value}; members other than these two are refused.
template <class R>
R decode_adjacently_tagged(const Json& value, std::string_view tag, std::string_view content,
                           std::span<const Variant<R>> variants, std::string_view expected) {
  const auto names = variant_names(variants);
  const std::string name = read_tag(value, tag, names, expected);
  ObjectReader reader(value, expected);
  const std::string_view members[] = {tag, content};
  reader.deny_unknown(members);
  const Json* c = reader.find(content);
  for (const auto& v : variants)
    if (v.name == name) return v.decode(c);
  fail_unknown_variant(name, names);
}

// The content of an adjacently tagged variant as T: absent gives nullopt for an optional T
// and "missing field `content_name`" otherwise.
template <class T>
T content_as(const Json* content, std::string_view content_name) {
  if constexpr (is_optional_v<T>) {
    return content ? Decoder<T>::decode(*content) : T{};
  } else {
    return Decoder<T>::decode(present(content, content_name));
  }
}

// Tries each alternative in order; none decodes: "data did not match any variant of
// untagged enum <enum_name>".
template <class R>
R decode_untagged(const Json& value, std::string_view enum_name,
                  std::initializer_list<std::function<R(const Json&)>> alternatives) {
  for (const auto& alt : alternatives) {
    try {
      return alt(value);
    } catch (const DecodeError&) {
    }
  }
  fail_untagged(enum_name);
}

}  // namespace wenk::decode
