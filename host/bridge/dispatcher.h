// Receives every channel message of every window: parses it, decides whether the page may use
// the bridge, and routes it to the page-load hooks, a module, a plugin or an app command.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/access.h"
#include "bridge/message.h"
#include "bridge/router.h"
#include "common/byte_budget.h"
#include "common/executor.h"
#include "common/net/url.h"
#include "settings/settings.h"

namespace wenk::bridge {

struct DispatcherOptions {
  std::string app_base_url = "quelm://localhost";  // pages of this origin are local
  std::vector<AccessEntry> access;                 // entries admitting remote pages
  // Runs a function on the user-interface thread later (the platform's post_main). Without
  // it every message is parsed where it arrives.
  std::function<void(std::function<void()>)> post_main;
};

// Messages longer than this are parsed on a worker (taking their length from the budget of
// bytes in flight while they wait and are handled); shorter ones where they arrive.
inline constexpr std::size_t kParseHereMax = std::size_t{64} << 10;

// Called for the two reserved mouse strings; the platform decides whether the window reacts.
using MouseHook = std::function<void(WindowId window, bool left_down)>;

inline constexpr std::string_view kMouseMove = "__WEBVIEW_MOUSE_MOVE__";
inline constexpr std::string_view kLeftMouseDown = "__WEBVIEW_LEFT_MOUSE_DOWN__";

class Dispatcher {
 public:
  // `router` and `workers` must outlive the dispatcher. Commands and module tasks that run on a
  // worker go to `workers` (the pool of quick calls); when its queue is full they fail with its text.
  Dispatcher(const Router& router, Executor& workers, std::shared_ptr<ScriptSink> sink, DispatcherOptions options);

  void set_mouse_hook(MouseHook hook) { mouse_hook_ = std::move(hook); }

  // Handles one channel message on the user-interface thread. Never throws. Returns whether
  // the message gets an answer (through call.reply where there is one). A window's messages
  // are handled in the order they arrive: a long one is parsed on a worker meanwhile, and the
  // window's later messages wait for it (returning true; one that turns out to get no answer
  // has its reply settled empty through the sink's no_answer).
  bool on_message(const CallContext& call, std::string text) noexcept;

 private:
  // A message's text read into a message, or what to tell the page instead.
  struct Parsed {
    std::optional<Message> message;
    std::string error;             // "JSON error: …" when there is no message
    std::optional<CallIds> ids;    // of an unreadable message, where they can be read
  };
  static Parsed parse(std::string_view text) noexcept;
  // A message of a window waiting for those before it.
  struct Waiting {
    CallContext call;
    std::optional<Parsed> parsed;  // set once read (on a worker for long texts)
    BudgetHold hold;               // the text's bytes while it is in flight
  };
  bool handle(const CallContext& call, Parsed parsed, BudgetHold hold);
  void parse_elsewhere(const std::shared_ptr<Waiting>& waiting, std::string text);
  void drain(WindowId window);

  // What the dispatcher concludes from a page's label and URL. A page sends its messages from
  // one URL, so the last verdict is kept instead of parsing the URL again for every message.
  struct PageVerdict {
    std::string label;
    std::string url;
    std::optional<Url> page;
    bool local = false;
    AccessLookup access;  // for pages that are not local
  };
  const PageVerdict& verdict_for(const CallContext& call);
  bool dispatch(const CallContext& call, Message& message, BudgetHold hold);
  void route(const CallContext& call, Message& message, bool local, const AccessLookup& access,
             const std::optional<Url>& page, const Answer& answer) const;
  bool is_local(const std::optional<Url>& page) const;
  void run_page_load_hooks(const CallContext& call, const Json& payload) const;
  void run_module(const CallContext& call, Message& message, const Answer& answer) const;
  void run_plugin(const CallContext& call, Message& message, const Answer& answer) const;
  void run_app_command(const CallContext& call, Message& message, const Answer& answer) const;
  // Runs a command row where it says, taking the message's payload along to a worker.
  void run_row(const Command& command, const CallContext& call, std::string name, Message& message,
               const Answer& answer) const;

  const Router& router_;
  Executor& workers_;
  std::shared_ptr<ScriptSink> sink_;
  DispatcherOptions options_;
  std::optional<Url> base_;
  MouseHook mouse_hook_;
  std::optional<PageVerdict> last_verdict_;
  // Per window, the messages waiting behind one that is being parsed elsewhere (UI thread only).
  std::map<WindowId, std::deque<std::shared_ptr<Waiting>>> waiting_;
  // Work posted back to the user-interface thread finds the dispatcher through this.
  std::shared_ptr<Dispatcher*> self_ = std::make_shared<Dispatcher*>(this);
};

// "plugin:a|b|c" -> {"a", "b"}: every "plugin:" removed, split at "|", missing command empty.
struct PluginTarget {
  std::string plugin;
  std::string command;
};
PluginTarget plugin_target(std::string_view cmd);

}  // namespace wenk::bridge
