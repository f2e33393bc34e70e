// One host as the bridge sees it, without a window system: in-memory windows, the real module
// decoders and tasks (Window, Event), the positioner plugin, and the program's own commands
// with their argument shapes (their file and network work is left out). Built fresh for every
// input so that runs do not depend on each other.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer_reader.h"
#include "bridge/dispatcher.h"
#include "bridge/event_hub.h"
#include "common/url.h"
#include "fuzz_check.h"
#include "modules/event/event_module.h"
#include "modules/positioner/positioner.h"
#include "modules/window/window_module.h"
#include "settings/settings.h"
#include "support/fake_platform.h"

namespace wenk::fuzz {

// Worker tasks run at once; user-interface work waits in the platform's queue until drained.
class InlineRuntime : public Runtime {
 public:
  explicit InlineRuntime(testing::FakePlatform& platform) : platform_(platform) {}
  void spawn(std::function<void()> fn) override { fn(); }
  void post_main(std::function<void()> fn) override { platform_.post_main(std::move(fn)); }

 private:
  testing::FakePlatform& platform_;
};

class BridgeWorld {
 public:
  // Three windows: an embedded page, an admitted remote page and a page no entry admits.
  enum Caller { kLocal = 0, kAdmitted = 1, kStranger = 2 };

  BridgeWorld() {
    add("main", "quelm://localhost/index.html");
    add("quelm", "https://" + server_hosts().host[0] + "/app/");
    add("other", "https://stranger.example/");

    modules::event::register_event_module(router_, hub_, platform_);
    modules::window::register_window_module(
        router_, {platform_, hub_, [this](const WindowConfig& config, const bridge::CallContext&) {
                    platform::WindowOptions options;
                    options.config = config;
                    std::string error;
                    if (!platform_.create_window(options, hub_.window_events(config.label), &error)) return std::optional(error);
                    return std::optional<std::string>();
                  }});
    modules::positioner::register_positioner(router_, platform_);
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
    dispatcher_->on_message(context(caller), text);
    platform_.drain();
    // A real window's outer size follows its inner size; the plugin places by outer size.
    for (auto* window : platform_.windows()) {
      auto* fake = static_cast<testing::FakeWindow*>(window);
      fake->outer = fake->inner;
    }
    return {sink_->scripts.begin() + static_cast<std::ptrdiff_t>(before), sink_->scripts.end()};
  }

  bridge::Router& router() { return router_; }
  testing::FakePlatform& platform() { return platform_; }

 private:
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

  testing::FakePlatform platform_;
  bridge::EventHub hub_{platform_};
  bridge::Router router_;
  InlineRuntime runtime_{platform_};
  std::shared_ptr<testing::RecordingSink> sink_ = std::make_shared<testing::RecordingSink>();
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::vector<Known> windows_;
};

}  // namespace wenk::fuzz
