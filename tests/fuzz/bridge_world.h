// One host as the bridge sees it, without a window system: in-memory windows, every module
// with its real decoder and tasks, the positioner plugin, and the program's own commands with
// their argument shapes (their file and network work is left out). Built fresh for every
// input so that runs do not depend on each other.
//
// Nothing reaches outside the process: dialogs, notifications, the clipboard and hotkeys are
// the in-memory fakes; files are read and written only in a scratch folder of the process (the
// file-system scope and every base directory lie there, emptied for every input); the HTTP scope admits no URL, so no
// request is sent; the shell scope has no command, so no program starts, and `open` only
// records; ending or restarting the program only records.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "answer_reader.h"
#include "bridge/dispatcher.h"
#include "bridge/event_hub.h"
#include "common/fs/fs_scope.h"
#include "common/net/http_client.h"
#include "common/net/url.h"
#include "fuzz_check.h"
#include "modules/app/app_module.h"
#include "modules/clipboard/clipboard_module.h"
#include "modules/dialog/dialog_module.h"
#include "modules/event/event_module.h"
#include "modules/fs/fs_module.h"
#include "modules/global_shortcut/shortcut_module.h"
#include "modules/http/http_module.h"
#include "modules/notification/notification_module.h"
#include "modules/os/os_module.h"
#include "modules/path/path_module.h"
#include "modules/positioner/positioner.h"
#include "modules/process/process_module.h"
#include "modules/shell/shell_module.h"
#include "modules/window/window_module.h"
#include "settings/settings.h"
#include "support/fake_platform.h"

namespace wenk::fuzz {

// The scratch folder of the process: made once, put back into its first state for every
// world (the base folders that exist, empty, and nothing else), removed at exit. Making and
// removing folders for every input would cost more than the input itself.
class ScratchFolder {
 public:
  static constexpr const char* kMade[] = {"home", "data", "document", "temp"};

  static ScratchFolder& fresh() {
    static ScratchFolder folder;
    folder.reset();
    return folder;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wenk-fuzz-world-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) violated("the scratch folder can be made", pattern);
    path_ = std::filesystem::canonical(pattern);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);  // links inside are removed, never followed
  }

  static bool made(const std::filesystem::path& name) {
    return std::any_of(std::begin(kMade), std::end(kMade), [&](const char* m) { return name == m; });
  }

  // Removes what the last input left; reads the folders only, unless there is something to remove.
  void reset() {
    std::vector<std::filesystem::path> extra;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      if (made(entry.path().filename()) && entry.symlink_status().type() == std::filesystem::file_type::directory) {
        for (const auto& inner : std::filesystem::directory_iterator(entry.path())) extra.push_back(inner.path());
      } else {
        extra.push_back(entry.path());
      }
    }
    for (const auto& path : extra) std::filesystem::remove_all(path);
    for (const char* name : kMade) std::filesystem::create_directory(path_ / name);
  }

  std::filesystem::path path_;
};

// The one HTTP client of the process (it runs a thread); with an empty HTTP scope it never sends.
inline HttpClient& idle_http_client() {
  static HttpClient* client = new HttpClient();  // never destroyed: its thread may outlive the last input
  return *client;
}

class BridgeWorld {
 public:
  // Three windows: an embedded page, an admitted remote page and a page no entry admits.
  enum Caller { kLocal = 0, kAdmitted = 1, kStranger = 2 };

  BridgeWorld() {
    add("main", "quelm://localhost/index.html");
    add("quelm", "https://" + server_hosts().host[0] + "/app/");
    add("other", "https://stranger.example/");

    modules::event::register_event_module(router_, hub_);
    modules::window::register_window_module(
        router_, {platform_, hub_, [this](const WindowConfig& config, const bridge::CallContext&) {
                    platform::WindowOptions options;
                    options.window.label = config.label;
                    auto created = platform_.create_window(options, hub_.window_events(config.label));
                    if (!created) return Status(fail(created.error()));
                    return Status();
                  }});
    modules::positioner::register_positioner(router_, platform_);
    register_system_modules();
    router_.set_commands(command_shapes());

    bridge::DispatcherOptions options;
    options.app_base_url = "quelm://localhost";
    options.access = settings().security.dangerousRemoteDomainIpcAccess;
    dispatcher_ = std::make_unique<bridge::Dispatcher>(router_, runtime_, sink_, std::move(options));
    dispatcher_->set_mouse_hook([this](bridge::WindowId id, bool left_down) {
      if (auto* window = platform_.window_by_id(id)) window->edge_mouse(left_down);
    });
  }

