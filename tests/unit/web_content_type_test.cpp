// Content-type choice: signature sniffing, then the extension table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/content_sniff.h"
#include "web/content_type.h"

namespace wenk::web {
namespace {

using namespace std::string_literals;

// The bytes are held as a std::string because many signatures contain NULs. A literal keeps them
// only with the s suffix; without it, the string ends at the first NUL.
struct SniffCase {
  std::string bytes;
  std::string name;
  std::string type;
};

// The rows fix an order of precedence. A name ending in ".svg" is decided by its extension,
// whatever the content. Otherwise a recognised signature wins over the extension, except that a
// result of text/plain, as for a byte order mark, gives way to it. Content that is not recognised
// goes by extension too.
TEST(WebContentType, SniffedTypeWinsUnlessSvgOrPlainText) {
  // The 257 zero bytes put "ustar" at the offset where a tar header carries its magic. The literal
  // is split so that the digits are not read as part of the octal escape before them.
  const std::string tar = std::string(257, '\0') + "ustar\0" "00";
  // Several literals below are split after a hex escape for a similar reason: in "\x18" "ftyp" the
  // letter f is itself a hex digit and would be drawn into the escape.
  const std::vector<SniffCase> cases = {
      // HTML openings: leading white space skipped, any case, ">" or " " after the tag.
      {"<!DOCTYPE html>\n<html>", "main.js", "text/html"},
      {" \t\r\n\x0C<HtMl lang=en>", "a.css", "text/html"},
      {"<p>hello", "a.txt", "text/html"},
      {"<!-- comment -->", "a.js", "text/html"},
      {"<br>", "x.json", "text/html"},
      {"<html", "a.css", "text/css"},       // nothing after the tag
      {"<htmlx>", "a.css", "text/css"},     // not a terminator
      {"<html\n>", "a.css", "text/css"},    // only ">" and space terminate
      {"<svg xmlns=\"x\">", "pic.bin", "application/octet-stream"},
      {"\xEF\xBB\xBF<html>", "a.js", "text/javascript"},  // BOM: text/plain → extension
      {"<?xml version=\"1.0\"?>", "a.json", "text/xml"},
      {"<?xml version=\"1.0\"?><svg/>", "a.svg", "image/svg+xml"},
      {"<!DOCTYPE html>", "page.svg", "image/svg+xml"},  // .svg never sniffs
      {"#!/bin/sh\necho", "run.txt", "text/x-shellscript"},
      // Binary signatures.
      {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR", "a.txt", "image/png"},
      {"\xFF\xD8\xFF\xE0", "a.html", "image/jpeg"},
      {"GIF89a", "x", "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "s, "x", "image/webp"},
      {"RIFF\x24\0\0\0WAVEfmt "s, "x", "audio/wav"},
      {"RIFF\x24\0\0\0AVI LIST"s, "x", "video/x-msvideo"},
      {"\0\0\0\x18" "ftypisom"s, "x.css", "video/mp4"},
      {"\0\0\0\x1C" "ftypavif"s, "x", "image/avif"},
      {"ID3\x04", "x", "audio/mpeg"},
      {"OggS\0\x02"s, "x", "audio/ogg"},
      {"\x1A\x45\xDF\xA3", "x", "video/webm"},
      {"wOF2\0\x01"s, "x", "font/woff2"},
      {"PK\x03\x04\x14\0"s, "x.js", "application/zip"},
      {"\x1F\x8B\x08\0"s, "x", "application/gzip"},
      {tar, "x", "application/x-tar"},
      {"%PDF-1.7", "doc.html", "application/pdf"},
      {"\x7F" "ELF\x02\x01", "x", "application/x-executable"},
      {"MZ\x90\0"s, "x", "application/vnd.microsoft.portable-executable"},
      {"\0asm\x01\0\0\0"s, "x", "application/wasm"},
      // Unrecognised bytes go by extension.
      {"// only comments\n", "main.js", "text/javascript"},
      {"const x = 1;", "main.js.bak", "text/html"},
      {"body {}", "styles.css", "text/css"},
      {"x", "a.JS", "text/html"},  // extensions are case-sensitive
      {"x", "README", "text/html"},
      {"x", "dir.d/file", "text/html"},
      {"", "a.css", "text/css"},
      {"", "", "text/html"},
      {"RIFF", "a.txt", "text/plain"},  // too short for any RIFF form
      {"\0\0\x01", "a.mp4", "video/mp4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_content_type(c.bytes, c.name), c.type) << c.name << " / " << c.bytes.size();
}

// The last rows show the fallback: "bak", "htm" and "png" have no type of their own and get
// text/html, as any unknown extension here does.
TEST(WebContentType, ExtensionTable) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},         {"less", "text/css"},
      {"sass", "text/css"},        {"styl", "text/css"},
      {"csv", "text/csv"},         {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"json", "application/json"}, {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},        {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},  {"svg", "image/svg+xml"},
      {"txt", "text/plain"},       {"bak", "text/html"},
      {"htm", "text/html"},        {"png", "text/html"},
  };
  for (const auto& [ext, type] : table) {
    EXPECT_EQ(content_type_by_extension("file." + ext), type) << ext;
    // The folder name has a dot too, so the extension has to be taken from the last dot:
    // "a.b/c.js" must give "js", not "b/c.js".
    EXPECT_EQ(content_type_by_extension("a.b/c." + ext), type) << ext;
  }
  // Because a name without a dot is looked up whole, "js" finds a type, while "README" in the
  // cases above finds none and falls back to text/html. A name ending in a dot has an empty
  // extension and falls back as well.
  EXPECT_EQ(content_type_by_extension("js"), "text/javascript");  // no dot: the whole name
  EXPECT_EQ(content_type_by_extension("file."), "text/html");
}

TEST(WebContentType, SnifferRecognisesNothingInOrdinaryText) {
  // "<a" has nothing after the tag and "<ahref>" goes on with a letter, so neither counts as HTML.
  // Only the form with a space, checked below, has a terminator. The last text is made of bytes
  // outside ASCII, which must not be taken for a signature.
  for (std::string text : {"", "hello", "// comment", "{\"a\":1}", "<", "<a", "<ahref>",
                           "body { color: red }", "\xD6\xD0\xCE\xC4"})
    EXPECT_FALSE(sniff_content_type(text).has_value()) << text;
  EXPECT_EQ(sniff_content_type("<a href=x>"), "text/html");
  // A byte order mark is recognised as text/plain, the one sniffed type that choose_content_type
  // sets aside for the extension.
  EXPECT_EQ(sniff_content_type("\xFE\xFFx"), "text/plain");
}

}  // namespace
}  // namespace wenk::web
