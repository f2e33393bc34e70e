// The program's own page-callable commands: greet and greet1 (on the user-interface thread),
// read_file and save_file (on a worker), get_code, get_code1 and get_code2 (the request runs on
// the HTTP client's thread; get_code's body is decoded on a worker, the probes' outcome is
// answered on the user-interface thread).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/router.h"
#include "common/net/http_client.h"
#include "common/result.h"
#include "common/executor.h"

namespace wenk {

// The folder of the running executable (from /proc/self/exe); throws std::system_error.
std::filesystem::path executable_dir();

// Where the file commands work.
struct HostCommandPaths {
  // read_file reads read_dir + "/" + path; a relative folder is taken against the working
  // directory at the time of the call.
  std::filesystem::path read_dir = "data";
  // save_file writes exe_dir() + "/data/" + path; may throw std::system_error.
  std::function<std::filesystem::path()> exe_dir = executable_dir;
};

// A command's answer: its success or its failure value, both texts here.
using CommandOutcome = Result<std::string>;

std::string greeting(std::string_view name);   // greet
std::string greeting1(std::string_view name);  // greet1

// read_file: the file's text, which must be UTF-8 (kept byte for byte, byte-order mark included).
CommandOutcome read_data_file(const HostCommandPaths& paths, std::string_view path);

// save_file: replaces the file's whole content atomically (a temporary file in the same folder
// renamed over it), so no half-written file is ever left; answers the file's full path. The
// data folder is created when missing, sub-folders named in `path` are not.
CommandOutcome save_data_file(const HostCommandPaths& paths, std::string_view path, std::string_view content);

// get_code: the body as text (charset of the Content-Type, byte-order mark), or the error text.
CommandOutcome code_outcome(const HttpResult& result);

// get_code1 / get_code2: "err1" when a response arrived, "err2" when the request failed.
std::string probe_outcome(const HttpResult& result);

// Where the fetch commands' responses arrive.
struct HostCommandExecutors {
  Executor& ui;    // the user-interface thread's queue: the probes answer there
  Executor& work;  // a worker pool: get_code decodes its body there
};

// The command table to register with the router. `run`, its executors and `http` must outlive
// every call (destroy the HTTP client before the executors: its shutdown still answers there).
bridge::CommandTable host_commands(const HostCommandExecutors& run, HttpClient& http, HostCommandPaths paths = {});

}  // namespace wenk