  bridge::CallContext context(Caller caller) const {
    const auto& [id, label, url] = windows_.at(caller);
    return {id, label, url};
  }

  // Delivers one channel message and runs the user-interface work it queued. Returns the
  // scripts handed back to the calling page (answers and console errors), in order.
  std::vector<std::string> post(Caller caller, std::string_view text) {
    const std::size_t before = sink_->scripts.size();
    dispatcher_->on_message(context(caller), std::string(text));
    settle();
    // The program ends after an exit and takes no further exit: the next message meets a new
    // instance's Process module.
    if (std::exchange(ended_, false)) register_process_module();
    // A real window's outer size follows its inner size; the plugin places by outer size.
    for (auto* window : platform_.windows()) {
      auto* fake = static_cast<testing::FakeWindow*>(window);
      fake->outer = fake->inner;
    }
    return {sink_->scripts.begin() + static_cast<std::ptrdiff_t>(before), sink_->scripts.end()};
  }

  // Runs queued user-interface work, answering every dialog it opens (as a user would: in
  // turn cancelled, one file picked, two picked, a name that is not UTF-8), until none is left.
  void settle() {
    auto& dialogs = platform_.dialog_boxes;
    for (;;) {
      platform_.drain();
      if (dialogs.files.empty() && dialogs.messages.empty()) return;
      auto files = std::move(dialogs.files);
      auto messages = std::move(dialogs.messages);
      dialogs.files.clear();
      dialogs.messages.clear();
      for (auto& dialog : files) dialog.done(next_pick());
      for (auto& box : messages) box.done(++answers_ % 2 == 0);
    }
  }

  // How many times a page asked to end the program (such calls get no answer).
  std::size_t exits() const { return exits_; }

  bridge::Router& router() { return router_; }
  testing::FakePlatform& platform() { return platform_; }

 private:
  std::optional<std::vector<std::string>> next_pick() {
    const std::string folder = scratch_.path().string();
    switch (++answers_ % 4) {
      case 0: return std::nullopt;
      case 1: return std::vector<std::string>{folder + "/picked.txt"};
      case 2: return std::vector<std::string>{folder + "/a", folder + "/b"};
      default: return std::vector<std::string>{folder + "/\xff"};
    }
  }

  // Base directories inside the scratch folder; those of ScratchFolder::kMade exist.
  KnownFolders scratch_folders() const {
    const auto& root = scratch_.path();
    KnownFolders f;
    f.audio = root / "audio", f.cache = root / "cache", f.config = root / "config", f.data = root / "data";
    f.desktop = root / "desktop", f.document = root / "document", f.download = root / "download";
    f.home = root / "home", f.picture = root / "picture", f.public_share = root / "public";
    f.template_ = root / "template", f.video = root / "video", f.resource = root / "resource", f.temp = root / "temp";
    return f;
  }

  void register_process_module() {
    modules::process::register_process_module(router_, {[this](int) {
                                                          ++exits_;
                                                          ended_ = true;
                                                        },
                                                        []() -> Status { return fail("relaunch is not available here"); }});
  }

