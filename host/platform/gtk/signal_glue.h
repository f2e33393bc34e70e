// Connecting toolkit signals to C++ objects: the object is the signal's user data, and a
// captureless lambda receives it by reference, followed by the signal's own arguments:
//
//   connect(window, "focus-in-event", this, [](GtkWebWindow& self, GtkWidget*, GdkEvent*) {
//     self.focus_changed(true);
//     return false;  // bool is handed to the toolkit as gboolean
//   });
//
// The lambda's parameter types must be those of the signal's C callback, in order (the
// emitting instance first); the lambda may reach the object's private members when written
// inside one of its member functions. Disconnect with g_signal_handlers_disconnect_by_data
// (instance, object) before the object goes.
#pragma once

#include <glib-object.h>

#include <type_traits>

namespace wenk::platform::gtk {
namespace signal_glue {

// The toolkit reads a gboolean (int) where a handler answers true/false.
template <class R>
using CReturn = std::conditional_t<std::is_same_v<R, bool>, gboolean, R>;

template <class Handler, class Call>
struct Thunk;

template <class Handler, class R, class Self, class... Args>
struct Thunk<Handler, R (Handler::*)(Self&, Args...) const> {
  using Object = Self;
  static CReturn<R> call(Args... args, gpointer data) {
    if constexpr (std::is_void_v<R>) {
      Handler{}(*static_cast<Self*>(data), args...);
    } else {
      return Handler{}(*static_cast<Self*>(data), args...);
    }
  }
};

}  // namespace signal_glue

template <class Object, class Handler>
gulong connect(gpointer instance, const char* signal, Object* object, Handler,
               GConnectFlags flags = GConnectFlags(0)) {
  static_assert(std::is_empty_v<Handler> && std::is_default_constructible_v<Handler>,
                "the handler must be a captureless lambda: the object is its only state");
  using Thunk = signal_glue::Thunk<Handler, decltype(&Handler::operator())>;
  static_assert(std::is_same_v<typename Thunk::Object, Object>, "the handler's first parameter is the object");
  return g_signal_connect_data(instance, signal, G_CALLBACK(&Thunk::call), object, nullptr, flags);
}

// The same, run after the toolkit's own handler of the signal.
template <class Object, class Handler>
gulong connect_after(gpointer instance, const char* signal, Object* object, Handler handler) {
  return connect(instance, signal, object, handler, G_CONNECT_AFTER);
}

}  // namespace wenk::platform::gtk
