/*
 * Runs a callback when a key combination is pressed anywhere on the desktop. The first grab
 * through DesktopHotkeys settles one route, which later grabs and releases follow: the portal
 * object or X11Hotkeys. On X11 a grab is entered in a table once the server has accepted it, and a
 * GDK filter on the root window looks each key press up there. Everything that touches the table
 * expects the user-interface thread, so there is no lock.
 */
#include "platform/gtk/hotkeys.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status  // Xlib's name for int; ours is wenk::Status

#include <array>
#include <cassert>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

#include "common/text/ascii.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/x11_keysyms.h"

namespace wenk::platform::gtk {
namespace {

// Used both for a repeat within this program and for a refusal by the X server, so callers see the
// same words.
constexpr std::string_view kTaken = "hotkey already registered: ";
constexpr std::string_view kNoX11 =
    "global shortcuts are not available: the session has no X11 display (Wayland offers no system-wide key grabs)";

// The keyboard modifier bits of an X event state (no pointer buttons).
constexpr unsigned kKeyboardModifiers = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask |
                                        Mod4Mask | Mod5Mask;

// The real modifier a modifier key sets in the current keyboard map.
unsigned modifier_of(Display* x, KeySym key, unsigned usual) {
  // Zero means the current map ties this key to no modifier; the customary bit is used then.
  const unsigned mask = XkbKeysymToModifiers(x, key);
  return mask != 0 ? mask : usual;
}

// Worked out once per grab and stored with it, so release names the same bits to the server even
// if the keyboard map has changed since.
struct Masks {
  unsigned mods = 0;                    // the combination's modifiers
  std::array<unsigned, 4> locks{};      // none, Caps Lock, Num Lock, both
};

Masks masks_for(Display* x, std::uint8_t modifiers) {
  // Shift and Control have fixed bits in X, while Alt and Super sit on whichever of Mod1 to Mod5
  // the map gives them, so those two are looked up.
  const std::pair<std::uint8_t, unsigned> table[] = {
      {KeyCombination::kShift, ShiftMask},
      {KeyCombination::kControl, ControlMask},
      {KeyCombination::kAlt, modifier_of(x, XK_Alt_L, Mod1Mask)},
      {KeyCombination::kSuper, modifier_of(x, XK_Super_L, Mod4Mask)},
  };
  Masks masks;
  for (const auto& [bit, mask] : table) {
    if (modifiers & bit) masks.mods |= mask;
  }
  const unsigned num_lock = modifier_of(x, XK_Num_Lock, Mod2Mask);
  // A passive grab matches the exact modifier state, hence one entry per lock combination. With
  // Num Lock on Mod2 these are 0, 2, 16 and 18.
  masks.locks = {0u, unsigned(LockMask), num_lock, LockMask | num_lock};
  return masks;
}

}  // namespace

std::string describe_keys(const KeyCombination& keys) {
  const std::uint32_t keysym = x11_keysym(keys);
  const std::pair<std::uint8_t, const char*> names[] = {
      {KeyCombination::kControl, "Ctrl"},
      {KeyCombination::kAlt, "Alt"},
      {KeyCombination::kShift, "Shift"},
      {KeyCombination::kSuper, "Super"},
  };
  std::string text;
  for (const auto& [bit, name] : names) {
    if (keys.modifiers & bit) text += std::string(name) + "+";
  }
  const char* key = XKeysymToString(keysym);
  std::string name = key != nullptr ? key : "0x" + std::to_string(keysym);
  // Letter keysyms have lower-case names, so "k" is shown as "K"; longer names such as "space"
  // stay as they are.
  if (name.size() == 1) name[0] = ascii_upper(name[0]);
  return text + name;
}

// The filter is registered with this object's address, so it lives on the heap and stays put until
// the destructor has removed the filter.
struct X11Hotkeys::State {
  struct Grab {
    KeyCode code = 0;
    Masks masks;
    std::function<void()> pressed;
  };
  std::map<KeyCombination, Grab> grabs;
  GdkWindow* root = nullptr;  // where the press filter sits

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* state = static_cast<State*>(data);
    const auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
    for (const auto& [keys, grab] : state->grabs) {
      if (grab.code != event->xkey.keycode) continue;
      // Pointer buttons and locks are taken out before comparing. Ctrl+Shift with Num Lock on Mod2
      // arrives as 4|1|16 = 21 and becomes 5, which equals the stored modifiers.
      unsigned held = event->xkey.state & kKeyboardModifiers;
      for (unsigned lock : grab.masks.locks) held &= ~lock;
      if (held != grab.masks.mods) continue;
      // A copy: the handler may change the table.
      const std::function<void()> pressed = grab.pressed;
      pressed();
      // Return at once: the handler may have erased this entry, so neither the iterator nor grab
      // may be used again.
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }
};

X11Hotkeys::X11Hotkeys() : state_(std::make_unique<State>()) {}

X11Hotkeys::~X11Hotkeys() {
  if (state_->root != nullptr) gdk_window_remove_filter(state_->root, &State::filter, state_.get());
}

Status X11Hotkeys::grab(const KeyCombination& keys, std::function<void()> pressed) {
  assert(on_ui_thread());
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return fail(std::string(kNoX11));
  const std::uint32_t keysym = x11_keysym(keys);
  // The server refuses only combinations held by other clients; a repeat from this one would
  // succeed and replace the earlier callback, so the table is asked first.
  if (state_->grabs.count(keys)) return fail(std::string(kTaken) + describe_keys(keys));
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // Key code 0 is never a real key, so it stands for both an unknown keysym and one the keyboard
  // lacks.
  const KeyCode code = keysym != 0 ? XKeysymToKeycode(x, keysym) : 0;
  if (code == 0) return fail("Unable to register accelerator: no key of the keyboard gives " + describe_keys(keys));
  if (state_->root == nullptr) {
    state_->root = gdk_get_default_root_window();
    gdk_window_add_filter(state_->root, &State::filter, state_.get());
  }
  const ::Window root = GDK_WINDOW_XID(state_->root);
  const Masks masks = masks_for(x, keys.modifiers);

  // Refusals arrive as X errors, caught here instead of ending the program.
  gdk_x11_display_error_trap_push(display);
  // Ctrl+Shift has modifiers 5, so with Num Lock on Mod2 the four grabs use 5, 7, 21 and 23.
  for (unsigned lock : masks.locks) XGrabKey(x, code, masks.mods | lock, root, False, GrabModeAsync, GrabModeAsync);
  // This pop waits for the server, so an error from any of the four requests is known here.
  const int error = gdk_x11_display_error_trap_pop(display);
  if (error != 0) {
    // Some of the four may have been granted before one was refused. All are taken back, so a
    // failed grab leaves no key held.
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : masks.locks) XUngrabKey(x, code, masks.mods | lock, root);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (error == BadAccess) return fail(std::string(kTaken) + describe_keys(keys));
    char text[256] = {};
    XGetErrorText(x, error, text, sizeof text);
    return fail("Unable to register accelerator: " + std::string(text));
  }
  state_->grabs[keys] = State::Grab{code, masks, std::move(pressed)};
  return {};
}