  void register_system_modules() {
    constexpr const char* kIdentifier = "org.wenkplus.fuzz";
    const KnownFolders folders = scratch_folders();
    scopes_.fs.allow_directory(scratch_.path(), true);
    // File work runs where it is handed over, as every worker command of this world does.
    modules::fs::register_fs_module(router_, scopes_.fs, {folders, kIdentifier},
                                    [](std::function<void()> task) -> Status {
                                      task();
                                      return {};
                                    });
    modules::path::register_path_module(router_, {folders, kIdentifier});
    modules::app::register_app_module(router_, {"WenkPlus", "0.0.0"});
    modules::os::register_os_module(router_);
    register_process_module();
    modules::dialog::register_dialog_module(router_, {platform_, scopes_, "WenkPlus"});
    modules::notification::register_notification_module(router_, platform_, kIdentifier);
    modules::clipboard::register_clipboard_module(router_, platform_);
    modules::global_shortcut::register_global_shortcut_module(router_, {platform_, sink_});
    modules::http::register_http_module(
        router_, {idle_http_client(), runtime_, {}, [](const std::string&) { return false; },
                  [](const std::string&) -> Result<std::string> { return fail("no file is read here"); }});
    auto shell_scope = modules::shell::ShellScope::create(
        {}, {}, settings().scopes.shellOpenPattern, [] { return Result<std::string>(std::string("/opt/wenk-fuzz")); });
    check(shell_scope.has_value(), "the shell scope of the settings compiles");
    modules::shell::register_shell_module(
        router_, {sink_, std::make_shared<const modules::shell::ShellScope>(std::move(*shell_scope)), children_,
                  [this](const std::string& path, const std::optional<std::string>&) -> Status {
                    opened_.push_back(path);
                    return {};
                  }});
  }

  struct Known {
    bridge::WindowId id;
    std::string label;
    std::string url;
  };

  void add(const std::string& label, const std::string& url) {
    auto& window = platform_.add_window(label);
    window.url = url;
    windows_.push_back({window.id(), label, url});
  }

  // The program's own commands as the router sees them: the same names and argument types.
  static bridge::CommandTable command_shapes() {
    bridge::CommandTable table;
    auto greet = [](const bridge::CallContext&, const bridge::Args& args, bridge::Answer answer) {
      answer.ok("Hello, " + args.get<std::string>("name") + "!");
    };
    table["greet"].run = greet;
    table["greet1"].run = greet;
    table["read_file"].run = [](const bridge::CallContext&, const bridge::Args& args, bridge::Answer answer) {
      answer.ok(args.get<std::string>("path"));
    };
    table["save_file"].run = [](const bridge::CallContext&, const bridge::Args& args, bridge::Answer answer) {
      const auto path = args.get<std::string>("path");
      answer.ok(path + ":" + std::to_string(args.get<std::string>("content").size()));
    };
    auto fetch = [](const bridge::CallContext&, const bridge::Args& args, bridge::Answer answer) {
      const auto url = parse_url(args.get<std::string>("url"));
      if (!url) return answer.fail("relative URL without a base");
      answer.ok(url->text);
    };
    table["get_code"].run = fetch;
    table["get_code1"].run = fetch;
    table["get_code2"].run = fetch;
    // Every argument type commands may take.
    table["typed_args"].run = [](const bridge::CallContext&, const bridge::Args& args, bridge::Answer answer) {
      Json out = Json::array();
      out.push_back(args.get<bool>("b"));
      out.push_back(args.get<double>("f"));
      out.push_back(args.get<std::int64_t>("i"));
      out.push_back(args.get<std::uint64_t>("u"));
      out.push_back(args.get<std::uint16_t>("u16"));
      out.push_back(args.get<std::uint32_t>("u32"));
      out.push_back(args.get<Json>("j"));
      answer.ok(out);
    };
    return table;
  }

  // Declared first: the modules registered below hold references to these.
  ScratchFolder& scratch_ = ScratchFolder::fresh();
  FileScopes scopes_;
  ChildWatcher watcher_;
  std::shared_ptr<modules::shell::Children> children_ = std::make_shared<modules::shell::Children>(watcher_);
  std::size_t exits_ = 0;
  bool ended_ = false;
  std::size_t answers_ = 0;
  std::vector<std::string> opened_;
  testing::FakePlatform platform_;
  bridge::EventHub hub_{platform_, std::make_shared<testing::WindowEvalSink>(platform_)};
  bridge::Router router_;
  // Worker tasks run at once.
  testing_support::InlineRuntime runtime_;
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::vector<Known> windows_;
};

}  // namespace wenk::fuzz
