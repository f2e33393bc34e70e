// The embedded table: its entries, the placeholder substitution, the script hash list and
// brotli decoding.
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/text/text_decode.h"
#include "settings/settings.h"
#include "web/asset_table.h"
#include "web/brotli_decode.h"

namespace wenk::web {
namespace {

// The web folder, found lexically from the test data folder (which need not exist).
const std::filesystem::path kWebDir =
    (std::filesystem::path(WENK_TEST_DATA_DIR) / "../../../src").lexically_normal();

// Binary mode keeps line endings and code-page bytes unchanged, which the byte-for-byte
// comparisons below depend on. A file that cannot be opened gives an empty string instead of an
// error, so a caller should check for that before comparing.
std::string read_source(const std::string& relative) {
  std::ifstream in(kWebDir / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small SHA-256, independent of the generator's, to check the stored hash list.
std::array<std::uint8_t, 32> sha256(std::string_view data) {
  static constexpr std::uint32_t k[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Padding brings the message to a multiple of 64 bytes: one 0x80 byte, zeros up to 56 modulo 64,
  // then the length in 8 bytes. "abc" takes 3 + 1 + 52 + 8 = 64 bytes, a single block. A 56-byte
  // input already has 57 bytes after the marker, so it pads to 120 and fills two blocks.
  std::string msg(data);
  const std::uint64_t bits = static_cast<std::uint64_t>(data.size()) * 8;
  msg += '\x80';
  while (msg.size() % 64 != 56) msg += '\0';
  // The bit length goes in with its highest byte first. For "abc" it is 24, so seven zero bytes
  // are followed by 0x18.
  for (int i = 7; i >= 0; --i) msg += static_cast<char>(bits >> (i * 8));
  // The count n must stay between 1 and 31, because shifting a 32-bit value by 32 is undefined.
  // The calls below use 2 to 25.
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  for (std::size_t off = 0; off < msg.size(); off += 64) {
    std::uint32_t w[64];
    // The first 16 words are the block read big-endian. The cast to uint8_t comes before widening,
    // since a signed char such as 0x80 would otherwise spread its sign bit over the higher bytes.
    for (int i = 0; i < 16; ++i)
      w[i] = std::uint32_t(std::uint8_t(msg[off + 4 * i])) << 24 |
             std::uint32_t(std::uint8_t(msg[off + 4 * i + 1])) << 16 |
             std::uint32_t(std::uint8_t(msg[off + 4 * i + 2])) << 8 | std::uint8_t(msg[off + 4 * i + 3]);
    // Each further word is built from those 16, 15, 7 and 2 places before it, so the loop has to
    // run upwards.
    for (int i = 16; i < 64; ++i) {
      const auto s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const auto s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
      const auto t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      const auto t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order of these assignments matters: each variable takes its neighbour's value before
      // that neighbour is overwritten. e needs the old d, and a is set last, after b has taken its
      // old value.
      hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    // The block's result is added to the running state, modulo 2^32, and the next block starts
    // from that sum.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
  }
  std::array<std::uint8_t, 32> out{};
  // Words are written out highest byte first: bytes 0 to 3 take h[0] shifted by 24, 16, 8 and 0,
  // and byte 4 starts h[1].
  for (int i = 0; i < 32; ++i) out[i] = std::uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

// Turns each group of three bytes into four characters. The 32 bytes make ten full groups and a
// last one of two bytes, so the result has 44 characters and ends in a single "=".
std::string base64(const std::array<std::uint8_t, 32>& bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // In the last group i is 30: byte 31 exists, but index 32 would lie past the array, so zero
    // stands in for it and the fourth character becomes "=".
    const std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::string brotli_compress(const std::string& data) {
  // size has two roles: it gives the encoder the room available, then receives the number of bytes
  // written. The buffer therefore has to be cut to it afterwards, or unused zero bytes would
  // follow the stream and count as trailing data.
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(WebAssetTable, HoldsExactlyTheEightWebFiles) {
  std::vector<std::string> keys;
  for (auto key : asset_keys()) keys.emplace_back(key);
  // Sorting makes the comparison independent of the table's own order. A space sorts before a dot,
  // which puts "/index copy.html" ahead of "/index.html".
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/javascript.svg", "/assets/quelm.svg",
                                             "/index copy.html", "/index.html", "/index.html.bak",
                                             "/main.js", "/main.js.bak", "/styles.css"}));
  for (const auto& key : keys) {
    const auto bytes = asset_lookup(key);
    ASSERT_TRUE(bytes.has_value()) << key;
    EXPECT_FALSE(bytes->empty()) << key;
  }
  // Keys match exactly: a different case, a missing leading slash, an added trailing slash or an
  // empty key finds nothing.
  EXPECT_FALSE(asset_lookup("/Index.html").has_value());
  EXPECT_FALSE(asset_lookup("index.html").has_value());
  EXPECT_FALSE(asset_lookup("/index.html/").has_value());
  EXPECT_FALSE(asset_lookup("").has_value());
}

TEST(WebAssetTable, KeepsFilesWithoutPlaceholdersByteExact) {
  for (const char* key : {"/main.js", "/main.js.bak", "/styles.css", "/assets/quelm.svg"}) {
    const std::string source = read_source(std::string(key).substr(1));
    // Without this check, a source file that could not be read would look like an empty one, and
    // the failure below would point at the table instead of the path.
    ASSERT_FALSE(source.empty()) << key;
    EXPECT_TRUE(asset_lookup(key) == source) << key;
  }
  // The older script keeps its legacy code-page comments.
  EXPECT_FALSE(is_valid_utf8(*asset_lookup("/main.js.bak")));
  for (const char* key : {"/index.html", "/index copy.html", "/index.html.bak", "/main.js",
                          "/styles.css", "/assets/javascript.svg", "/assets/quelm.svg"})
    EXPECT_TRUE(is_valid_utf8(*asset_lookup(key))) << key;
}

TEST(WebAssetTable, FillsInTheServerHostsOfThisBuild) {
  const std::string page = *asset_lookup("/index.html");
  const auto& hosts = server_hosts();
  // Each host is looked for together with its scheme and the text after it, so a host put in the
  // wrong place is noticed too: the first two belong to http addresses, the third to an https one.
  EXPECT_NE(page.find("http://" + hosts.host[0] + "/"), std::string::npos);
  EXPECT_NE(page.find("http://" + hosts.host[1] + "/ai/"), std::string::npos);
  EXPECT_NE(page.find("https://" + hosts.host[2] + "/"), std::string::npos);
  for (const char* key : {"/index.html", "/index copy.html"})
    EXPECT_EQ(asset_lookup(key)->find("@WENK_"), std::string::npos) << key;
}

TEST(WebAssetTable, HashesEachScriptFileOnly) {
  // The published digest of "abc" first proves the two helpers above, which then serve as the
  // reference for the stored hash.
  EXPECT_EQ(base64(sha256("abc")), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
  const auto hashes = script_hashes();
  ASSERT_EQ(hashes.size(), 1u);  // "/main.js"; "/main.js.bak" is not a .js file
  EXPECT_EQ(hashes[0].kind, CspHashKind::Script);
  // The length is 8 for the opening quote and "sha256-", 44 for the base64 digest and 1 for the
  // closing quote.
  EXPECT_EQ(hashes[0].source.size(), 53u);
  EXPECT_EQ(hashes[0].source, "'sha256-" + base64(sha256(read_source("main.js"))) + "'");

  const auto page = page_hashes("/index.html");
  ASSERT_EQ(page.size(), 1u);
  EXPECT_EQ(page[0].source, hashes[0].source);
}

TEST(WebBrotli, DecodesWholeStreamsAndRefusesDamagedOnes) {
  const std::string big(1 << 20, 'z');  // expands far beyond its compressed size
  // The explicit length keeps the NUL and what follows it: 4 + 3 + 2 + 1 + 4 = 14 bytes. Without
  // it the string would end before "tail".
  const std::string text("Wenk\xE8\xBD\xBD\r\n\0tail", 14);
  // The empty original matters as well: its packed form must decode to an empty string, which is a
  // different result from the refusal given for empty input below.
  for (const std::string& original : {big, text, std::string()}) {
    const auto packed = brotli_compress(original);
    EXPECT_EQ(brotli_decompress(packed), original);
    EXPECT_FALSE(brotli_decompress(packed + "x").has_value()) << "trailing bytes";
    // A one-byte stream cut by one byte would be empty input, which has its own check after the
    // loop.
    if (packed.size() > 1) {
      EXPECT_FALSE(brotli_decompress(packed.substr(0, packed.size() - 1)).has_value()) << "truncated";
    }
  }
  EXPECT_FALSE(brotli_decompress("").has_value());
  EXPECT_FALSE(brotli_decompress("not a brotli stream at all").has_value());
}

}  // namespace
}  // namespace wenk::web
