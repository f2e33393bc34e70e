/*
 * Decodes a page's window command and runs it against a Window, both driven by one table. Each row
 * of entries() joins a command name, the Kind of payload it takes and the function that runs it.
 * variants() turns the rows into decoders, so decode_manager_command yields a ManagerCommand whose
 * payload type follows from the row's Kind. run_manager_command then finds the row again by name
 * and calls its function, which reads the payload back as that same type. A new command therefore
 * needs just a new row, plus a Kind if its payload has a new shape.
 */
#include "modules/window/manager_command.h"

#include <functional>
#include <vector>

#include "bridge/window_json.h"
#include "common/text/json_decode.h"
#include "platform/cursor_names.h"
#include "platform/icon_check.h"

namespace wenk::modules::window {
namespace {

using Json = nlohmann::json;
using platform::Platform;
using platform::Window;
using bridge::theme_name;
using bridge::to_json;

// Selects how decode_payload reads the payload and so which alternative ManagerPayload holds. Text
// and Cursor both end up as std::string, but a Cursor is first looked up by name.
enum class Kind { None, Bool, Text, Cursor, Size, OptionalSize, Position, OptionalAttention, Icon };

using Run = std::function<Result<Json>(Window&, Platform&, const ManagerPayload&)>;

struct Entry {
  std::string_view name;
  Kind kind;
  Run run;
};

// std::get throws std::bad_variant_access when the payload holds another type, so a row's Kind and
// the type its function asks for must agree. The compiler does not check this.
template <class T>
const T& arg(const ManagerPayload& payload) {
  return std::get<T>(payload);
}

// Small adaptors so the table below reads as one line per command.
Run get(std::function<Json(const Window&)> fn) {
  return [fn](Window& w, Platform&, const ManagerPayload&) { return fn(w); };
}
// For commands with no result of their own: the page is answered with null once the call returns.
Run act(std::function<void(Window&)> fn) {
  return [fn](Window& w, Platform&, const ManagerPayload&) {
    fn(w);
    return Json(nullptr);
  };
}
// Takes a pointer to the Window setter, so a row with this adaptor must use Kind::Bool.
Run set_flag(void (Window::*setter)(bool)) {
  return [setter](Window& w, Platform&, const ManagerPayload& p) {
    (w.*setter)(arg<bool>(p));
    return Json(nullptr);
  };
}
// A row with this adaptor must use Kind::OptionalSize. An empty size is passed on to the setter as
// nullopt; any other is converted with the scale factor the window has at the time of the call.
Run set_limit(void (Window::*setter)(std::optional<platform::PhysicalSize>)) {
  return [setter](Window& w, Platform&, const ManagerPayload& p) {
    const auto& size = arg<std::optional<Size>>(p);
    (w.*setter)(size ? std::optional(to_physical(*size, w.scale_factor())) : std::nullopt);
    return Json(nullptr);
  };
}

// Positions are the one geometry a window system may refuse to give or take.
Run get_position(Result<platform::PhysicalPosition> (Window::*getter)() const) {
  // The return type is spelled out because the two returns have different types, a failure and a
  // Json, and the lambda could not deduce one from them.
  return [getter](Window& w, Platform&, const ManagerPayload&) -> Result<Json> {
    auto position = (w.*getter)();
    if (!position) return fail(position.error());
    return to_json(*position);
  };
}
// Suits setters that may be refused: success is answered with null, and a refusal reaches the page
// as the error.
Result<Json> null_or_failure(const Status& status) {
  if (!status) return fail(status.error());
  return Json(nullptr);
}

void toggle_maximize(Window& w) {
  if (w.is_maximized()) {
    w.unmaximize();
  } else {
    w.maximize();
  }
}

Result<Json> set_icon(Window& w, Platform&, const ManagerPayload& p) {
  const auto& icon = arg<IconPixels>(p);
  // The pixels are checked before the window sees them, so an icon that fails the check leaves the
  // window's icon untouched.
  if (auto whole = platform::check_icon(icon); !whole) return fail(whole.error());
  if (auto set = w.set_icon(icon); !set) return fail(set.error());
  return Json(nullptr);
}

Json monitors(Window&, Platform& platform, const ManagerPayload&) {
  // Starts as an explicit array because a default Json is null: with no monitors the page still
  // gets an empty list.
  Json all = Json::array();
  for (const auto& monitor : platform.available_monitors()) all.push_back(to_json(monitor));
  return all;
}

// In the order of the command enumeration. Linux notes: content protection has no effect
// (the backend makes it a no-op); skipTaskbar only hints the window manager.
const std::vector<Entry>& entries() {
  // Built on the first call and kept until the program ends. The decoders in variants() hold
  // references to these rows, so the table must stay constant and must not be rebuilt.
  static const std::vector<Entry> table{
      {"scaleFactor", Kind::None, get([](const Window& w) { return Json(w.scale_factor()); })},
      {"innerPosition", Kind::None, get_position(&Window::inner_position)},
      {"outerPosition", Kind::None, get_position(&Window::outer_position)},
      {"innerSize", Kind::None, get([](const Window& w) { return to_json(w.inner_size()); })},
      {"outerSize", Kind::None, get([](const Window& w) { return to_json(w.outer_size()); })},
      {"isFullscreen", Kind::None, get([](const Window& w) { return Json(w.is_fullscreen()); })},
      {"isMinimized", Kind::None, get([](const Window& w) { return Json(w.is_minimized()); })},
      {"isMaximized", Kind::None, get([](const Window& w) { return Json(w.is_maximized()); })},
      {"isFocused", Kind::None, get([](const Window& w) { return Json(w.is_focused()); })},
      {"isDecorated", Kind::None, get([](const Window& w) { return Json(w.is_decorated()); })},
      {"isResizable", Kind::None, get([](const Window& w) { return Json(w.is_resizable()); })},
      {"isMaximizable", Kind::None, get([](const Window& w) { return Json(w.is_maximizable()); })},
      {"isMinimizable", Kind::None, get([](const Window& w) { return Json(w.is_minimizable()); })},
      {"isClosable", Kind::None, get([](const Window& w) { return Json(w.is_closable()); })},
      {"isVisible", Kind::None, get([](const Window& w) { return Json(w.is_visible()); })},
      {"title", Kind::None, get([](const Window& w) { return Json(w.title()); })},
      {"currentMonitor", Kind::None, get([](const Window& w) { return to_json(w.current_monitor()); })},
      {"primaryMonitor", Kind::None,
       [](Window&, Platform& platform, const ManagerPayload&) { return to_json(platform.primary_monitor()); }},
      {"availableMonitors", Kind::None, monitors},
      {"theme", Kind::None, get([](const Window& w) { return Json(theme_name(w.theme())); })},
      {"center", Kind::None, [](Window& w, Platform&, const ManagerPayload&) { return null_or_failure(w.center()); }},
      {"requestUserAttention", Kind::OptionalAttention,
       [](Window& w, Platform&, const ManagerPayload& p) {
         // The optional is handed over as it is, so a null payload reaches the window as an empty
         // request.
         w.request_user_attention(arg<std::optional<platform::UserAttention>>(p));
         return Json(nullptr);
       }},
      {"setResizable", Kind::Bool, set_flag(&Window::set_resizable)},
      {"setMaximizable", Kind::Bool, set_flag(&Window::set_maximizable)},
      {"setMinimizable", Kind::Bool, set_flag(&Window::set_minimizable)},
      {"setClosable", Kind::Bool, set_flag(&Window::set_closable)},
      {"setTitle", Kind::Text,
       [](Window& w, Platform&, const ManagerPayload& p) {
         w.set_title(arg<std::string>(p));
         return Json(nullptr);
       }},
      {"maximize", Kind::None, act([](Window& w) { w.maximize(); })},
      {"unmaximize", Kind::None, act([](Window& w) { w.unmaximize(); })},
      {"toggleMaximize", Kind::None, act(toggle_maximize)},
      {"minimize", Kind::None, act([](Window& w) { w.minimize(); })},
      {"unminimize", Kind::None, act([](Window& w) { w.unminimize(); })},
      {"show", Kind::None, act([](Window& w) { w.show(); })},
      {"hide", Kind::None, act([](Window& w) { w.hide(); })},
      {"close", Kind::None, act([](Window& w) { w.close(); })},
      {"setDecorations", Kind::Bool, set_flag(&Window::set_decorations)},
      {"setAlwaysOnTop", Kind::Bool, set_flag(&Window::set_always_on_top)},
      {"setContentProtected", Kind::Bool, set_flag(&Window::set_content_protected)},
      {"setSize", Kind::Size,
       [](Window& w, Platform&, const ManagerPayload& p) {
         w.set_inner_size(to_physical(arg<Size>(p), w.scale_factor()));
         return Json(nullptr);
       }},
      {"setMinSize", Kind::OptionalSize, set_limit(&Window::set_min_size)},
      {"setMaxSize", Kind::OptionalSize, set_limit(&Window::set_max_size)},
      {"setPosition", Kind::Position,
       [](Window& w, Platform&, const ManagerPayload& p) {
         // Unlike setCursorPosition below, this call returns a status, so a window system that
         // refuses the move makes the command fail.
         return null_or_failure(w.set_outer_position(to_physical(arg<Position>(p), w.scale_factor())));
       }},
      {"setFullscreen", Kind::Bool, set_flag(&Window::set_fullscreen)},
      {"setFocus", Kind::None, act([](Window& w) { w.set_focus(); })},
      {"setIcon", Kind::Icon, set_icon},
      {"setSkipTaskbar", Kind::Bool, set_flag(&Window::set_skip_taskbar)},
      {"setCursorGrab", Kind::Bool, set_flag(&Window::set_cursor_grab)},
      {"setCursorVisible", Kind::Bool, set_flag(&Window::set_cursor_visible)},
      {"setCursorIcon", Kind::Cursor,
       [](Window& w, Platform&, const ManagerPayload& p) {
         // The string is the name that decode_payload took from the cursor lookup, not the raw
         // text the page sent.
         w.set_cursor_icon(arg<std::string>(p));
         return Json(nullptr);
       }},
      {"setCursorPosition", Kind::Position,
       [](Window& w, Platform&, const ManagerPayload& p) {
         w.set_cursor_position(to_physical(arg<Position>(p), w.scale_factor()));
         return Json(nullptr);
       }},
      {"setIgnoreCursorEvents", Kind::Bool, set_flag(&Window::set_ignore_cursor_events)},
      {"startDragging", Kind::None, act([](Window& w) { w.start_dragging(); })},
      {"print", Kind::None, act([](Window& w) { w.print(); })},
      {"__toggleMaximize", Kind::None,
       act([](Window& w) {
         // Differs from toggleMaximize by this test: on a window that is not resizable nothing
         // changes, and the page is still answered with null.
         if (w.is_resizable()) toggle_maximize(w);
       })},
      {"__toggleDevtools", Kind::None, act([](Window& w) { w.toggle_devtools(); })},
  };
  return table;
}

// Reads the payload in the form the Kind asks for. The required kinds pass the name "payload" to
// the decoder, while the optional ones first test for a value and otherwise return an empty
// optional of the right type.
ManagerPayload decode_payload(Kind kind, const Json* content) {
  constexpr std::string_view name = "payload";
  switch (kind) {
    case Kind::None: return std::monostate{};  // a payload sent anyway is ignored
    case Kind::Bool: return decode::content_as<bool>(content, name);
    case Kind::Text: return decode::content_as<std::string>(content, name);
    case Kind::Cursor: return std::string(platform::cursor_named(decode::content_as<std::string>(content, name)).page);
    case Kind::Size: return decode_size(decode::present(content, name));
    case Kind::OptionalSize:
      if (const Json* size = decode::non_null(content)) return std::optional<Size>(decode_size(*size));
      // The typed empty optional matters: std::monostate here would make the std::get in set_limit
      // throw.
      return std::optional<Size>{};
    case Kind::Position: return decode_position(decode::present(content, name));
    case Kind::OptionalAttention:
      // This kind is the JSON value and hides the parameter of the same name inside the if.
      if (const Json* kind = decode::non_null(content)) return std::optional(decode_user_attention(*kind));
      return std::optional<platform::UserAttention>{};
    case Kind::Icon: {
      // The icon sits one level deeper than other payloads: the payload is an object, and its
      // "icon" member is what gets decoded.
      decode::ObjectReader reader(decode::present(content, name), "struct SetIconPayload");
      return decode_icon(reader.member("icon"));
    }
  }
  // The cases above cover all the enumerators and return, so this is reached just for a value
  // outside the enumeration.
  return std::monostate{};
}

const std::vector<decode::Variant<ManagerCommand>>& variants() {
  // The list is built once, by a lambda called on the spot, and in table order.
  static const auto list = [] {
    std::vector<decode::Variant<ManagerCommand>> out;
    for (const auto& entry : entries()) {
      // The capture refers to the row in the static table and not to the loop variable, so it
      // stays valid after the loop ends.
      out.push_back({entry.name, [&entry](const Json* content) {
                       return ManagerCommand{std::string(entry.name), decode_payload(entry.kind, content)};
                     }});
    }
    return out;
  }();
  return list;
}

}  // namespace

// For {"type": "setTitle", "payload": "Notes"} the "setTitle" row has Kind::Text, so the result
// holds the type "setTitle" and the string "Notes".
ManagerCommand decode_manager_command(const Json& value) {
  return decode::decode_adjacently_tagged<ManagerCommand>(value, "type", "payload", variants(),
                                                          "adjacently tagged enum WindowManagerCmd");
}

// The payload must have been decoded for this same command type. A ManagerCommand filled by hand
// with another payload type makes the row's function throw instead of returning a failure.
Result<Json> run_manager_command(const ManagerCommand& command, Window& window, Platform& platform) {
  for (const auto& entry : entries()) {
    if (entry.name == command.type) return entry.run(window, platform, command.payload);
  }
  return fail("unknown window command " + command.type);  // decoding admits only listed names
}

}  // namespace wenk::modules::window
