/*
 * Pins down the JSON decoding helpers: typed conversion with as<T>, member access through
 * ObjectReader, and the choice of a variant by its tag or by trial. Failures are checked mostly as
 * exact texts obtained through error_text_of, so the wording is part of what callers may rely on.
 * The variant decoders use the conversion and member helpers inside their callbacks, and errors
 * raised there come out with their text unchanged, except in the untagged form, which has one
 * general text.
 */
#include <gtest/gtest.h>

#include "common/text/json_decode.h"
#include "support/decode_error.h"

namespace wenk::decode {
namespace {

using testing_support::error_text_of;

TEST(DecodeScalars, TypeAndRangeTexts) {
  struct Case {
    // Held as a function so that the exception is raised inside error_text_of and not while the
    // table is being built.
    std::function<void()> decode;
    std::string text;
  };
  const Json j = Json::parse(R"({"s":"abc","q":"say \"hi\"","i":5,"n":-1,"f":2.5,"w":2.0,"b":true,"z":null,
                                "m":{},"a":[],"big":5000000000,"huge":1e20})");
  // `invalid type` means the wrong kind of JSON value, `invalid value` an integer outside the
  // target's range, such as 5000000000 against a u32 maximum of 4294967295. A number written 2.0
  // counts as floating point although it is whole, and so does 1e20, which the message spells out
  // in full.
  const Case cases[] = {
      {[&] { as<bool>(j["s"]); }, R"(invalid type: string "abc", expected a boolean)"},
      {[&] { as<bool>(j["q"]); }, R"(invalid type: string "say \"hi\"", expected a boolean)"},
      {[&] { as<std::string>(j["i"]); }, "invalid type: integer `5`, expected a string"},
      {[&] { as<std::string>(j["f"]); }, "invalid type: floating point `2.5`, expected a string"},
      {[&] { as<std::string>(j["b"]); }, "invalid type: boolean `true`, expected a string"},
      {[&] { as<std::string>(j["z"]); }, "invalid type: null, expected a string"},
      {[&] { as<std::string>(j["m"]); }, "invalid type: map, expected a string"},
      {[&] { as<std::string>(j["a"]); }, "invalid type: sequence, expected a string"},
      {[&] { as<std::uint32_t>(j["n"]); }, "invalid value: integer `-1`, expected u32"},
      {[&] { as<std::uint32_t>(j["big"]); }, "invalid value: integer `5000000000`, expected u32"},
      {[&] { as<std::int32_t>(j["big"]); }, "invalid value: integer `5000000000`, expected i32"},
      {[&] { as<std::uint16_t>(j["f"]); }, "invalid type: floating point `2.5`, expected u16"},
      {[&] { as<std::uint64_t>(j["w"]); }, "invalid type: floating point `2.0`, expected u64"},
      {[&] { as<std::uint64_t>(j["huge"]); },
       "invalid type: floating point `100000000000000000000.0`, expected u64"},
      {[&] { as<double>(j["s"]); }, R"(invalid type: string "abc", expected f64)"},
      {[&] { as<std::vector<std::string>>(j["m"]); }, "invalid type: map, expected a sequence"},
      {[&] { as<std::vector<std::uint8_t>>(Json::parse("[1,256]")); },
       "invalid value: integer `256`, expected u8"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text_of(c.decode), c.text);
}

TEST(DecodeScalars, AcceptedValues) {
  EXPECT_EQ(as<std::uint32_t>(Json(4294967295u)), 4294967295u);
  // Written as a subtraction because 2147483648 does not fit an int, so the minimum has no plain
  // int literal.
  EXPECT_EQ(as<std::int32_t>(Json(-2147483648LL)), -2147483647 - 1);
  EXPECT_EQ(as<std::uint64_t>(Json::parse("18446744073709551615")), 18446744073709551615ull);
  EXPECT_EQ(as<std::int64_t>(Json(7)), 7);  // a non-negative signed integer value
  // An integer is accepted where a double is wanted; the reverse is refused, as the table above
  // shows.
  EXPECT_DOUBLE_EQ(as<double>(Json(3)), 3.0);
  EXPECT_EQ(as<std::optional<std::string>>(Json()), std::nullopt);
  EXPECT_EQ(as<std::optional<std::string>>(Json("x")), "x");
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((as<std::map<std::string, int>>(Json::parse(R"({"a":1})")).at("a")), 1);
}

TEST(DecodeObject, MissingUnknownDuplicate) {
  // Holds both spellings of one key, which the duplicate check below needs.
  const Json j = Json::parse(R"({"url":"u","extra":1,"always-on-top":true,"alwaysOnTop":false})");
  const ObjectReader r(j, "struct X");
  EXPECT_EQ(error_text_of([&] { r.required<std::string>("path"); }), "missing field `path`");
  // With an optional type, even required() takes an absent member as nullopt instead of failing.
  EXPECT_EQ(r.required<std::optional<std::string>>("absent"), std::nullopt);
  EXPECT_EQ(error_text_of([&] { r.deny_unknown({"url", "alwaysOnTop", "always-on-top"}); }),
            "unknown field `extra`, expected one of `url`, `alwaysOnTop`, `always-on-top`");
  // Three members are unknown here and one is named. Members are visited in key order, not as
  // written: `always-on-top` sorts before `alwaysOnTop` because `-` is 0x2D and `O` is 0x4F, and
  // both sort before `extra`.
  EXPECT_EQ(error_text_of([&] { r.deny_unknown({"url"}); }), "unknown field `always-on-top`, expected `url`");
  const Json one = Json::parse(R"({"a":1})");
  EXPECT_EQ(error_text_of([&] { ObjectReader(one, "struct E").deny_unknown({}); }),
            "unknown field `a`, there are no fields");
  // Finding a member under its name and also under an alias is an error, reported under the main
  // name.
  EXPECT_EQ(error_text_of([&] { r.find("alwaysOnTop", {"always-on-top"}); }), "duplicate field `alwaysOnTop`");
  const Json s = "s";
  // The reader's constructor already refuses anything but an object, using its second argument as
  // the expected kind.
  EXPECT_EQ(error_text_of([&] { ObjectReader(s, "struct WindowConfig"); }),
            R"(invalid type: string "s", expected struct WindowConfig)");
}

TEST(DecodeObject, OptionalAndDefaults) {
  const Json j = Json::parse(R"({"n":null,"w":5,"kebab-name":"k"})");
  const ObjectReader r(j, "struct X");
  EXPECT_EQ(r.optional<double>("n"), std::nullopt);
  EXPECT_EQ(r.optional<double>("absent"), std::nullopt);
  EXPECT_EQ(r.value_or<double>("absent", 800), 800);
  EXPECT_EQ(r.value_or<double>("w", 800), 5);
  EXPECT_EQ(r.optional<std::string>("kebabName", {"kebab-name"}), "k");
  // The default replaces an absent member only. A null one is still decoded and fails, whereas
  // optional() above treats null and absent alike.
  EXPECT_EQ(error_text_of([&] { r.value_or<double>("n", 1); }), "invalid type: null, expected f64");
  const Json with_tag = Json::parse(R"({"cmd":"x","a":1})");
  // The third argument names the tag key, which deny_unknown then accepts without its being
  // listed.
  ObjectReader tagged(with_tag, "struct T", "cmd");
  EXPECT_NO_THROW(tagged.deny_unknown({"a"}));
}

// Members taken as they are: a null one is there for member(), absent for find_non_null().
TEST(DecodeObject, MembersAsTheyAre) {
  const Json j = Json::parse(R"({"n":null,"w":5,"kebab-name":"k"})");
  const ObjectReader r(j, "struct X");
  // Comparing addresses shows that the reader hands out the document's own nodes, not copies, so
  // the document must outlive what is taken from it.
  EXPECT_EQ(&r.member("w"), &j.at("w"));
  EXPECT_TRUE(r.member("n").is_null());
  EXPECT_EQ(r.member("kebabName", {"kebab-name"}), "k");
  EXPECT_EQ(error_text_of([&] { r.member("absent", {"also-absent"}); }), "missing field `absent`");
  EXPECT_EQ(r.find_non_null("n"), nullptr);
  EXPECT_EQ(r.find_non_null("absent"), nullptr);
  EXPECT_EQ(r.find_non_null("w"), &j.at("w"));
  EXPECT_EQ(&member(j, "w"), &j.at("w"));
  EXPECT_EQ(error_text_of([&] { member(j, "x"); }), "missing field `x`");
  // A value that is no object gives the same text as an absent key; unlike ObjectReader, the free
  // function does not report the wrong type.
  EXPECT_EQ(error_text_of([&] { member(Json(5), "x"); }), "missing field `x`");
  EXPECT_EQ(error_text_of([] { present(nullptr, "payload"); }), "missing field `payload`");
}

enum class Shape { Unit, Circle };

// The chosen variant's function gets a pointer to the `payload` member, null when there is none.
// `unit` ignores it, while `circle` needs a number there.
Shape decode_shape_adjacent(const Json& v) {
  static const Variant<Shape> variants[] = {
      {"unit", [](const Json*) { return Shape::Unit; }},
      {"circle", [](const Json* c) {
         // The number is dropped; the call is made for the errors it raises when the payload is
         // missing or of the wrong type.
         content_as<double>(c, "payload");
         return Shape::Circle;
       }}};
  return decode_adjacently_tagged<Shape>(v, "type", "payload", variants, "adjacently tagged enum Shape");
}

TEST(DecodeVariants, TagTexts) {
  EXPECT_EQ(decode_shape_adjacent(Json::parse(R"({"type":"unit"})")), Shape::Unit);
  EXPECT_EQ(decode_shape_adjacent(Json::parse(R"({"type":"circle","payload":1})")), Shape::Circle);
  // Besides bad tags and payloads, a member other than `type` and `payload` is refused even when
  // the tag itself is known.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":"square"})", "unknown variant `square`, expected one of `unit`, `circle`"},
      {R"({"payload":1})", "missing field `type`"},
      {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"type":"circle"})", "missing field `payload`"},
      {R"({"type":"circle","payload":"r"})", R"(invalid type: string "r", expected f64)"},
      {R"({"type":"unit","other":1})", "unknown field `other`, expected one of `type`, `payload`"},
      {R"([1])", "invalid type: sequence, expected adjacently tagged enum Shape"},
  };
  for (const auto& [input, text] : cases)
    EXPECT_EQ(error_text_of([&] { decode_shape_adjacent(Json::parse(input)); }), text) << input;
  EXPECT_EQ(error_text_of([] { read_tag(Json::parse(R"({"cmd":"x"})"), "cmd", {}, "enum E"); }),
            "unknown variant `x`, there are no variants");
  const std::string_view one[] = {"only"};
  EXPECT_EQ(error_text_of([&] { read_tag(Json::parse(R"({"cmd":"x"})"), "cmd", one, "enum E"); }),
            "unknown variant `x`, expected `only`");
}

