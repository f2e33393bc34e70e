/*
 * Decompresses one in-memory brotli stream, offering the decoder all its input at once and growing
 * a single output string until the decoder reports the end.
 */
#include "web/brotli_decode.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace wenk::web {

std::optional<std::string> brotli_decompress(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  // Start at the compressed size and double as needed.
  std::string out(std::max<std::size_t>(stream.size(), 64), '\0');
  std::size_t produced = 0;
  auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t avail_in = stream.size();
  for (;;) {
    // Rebuilt from the offset each round, because resize may move the buffer. The input pointer
    // and count carry over, so decoding resumes where it stopped.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + produced;
    std::size_t avail_out = out.size() - produced;
    const auto result = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out,
                                                      &next_out, nullptr);
    produced = out.size() - avail_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (avail_in != 0) return std::nullopt;  // trailing garbage
        out.resize(produced);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The size starts at 64 or more, so doubling makes room: a 10-byte stream gets 64, then
        // 128, then 256 bytes.
        out.resize(out.size() * 2);
        break;
      default:  // error, or input ended inside the stream
        return std::nullopt;
    }
  }
}

}  // namespace wenk::web
