#include "platform/gtk/clipboard.h"

#include <gtk/gtk.h>

#include <cassert>
#include <deque>
#include <iterator>
#include <memory>

#include "common/text/text_decode.h"
#include "platform/gtk/ui_thread.h"

namespace wenk::platform::gtk {
namespace {

constexpr std::size_t kMaxReadsInFlight = 4;

using Done = std::function<void(Clipboard::TextResult)>;

GtkClipboard* clipboard() {
  GdkDisplay* display = gdk_display_get_default();
  return display == nullptr ? nullptr : gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
}

// Selections belong to a seat; a Wayland display without one (a compositor with no input
// devices) has no clipboard, and the toolkit would crash asking it.
bool has_seat() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && gdk_display_get_default_seat(display) != nullptr;
}
constexpr const char* kNoSeat = "the clipboard is not available: the display has no seat (no keyboard or pointer)";

Unexpected no_display() {
  const char* name = g_getenv("DISPLAY");
  return fail(std::string("cannot open display: ") + (name != nullptr ? name : ""));
}

// Serves the owned text in every text form GTK offers (UTF8_STRING, STRING, text/plain, ...).
void provide_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
}

void forget_text(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

}  // namespace

struct GtkTextClipboard::State {
  std::size_t in_flight = 0;
  std::deque<Done> waiting;
  bool starting = false;  // start_waiting is on the stack
};

namespace {

struct Read {
  std::shared_ptr<GtkTextClipboard::State> state;
  Done done;
  std::size_t form = 0;  // which of the exact text forms was asked for
};

void start_read(std::shared_ptr<GtkTextClipboard::State> state, Done done);

// Starts waiting reads while there is room. A read of our own clipboard completes inside
// start_read and comes back here: the outer loop carries on instead, so a long queue never
// becomes a deep recursion.
void start_waiting(const std::shared_ptr<GtkTextClipboard::State>& state) {
  if (state->starting) return;
  state->starting = true;
  while (!state->waiting.empty() && state->in_flight < kMaxReadsInFlight) {
    Done next = std::move(state->waiting.front());
    state->waiting.pop_front();
    start_read(state, std::move(next));
  }
  state->starting = false;
}

void finish_read(std::unique_ptr<Read> read, std::optional<std::string> text) {
  --read->state->in_flight;
  read->done(Clipboard::TextResult(std::move(text)));
  start_waiting(read->state);
}

// The older text forms (STRING, COMPOUND_TEXT, text/plain), converted by GTK. GTK answers no
// text both when the owner offers none (an image only) and when nobody owns the clipboard:
// either way the clipboard holds no text.
void on_converted_text(GtkClipboard*, const gchar* text, gpointer data) {
  std::unique_ptr<Read> read(static_cast<Read*>(data));
  finish_read(std::move(read), text != nullptr ? std::optional<std::string>(text) : std::nullopt);
}

// The forms of UTF-8 text taken exactly as the owner offers them, in the order asked for. GTK's
// own text request turns CR LF into LF (and reads a NUL as the end), which would change the
// text, so these come first; a program may offer only the second.
constexpr const char* kExactTextForms[] = {"UTF8_STRING", "text/plain;charset=utf-8"};

void request_exact(GtkClipboard* board, std::unique_ptr<Read> read, std::size_t form);

void on_exact(GtkClipboard* board, GtkSelectionData* selection, gpointer data) {
  std::unique_ptr<Read> read(static_cast<Read*>(data));
  const std::size_t form = read->form;
  const gint length = gtk_selection_data_get_length(selection);
  if (length < 0 || gtk_selection_data_get_data_type(selection) != gdk_atom_intern(kExactTextForms[form], FALSE)) {
    if (form + 1 < std::size(kExactTextForms)) return request_exact(board, std::move(read), form + 1);
    gtk_clipboard_request_text(board, on_converted_text, read.release());
    return;
  }
  const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(selection));
  std::string text(bytes, static_cast<std::size_t>(length));
  // A NUL is text too: only ill-formed sequences become U+FFFD.
  if (!is_valid_utf8(text)) text = utf8_lossy(text);
  finish_read(std::move(read), std::move(text));
}

void request_exact(GtkClipboard* board, std::unique_ptr<Read> read, std::size_t form) {
  read->form = form;
  gtk_clipboard_request_contents(board, gdk_atom_intern(kExactTextForms[form], FALSE), on_exact, read.release());
}

void start_read(std::shared_ptr<GtkTextClipboard::State> state, Done done) {
  GtkClipboard* board = clipboard();
  if (board == nullptr) return done(no_display());
  if (!has_seat()) return done(fail(kNoSeat));
  ++state->in_flight;
  request_exact(board, std::make_unique<Read>(Read{std::move(state), std::move(done)}), 0);
}

}  // namespace

GtkTextClipboard::GtkTextClipboard() : state_(std::make_shared<State>()) {}
GtkTextClipboard::~GtkTextClipboard() = default;

Status GtkTextClipboard::write_text(const std::string& text) {
  assert(on_ui_thread());
  GtkClipboard* board = clipboard();
  if (board == nullptr) return no_display();
  if (!has_seat()) return fail(kNoSeat);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto* owned = new std::string(text);
  const bool taken = gtk_clipboard_set_with_data(board, targets, static_cast<guint>(count), provide_text,
                                                 forget_text, owned);
  if (taken) {
    // At exit GTK hands these forms of the text to the desktop's clipboard manager, if any.
    gtk_clipboard_set_can_store(board, targets, count);
  } else {
    delete owned;  // GTK keeps nothing when it could not take the selection
  }
  gtk_target_table_free(targets, count);
  if (!taken) return fail("the window system refused the clipboard to this program");
  return {};
}

void GtkTextClipboard::read_text(std::function<void(TextResult)> done) {
  assert(on_ui_thread());
  state_->waiting.push_back(std::move(done));
  start_waiting(state_);
}

}  // namespace wenk::platform::gtk
