#include "src/main/host_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include "common/os_error.h"
#include "common/text_decode.h"
#include "src/main/probe_log.h"

namespace wenk {
namespace {

constexpr std::string_view kRefusedPath = "path must be relative and must not contain `..`";
constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

CommandOutcome success(std::string text) { return {true, std::move(text)}; }
CommandOutcome failure(std::string text) { return {false, std::move(text)}; }
CommandOutcome os_failure() { return failure(os_error_text(errno)); }

bool has_parent_component(std::string_view path) {
  for (;;) {
    const std::size_t separator = path.find_first_of("/\\");
    if (path.substr(0, separator) == "..") return true;
    if (separator == std::string_view::npos) return false;
    path.remove_prefix(separator + 1);
  }
}

// Paths that could leave the data folder, or that name something else than what they say.
std::optional<std::string_view> refusal(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return kNulInPath;
  const bool rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
  if (rooted || has_parent_component(path)) return kRefusedPath;
  return std::nullopt;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the outcome (a delayed write error can surface here).
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// A name for a temporary file that no other save of this process uses at the same time.
std::string temporary_name(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  return folder + "/.wenk-save-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

// Writes into a temporary file of the target's folder, flushes it to disk and renames it over
// the target; on failure the temporary file goes and the target is untouched.
std::optional<std::string> write_atomically(const std::string& target, std::string_view content) {
  const std::string folder = target.substr(0, target.rfind('/'));
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 8; ++attempt) {
    temporary = temporary_name(folder);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return os_error_text(errno);
  }
  if (fd < 0) return os_error_text(EEXIST);
  FileDescriptor file(fd);
  if (!write_all(file.get(), content) || ::fsync(file.get()) != 0 || !file.close() ||
      ::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return os_error_text(error);
  }
  // Makes the rename itself durable; the content is safe either way.
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
  return std::nullopt;
}

void deliver(const bridge::Answer& answer, const CommandOutcome& outcome) {
  if (outcome.ok) {
    answer.ok(outcome.text);
  } else {
    answer.fail(outcome.text);
  }
}

using bridge::Args;
using bridge::CallContext;
using bridge::Command;

Command immediate(std::function<CommandOutcome(const Args&)> run) {
  return {[run = std::move(run)](const CallContext&, const Args& args, bridge::Answer answer) {
    deliver(answer, run(args));
  }};
}

Command get_code(Runtime& runtime, HttpClient& http) {
  return {[&runtime, &http](const CallContext&, const Args& args, bridge::Answer answer) {
    std::string url = args.get<std::string>("url");
    http.get(url, [&runtime, answer, url](HttpResult result) {
      // Decoding a large body belongs on a worker, not on the network thread.
      runtime.spawn([&runtime, answer, url, result = std::move(result)] {
        CommandOutcome outcome = code_outcome(result);
        log_failed_probe(url, outcome);
        runtime.post_main([answer, outcome = std::move(outcome)] { deliver(answer, outcome); });
      });
    });
  }};
}

Command get_code_probe(Runtime& runtime, HttpClient& http, bool answer_as_success) {
  return {[&runtime, &http, answer_as_success](const CallContext&, const Args& args, bridge::Answer answer) {
    http.get_head(args.get<std::string>("url"), [&runtime, answer, answer_as_success](HttpResult result) {
      runtime.post_main([answer, outcome = CommandOutcome{answer_as_success, probe_outcome(result)}] {
        deliver(answer, outcome);
      });
    });
  }};
}

}  // namespace

std::filesystem::path executable_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

std::string greeting(std::string_view name) {
  return "Hello, " + std::string(name) + "! You've been greeted from Oskal111!";
}

std::string greeting1(std::string_view name) {
  return "Hello, " + std::string(name) + "! You've been greeted1 from Oskal222!";
}

CommandOutcome read_data_file(const HostCommandPaths& paths, std::string_view path) {
  if (auto refused = refusal(path)) return failure(std::string(*refused));
  const std::string file_name = paths.read_dir.string() + "/" + std::string(path);
  FileDescriptor file(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return os_failure();
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_failure();
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(content)) return failure("stream did not contain valid UTF-8");
  return success(std::move(content));
}

CommandOutcome save_data_file(const HostCommandPaths& paths, std::string_view path, std::string_view content) {
  std::filesystem::path exe_dir;
  try {
    exe_dir = paths.exe_dir();
  } catch (const std::system_error& e) {
    return failure(os_error_text(e.code().value()));
  }
  const std::string folder = exe_dir.string() + "/data";
  std::error_code ignored;  // a folder that cannot be made shows up as the write's failure
  std::filesystem::create_directories(folder, ignored);
  if (auto refused = refusal(path)) return failure(std::string(*refused));
  const std::string target = folder + "/" + std::string(path);
  if (auto error = write_atomically(target, content)) return failure(std::move(*error));
  return success(utf8_lossy(target));
}

CommandOutcome code_outcome(const HttpResult& result) {
  if (const auto* error = std::get_if<HttpError>(&result)) return failure(error->text());
  const auto& response = std::get<HttpResponse>(result);
  return success(decode_body_text(response.body, response.header("content-type")));
}

std::string probe_outcome(const HttpResult& result) {
  return std::holds_alternative<HttpResponse>(result) ? "err1" : "err2";
}

bridge::CommandTable host_commands(Runtime& runtime, HttpClient& http, HostCommandPaths paths) {
  bridge::CommandTable table;
  table["greet"] = immediate([](const Args& args) { return success(greeting(args.get<std::string>("name"))); });
  table["greet1"] = immediate([](const Args& args) { return success(greeting1(args.get<std::string>("name"))); });
  table["read_file"] = immediate([paths](const Args& args) {
    return read_data_file(paths, args.get<std::string>("path"));
  });
  table["save_file"] = immediate([paths](const Args& args) {
    const std::string path = args.get<std::string>("path");
    return save_data_file(paths, path, args.get<std::string>("cont"));
  });
  table["get_code"] = get_code(runtime, http);
  table["get_code1"] = get_code_probe(runtime, http, false);
  table["get_code2"] = get_code_probe(runtime, http, true);
  return table;
}

}  // namespace wenk
