#include "src/main/host_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <system_error>
#include <utility>

#include "common/fs/bounded_read.h"
#include "common/exception_text.h"
#include "common/fs/file_replace.h"
#include "common/fs/safe_open.h"
#include "common/fs/os_error.h"
#include "common/fs/parent_component.h"
#include "common/text/ascii.h"
#include "common/text/text_decode.h"
#include "common/net/url.h"
#include "src/main/probe_log.h"

namespace wenk {
namespace {

constexpr std::string_view kRefusedPath = "path must be relative and must not contain `..`";
constexpr std::string_view kNulInPath = "file name contained an unexpected NUL byte";

// "C:" at the start: a drive prefix where pages come from. Here it would be a file name, but
// such a path means a place outside the data folder to the page that sends it.
bool has_drive_prefix(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && ascii_is_alpha(path[0]);
}

// Paths that could leave the data folder, or that name something else than what they say.
std::optional<std::string_view> refusal(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return kNulInPath;
  const bool rooted = !path.empty() && (path.front() == '/' || path.front() == '\\');
  if (rooted || has_drive_prefix(path) || has_parent_component(path, kEitherSlash)) return kRefusedPath;
  return std::nullopt;
}

// The target's folder is opened beneath the data folder, so no link leads the save elsewhere;
// a link named as the target itself is replaced.
Status save_beneath(int data, std::string_view path, std::string_view content) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string_view::npos ? "." : std::string(path.substr(0, slash + 1));
  auto opened = open_path(data, folder, O_PATH | O_DIRECTORY, Resolve::Beneath);
  if (!opened) return fail(opened.error());
  return replace_file(InFolder{std::move(*opened), std::string(path.substr(slash + 1))}, content);
}

// Answers reach the page through the bridge's script sink, from whichever thread the work ends on.
void deliver(const bridge::Answer& answer, const CommandOutcome& outcome) {
  if (outcome) {
    answer.ok(*outcome);
  } else {
    answer.fail(outcome.error().text);
  }
}

using bridge::Args;
using bridge::CallContext;
using bridge::Command;
using bridge::RunsOn;

Command answering(RunsOn runs_on, std::function<CommandOutcome(const Args&)> run) {
  return {runs_on, [run = std::move(run)](const CallContext&, const Args& args, bridge::Answer answer) {
            deliver(answer, run(args));
          }};
}

// Fetches have connection slots of their own, apart from pages' HTTP module requests; the app's
// own pages (the loader) have theirs apart from remote pages', so no page can stall the loader.
SlotOwner fetch_slots(const CallContext& call) {
  const auto page = parse_url(call.url);
  const bool remote = page && (page->scheme == "http" || page->scheme == "https");
  return SlotOwner{remote ? SlotPool::fetches : SlotPool::app_fetches, call.window};
}

// The request goes to the HTTP client's thread at once; its response comes back on a worker,
// which decodes the body and answers. The body's bytes stay held against the budget until the
// answer made of it is handed on.
Command get_code(const HostCommandExecutors& run, HttpClient& http) {
  return {RunsOn::ui_thread, [run, &http](const CallContext& call, const Args& args, bridge::Answer answer) {
            std::string url = args.get<std::string>("url");
            http.get(
                url, run.work,
                [answer, url](HttpResult result) {
                  BudgetHold hold;
                  if (result) hold = std::move(result->hold);
                  const CommandOutcome outcome = [&]() -> CommandOutcome {
                    try {
                      return code_outcome(result);
                    } catch (...) {
                      // The page waits on this call: it gets the failure instead of nothing.
                      std::cerr << "get_code: " << current_exception_text() << std::endl;
                      return fail(current_exception_text());
                    }
                  }();
                  log_failed_probe(url, outcome);
                  deliver(answer, outcome);
                },
                fetch_slots(call));
          }};
}

// Either outcome of the probe is a text; get_code2 answers it as a success. Nothing is left to
// work out once the head has come, so the outcome comes back to the user-interface thread,
// which answers it at once.
Command get_code_probe(const HostCommandExecutors& run, HttpClient& http, bool answer_as_success) {
  return {RunsOn::ui_thread,
          [run, &http, answer_as_success](const CallContext& call, const Args& args, bridge::Answer answer) {
            http.get_head(
                args.get<std::string>("url"), run.ui,
                [answer, answer_as_success](HttpResult result) {
                  if (answer_as_success) {
                    answer.ok(probe_outcome(result));
                  } else {
                    answer.fail(probe_outcome(result));
                  }
                },
                fetch_slots(call));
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
  if (auto refused = refusal(path)) return fail(std::string(*refused));
  const Fd folder(::open(paths.read_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return os_failure();
  // An empty path names the data folder itself, which then fails as a folder does.
  auto content = read_regular_file(path.empty() ? "." : std::string(path), Resolve::Beneath, folder.get());
  if (!content) return fail(content.error());
  if (!is_valid_utf8(*content)) return fail("stream did not contain valid UTF-8");
  return std::move(*content);
}

CommandOutcome save_data_file(const HostCommandPaths& paths, std::string_view path, std::string_view content) {
  std::filesystem::path exe_dir;
  try {
    exe_dir = paths.exe_dir();
  } catch (const std::system_error& e) {
    return fail(os_error_text(e.code().value()));
  }
  const std::string folder = exe_dir.string() + "/data";
  std::error_code ignored;  // a folder that cannot be made shows up as the write's failure
  std::filesystem::create_directories(folder, ignored);
  if (auto refused = refusal(path)) return fail(std::string(*refused));
  const Fd data(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!data) return os_failure();
  if (auto written = save_beneath(data.get(), path, content); !written) return fail(written.error());
  return utf8_lossy(folder + "/" + std::string(path));
}

CommandOutcome code_outcome(const HttpResult& result) {
  if (!result) return fail(result.error().text());
  return decode_body_text(result->body, result->header("content-type"));
}

std::string probe_outcome(const HttpResult& result) { return result ? "err1" : "err2"; }

bridge::CommandTable host_commands(const HostCommandExecutors& run, HttpClient& http, HostCommandPaths paths) {
  bridge::CommandTable table;
  table["greet"] = answering(RunsOn::ui_thread, [](const Args& args) -> CommandOutcome {
    return greeting(args.get<std::string>("name"));
  });
  table["greet1"] = answering(RunsOn::ui_thread, [](const Args& args) -> CommandOutcome {
    return greeting1(args.get<std::string>("name"));
  });
  table["read_file"] = answering(RunsOn::worker, [paths](const Args& args) {
    return read_data_file(paths, args.get<std::string>("path"));
  });
  table["save_file"] = answering(RunsOn::worker, [paths](const Args& args) {
    const std::string path = args.get<std::string>("path");
    return save_data_file(paths, path, args.get<std::string>("cont"));
  });
  table["get_code"] = get_code(run, http);
  table["get_code1"] = get_code_probe(run, http, false);
  table["get_code2"] = get_code_probe(run, http, true);
  return table;
}

}  // namespace wenk
