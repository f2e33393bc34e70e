// Build-time tool: reads the 128 x 128, 32-bit uncompressed image of wenk_tray_128.ico and
// writes it as a C++ source holding the 65,536 RGBA bytes, top row first.
// Usage: wenk_ico_rgba <in.ico> <out.cpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kSize = 128;

std::uint32_t read_u32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}
std::uint16_t read_u16(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

int fail(const std::string& text) {
  std::fprintf(stderr, "wenk_ico_rgba: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: wenk_ico_rgba <in.ico> <out.cpp>");
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<unsigned char> ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (ico.size() < 6 + 16 || read_u16(ico, 2) != 1 || read_u16(ico, 4) < 1) return fail("not an icon file");
  const std::uint32_t offset = read_u32(ico, 6 + 12);
  const std::size_t pixels = std::size_t{kSize} * kSize * 4;
  if (ico.size() < offset + 40 + pixels) return fail("icon image is truncated");
  const bool bitmap_ok = read_u32(ico, offset) == 40 && read_u32(ico, offset + 4) == kSize &&
                         read_u32(ico, offset + 8) == 2 * kSize && read_u16(ico, offset + 14) == 32 &&
                         read_u32(ico, offset + 16) == 0;
  if (!bitmap_ok) return fail("expected one 128x128 uncompressed 32-bit image");

  std::string out =
      "// Generated from host/icons/wenk_tray_128.ico by wenk_ico_rgba; do not edit.\n"
      "#include \"icons/icon_rgba.h\"\n\nnamespace wenk::icons {\nnamespace {\n"
      "const std::uint8_t kRgba[kIconBytes] = {\n";
  const std::size_t base = offset + 40;
  for (std::uint32_t row = 0; row < kSize; ++row) {
    const std::size_t src_row = base + std::size_t{kSize - 1 - row} * kSize * 4;  // stored bottom-up
    for (std::uint32_t x = 0; x < kSize; ++x) {
      const std::size_t p = src_row + std::size_t{x} * 4;  // B G R A
      out += std::to_string(ico[p + 2]) + "," + std::to_string(ico[p + 1]) + "," + std::to_string(ico[p]) + "," +
             std::to_string(ico[p + 3]) + ",";
    }
    out += "\n";
  }
  out += "};\n}  // namespace\n\nstd::span<const std::uint8_t, kIconBytes> icon_rgba() { return kRgba; }\n\n"
         "}  // namespace wenk::icons\n";
  std::ofstream(argv[2], std::ios::binary) << out;
  return 0;
}