// Callers that answer unknown names differently read the name from the error, never its text.
TEST(DecodeVariants, AnUnknownNameTravelsWithTheError) {
  // Returns the unknown name in backquotes when the error carries one, otherwise `none:` and the
  // message, so the two outcomes cannot be confused.
  const auto name_of = [](const Json& value) -> std::string {
    try {
      decode_shape_adjacent(value);
    } catch (const DecodeError& e) {
      return e.unknown_variant() ? "`" + *e.unknown_variant() + "`" : "none: " + std::string(e.what());
    }
    return "<decoded>";
  };
  // A name containing a backquote could not be cut out of the message reliably. The empty name on
  // the next line must still count as present.
  EXPECT_EQ(name_of(Json{{"type", "a`b"}}), "`a`b`");
  EXPECT_EQ(name_of(Json{{"type", ""}}), "``");
  // The payload imitates the message for an unknown variant, so code that searched the text would
  // be misled, while unknown_variant() stays empty.
  EXPECT_EQ(name_of(Json{{"type", "circle"}, {"payload", "unknown variant `x`"}}),
            R"(none: invalid type: string "unknown variant `x`", expected f64)");
  EXPECT_EQ(name_of(Json{{"payload", 1}}), "none: missing field `type`");
}

TEST(DecodeVariants, InternallyTaggedSeesItsFields) {
  const Variant<std::string> variants[] = {{"readFile", [](const Json* obj) {
                                              // Here the function gets the whole object, tag
                                              // included. The reader must therefore be told that
                                              // `cmd` is the tag, or deny_unknown({"path"}) would
                                              // refuse it.
                                              ObjectReader r(*obj, "struct ReadFile", "cmd");
                                              r.deny_unknown({"path"});
                                              return r.required<std::string>("path");
                                            }}};
  EXPECT_EQ(decode_internally_tagged<std::string>(Json::parse(R"({"cmd":"readFile","path":"/a"})"), "cmd",
                                                  variants, "internally tagged enum Fs"),
            "/a");
  EXPECT_EQ(error_text_of([&] {
              decode_internally_tagged<std::string>(Json::parse(R"({"cmd":"readFile"})"), "cmd", variants, "e");
            }),
            "missing field `path`");
}

TEST(DecodeVariants, UntaggedTriesInOrder) {
  auto decode_icon = [](const Json& v) {
    // The decoders are tried in the order given and the first one that succeeds decides: "a.png"
    // fails as a byte list and is then taken as a path. For 5 both fail, and one general message
    // replaces their own errors.
    return decode_untagged<std::string>(
        v, "IconDto",
        {[](const Json& j) { return "rgba:" + std::to_string(as<std::vector<std::uint8_t>>(j).size()); },
         [](const Json& j) { return "path:" + as<std::string>(j); }});
  };
  EXPECT_EQ(decode_icon(Json::parse("[1,2]")), "rgba:2");
  EXPECT_EQ(decode_icon(Json("a.png")), "path:a.png");
  EXPECT_EQ(error_text_of([&] { decode_icon(Json(5)); }), "data did not match any variant of untagged enum IconDto");
}

}  // namespace
}  // namespace wenk::decode
