/*
 * Guesses a content type from the bytes alone. The two markup tests run first and skip leading
 * whitespace; after them a table of signatures is compared at fixed offsets, and the first match
 * decides. The order of the table is therefore part of the logic: a general signature placed
 * before a more specific one would hide it.
 */
#include "web/content_sniff.h"

#include <array>

#include "common/text/ascii.h"
#include "common/text/trim.h"

namespace wenk::web {
namespace {

using namespace std::string_view_literals;

// A byte pattern at a fixed offset. A mask byte 0x00 matches anything ("????" in formats such
// as RIFF); an empty mask means every byte must match.
struct Signature {
  // Counted from the first byte of the content, with no whitespace skipped.
  std::size_t offset;
  std::string_view pattern;
  // When not empty it must be as long as the pattern, because matches() indexes both with the same
  // position.
  std::string_view mask;
  std::string_view type;
};

// For 12-byte patterns: four bytes of container name, four ignored, four naming the form inside.
// The sv suffix keeps the zero bytes, at which a plain literal would appear to end. WebP needs a
// longer mask of its own, as its pattern has 14 bytes.
constexpr std::string_view kRiffMask = "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF"sv;
// Ignores the first four bytes and compares "ftyp" with the four-character brand after it. Brands
// not listed with this mask fall through to the bare "ftyp" entry at offset 4 and count as
// video/mp4, so a new brand has to go above that entry.
constexpr std::string_view kFtypMask = "\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv;

// Checked in order; the first match wins, so the more specific forms of a container come first.
constexpr std::array kSignatures{
    // Byte-order marks of text.
    Signature{0, "\xFE\xFF"sv, {}, "text/plain"},
    Signature{0, "\xFF\xFE"sv, {}, "text/plain"},
    Signature{0, "\xEF\xBB\xBF"sv, {}, "text/plain"},
    // Images.
    Signature{0, "\x89PNG\r\n\x1A\n"sv, {}, "image/png"},
    Signature{0, "\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    Signature{0, "GIF87a"sv, {}, "image/gif"},
    Signature{0, "GIF89a"sv, {}, "image/gif"},
    Signature{0, "RIFF\0\0\0\0WEBPVP"sv, "\xFF\xFF\xFF\xFF\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF"sv,
              "image/webp"},
    Signature{0, "BM"sv, {}, "image/bmp"},
    Signature{0, "\0\0\x01\0"sv, {}, "image/x-icon"},
    Signature{0, "\0\0\x02\0"sv, {}, "image/x-icon"},
    Signature{0, "II*\0"sv, {}, "image/tiff"},
    Signature{0, "MM\0*"sv, {}, "image/tiff"},
    Signature{0, "8BPS"sv, {}, "image/vnd.adobe.photoshop"},
    Signature{0, "\0\0\0\0ftypavif"sv, kFtypMask, "image/avif"},
    Signature{0, "\0\0\0\0ftypheic"sv, kFtypMask, "image/heic"},
    // Audio.
    Signature{0, "ID3"sv, {}, "audio/mpeg"},
    Signature{0, "\xFF\xFB"sv, {}, "audio/mpeg"},
    Signature{0, "\xFF\xF3"sv, {}, "audio/mpeg"},
    Signature{0, "\xFF\xF2"sv, {}, "audio/mpeg"},
    Signature{0, "OggS\0"sv, {}, "audio/ogg"},
    Signature{0, "fLaC"sv, {}, "audio/flac"},
    Signature{0, "RIFF\0\0\0\0WAVE"sv, kRiffMask, "audio/wav"},
    Signature{0, "FORM\0\0\0\0AIFF"sv, kRiffMask, "audio/aiff"},
    Signature{0, "MThd\0\0\0\x06"sv, {}, "audio/midi"},
    Signature{0, "#!AMR"sv, {}, "audio/amr"},
    Signature{0, "\0\0\0\0ftypM4A "sv, kFtypMask, "audio/mp4"},
    // Video.
    Signature{0, "\0\0\0\0ftypqt  "sv, kFtypMask, "video/quicktime"},
    Signature{4, "ftyp"sv, {}, "video/mp4"},
    Signature{0, "\x1A\x45\xDF\xA3"sv, {}, "video/webm"},
    Signature{0, "RIFF\0\0\0\0AVI "sv, kRiffMask, "video/x-msvideo"},
    Signature{0, "FLV\x01"sv, {}, "video/x-flv"},
    Signature{0, "\0\0\x01\xBA"sv, {}, "video/mpeg"},
    Signature{0, "\0\0\x01\xB3"sv, {}, "video/mpeg"},
    // Fonts.
    Signature{0, "wOFF"sv, {}, "font/woff"},
    Signature{0, "wOF2"sv, {}, "font/woff2"},
    Signature{0, "\0\x01\0\0\0"sv, {}, "font/ttf"},
    Signature{0, "OTTO"sv, {}, "font/otf"},
    Signature{0, "ttcf"sv, {}, "font/collection"},
    // Documents stored as zip archives name themselves in a first "mimetype" member.
    Signature{30, "mimetypeapplication/epub+zip"sv, {}, "application/epub+zip"},
    Signature{30, "mimetypeapplication/vnd.oasis.opendocument.text"sv, {},
              "application/vnd.oasis.opendocument.text"},
    Signature{30, "mimetypeapplication/vnd.oasis.opendocument.spreadsheet"sv, {},
              "application/vnd.oasis.opendocument.spreadsheet"},
    Signature{30, "mimetypeapplication/vnd.oasis.opendocument.presentation"sv, {},
              "application/vnd.oasis.opendocument.presentation"},
    // Archives and compressed streams.
    Signature{0, "PK\x03\x04"sv, {}, "application/zip"},
    Signature{0, "PK\x05\x06"sv, {}, "application/zip"},
    Signature{0, "Rar!\x1A\x07"sv, {}, "application/vnd.rar"},
    Signature{0, "7z\xBC\xAF\x27\x1C"sv, {}, "application/x-7z-compressed"},
    Signature{0, "\x1F\x8B\x08"sv, {}, "application/gzip"},
    Signature{0, "BZh"sv, {}, "application/x-bzip2"},
    Signature{0, "\xFD" "7zXZ\0"sv, {}, "application/x-xz"},
    Signature{0, "\x28\xB5\x2F\xFD"sv, {}, "application/zstd"},
    Signature{257, "ustar"sv, {}, "application/x-tar"},
    Signature{0, "MSCF"sv, {}, "application/vnd.ms-cab-compressed"},
    // Documents.
    Signature{0, "%PDF-"sv, {}, "application/pdf"},
    Signature{0, "%!PS-Adobe-"sv, {}, "application/postscript"},
    Signature{0, "{\\rtf"sv, {}, "application/rtf"},
    Signature{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, {}, "application/x-ole-storage"},
    Signature{0, "SQLite format 3\0"sv, {}, "application/vnd.sqlite3"},
    // Executables.
    Signature{0, "\x7F" "ELF"sv, {}, "application/x-executable"},
    Signature{0, "MZ"sv, {}, "application/vnd.microsoft.portable-executable"},
    Signature{0, "\xCF\xFA\xED\xFE"sv, {}, "application/x-mach-binary"},
    Signature{0, "\xCE\xFA\xED\xFE"sv, {}, "application/x-mach-binary"},
    Signature{0, "\xFE\xED\xFA\xCF"sv, {}, "application/x-mach-binary"},
    Signature{0, "\xFE\xED\xFA\xCE"sv, {}, "application/x-mach-binary"},
    Signature{0, "\0asm"sv, {}, "application/wasm"},
    Signature{0, "dex\n"sv, {}, "application/vnd.android.dex"},
    // Scripts.
    Signature{0, "#!"sv, {}, "text/x-shellscript"},
};

// Tags that open an HTML document; each must be followed by ">" or a space.
constexpr std::array kHtmlOpenings{
    "<!DOCTYPE HTML"sv, "<HTML"sv, "<HEAD"sv, "<SCRIPT"sv, "<IFRAME"sv, "<H1"sv,
    "<DIV"sv,           "<FONT"sv, "<TABLE"sv, "<A"sv,     "<STYLE"sv,  "<TITLE"sv,
    "<B"sv,             "<BODY"sv, "<BR"sv,   "<P"sv,     "<!--"sv,
};

bool matches(std::string_view bytes, const Signature& sig) {
  // Content too short for the pattern is no match, and this also keeps the substr below in range.
  // The "ustar" entry, for example, needs at least 257 + 5 = 262 bytes.
  if (bytes.size() < sig.offset + sig.pattern.size()) return false;
  const auto at = bytes.substr(sig.offset, sig.pattern.size());
  for (std::size_t i = 0; i < at.size(); ++i) {
    const auto mask = sig.mask.empty() ? 0xFF : static_cast<unsigned char>(sig.mask[i]);
    // Both sides are masked, so what the pattern holds at an ignored position does not matter. In
    // "RIFF", four size bytes, "WAVE", the size bytes become 0 on both sides and compare equal.
    if ((static_cast<unsigned char>(at[i]) & mask) != (static_cast<unsigned char>(sig.pattern[i]) & mask))
      return false;
  }
  return true;
}

bool looks_like_html(std::string_view bytes) {
  const auto text = trim_ascii_whitespace_start(bytes);
  for (auto opening : kHtmlOpenings) {
    // A text that ends right after the opening does not count, and the size test makes the index
    // below valid.
    if (!ascii_istarts_with(text, opening) || text.size() <= opening.size()) continue;
    const char after = text[opening.size()];
    // The next character tells short tags from longer ones: for "<BODY>" the opening "<B" is
    // followed by "O" and fails, and the loop goes on to "<BODY", which is followed by ">". A tag
    // name followed by a line break is not recognised.
    if (after == '>' || after == ' ') return true;
  }
  return false;
}

}  // namespace

// The returned view points at a string literal, so it stays valid after `bytes` is gone.
std::optional<std::string_view> sniff_content_type(std::string_view bytes) {
  if (looks_like_html(bytes)) return "text/html";
  // A document that opens with an XML declaration is reported as XML even if an <html> element
  // follows, since the HTML test looks only at the very start.
  if (trim_ascii_whitespace_start(bytes).starts_with("<?xml")) return "text/xml";
  // A byte-order mark is not ASCII whitespace, so marked HTML or XML passes both tests above and
  // ends here as "text/plain". choose_content_type treats that answer as undecided and turns to
  // the file name.
  for (const auto& sig : kSignatures)
    if (matches(bytes, sig)) return sig.type;
  return std::nullopt;
}

}  // namespace wenk::web