void X11Hotkeys::release(const KeyCombination& keys) {
  assert(on_ui_thread());
  auto found = state_->grabs.find(keys);
  if (found == state_->grabs.end()) return;
  // Moved out before the erase, because the code and masks are still needed to ungrab.
  const State::Grab grab = std::move(found->second);
  state_->grabs.erase(found);
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display) || state_->root == nullptr) return;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window root = GDK_WINDOW_XID(state_->root);
  gdk_x11_display_error_trap_push(display);
  for (unsigned lock : grab.masks.locks) XUngrabKey(x, grab.code, grab.masks.mods | lock, root);
  gdk_x11_display_error_trap_pop_ignored(display);
}

// ---- the way a session offers ---------------------------------------------------------------

namespace {

bool x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

// Natively on Wayland, or on X11 through the compositor's X server.
bool wayland_session() {
  // Without an X11 display root grabs are impossible, so the portal is the only way left to ask.
  if (!x11_display()) return true;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland != nullptr && wayland[0] != '\0';
}

}  // namespace

DesktopHotkeys::DesktopHotkeys() = default;
DesktopHotkeys::~DesktopHotkeys() = default;

void DesktopHotkeys::grab(const KeyCombination& keys, std::function<void()> pressed, Done done) {
  assert(on_ui_thread());
  if (route_ == Route::Undecided) {
    if (!wayland_session()) {
      decide(false);
    } else {
      // Set before the probe, so that an answer arriving inside the call is not overwritten; the
      // check below then sees the decided route.
      route_ = Route::Asking;
      portal_ = std::make_unique<PortalShortcuts>();
      portal_->probe([this](bool offered) { decide(offered); });
    }
  }
  if (route_ == Route::Asking) {
    if (waiting_.size() >= kMaxWaitingGrabs) return done(fail(std::string(kTooManyWaiting)));
    waiting_.push_back({keys, std::move(pressed), std::move(done)});
    return;
  }
  route(keys, std::move(pressed), std::move(done));
}

// Grabs that waited for the answer go their way in the order they came.
void DesktopHotkeys::decide(bool portal_offered) {
  if (portal_offered) {
    route_ = Route::Portal;
  } else {
    // An X11 display here may be XWayland, whose limited grabs still serve when the portal is not
    // offered.
    route_ = x11_display() ? Route::X11 : Route::Unavailable;
  }
  // The route is set and the queue emptied before any callback runs, so a grab made from one goes
  // straight to its route and cannot disturb this loop.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& grab : waiting) route(grab.keys, std::move(grab.pressed), std::move(grab.done));
}

void DesktopHotkeys::route(const KeyCombination& keys, std::function<void()> pressed, Done done) {
  switch (route_) {
    case Route::Portal: return portal_->bind(keys, std::move(pressed), std::move(done));
    case Route::X11: return done(x11_.grab(keys, std::move(pressed)));
    default: return done(fail(std::string(kNoX11)));
  }
}

void DesktopHotkeys::release(const KeyCombination& keys) {
  assert(on_ui_thread());
  if (route_ == Route::Portal) portal_->release(keys);
  if (route_ == Route::X11) x11_.release(keys);
}

}  // namespace wenk::platform::gtk
