// Replays inputs through a fuzz target without the fuzzing engine, so that any compiler builds
// the targets and the test suite runs their seed corpora:
//
//   <target> FILE_OR_FOLDER...
//
// A folder stands for its regular files (sorted, not recursive). Each input is copied into a
// heap block of exactly its size, as the engine does, so that a sanitizer sees reads past its
// end. A broken property aborts as under the engine; the name of the input is printed before it
// runs, so the last name in the output is the culprit. A path that cannot be read, or no input
// at all, is an error: a missing corpus must not pass as a clean run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

bool collect(const fs::path& path, std::vector<fs::path>& inputs) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(path, error)) {
      if (entry.is_regular_file(error)) found.push_back(entry.path());
    }
    if (error) {
      std::fprintf(stderr, "cannot list %s: %s\n", path.c_str(), error.message().c_str());
      return false;
    }
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
  }
  if (fs::is_regular_file(path, error)) {
    inputs.push_back(path);
    return true;
  }
  std::fprintf(stderr, "no file or folder: %s\n", path.c_str());
  return false;
}

bool replay(const fs::path& path) {
  std::error_code error;
  const auto size = static_cast<std::size_t>(fs::file_size(path, error));
  // One byte more for an empty input, so the pointer is never null, as the engine passes it.
  const auto block = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(size, 1));
  std::ifstream in(path, std::ios::binary);
  if (error || !in.read(reinterpret_cast<char*>(block.get()), static_cast<std::streamsize>(size))) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  std::printf("%s (%zu bytes)\n", path.c_str(), size);
  std::fflush(stdout);
  LLVMFuzzerTestOneInput(block.get(), size);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> inputs;
  bool ok = true;
  for (int i = 1; i < argc; ++i) ok = collect(argv[i], inputs) && ok;
  if (inputs.empty()) {
    std::fprintf(stderr, "no input to replay\n");
    return 1;
  }
  for (const auto& path : inputs) ok = replay(path) && ok;
  std::printf("replayed %zu inputs\n", inputs.size());
  return ok ? 0 : 1;
}
