// The text clipboard: GTK's CLIPBOARD selection.
//
// Reads are asynchronous (no nested main loop): the answer comes from GTK's callback. Each
// read in flight costs GTK a helper window on the display, so a few run at once and the
// rest wait their turn. Written text is owned by GTK's own per-display clipboard window, so
// closing the window that wrote it keeps it; it is marked storable, so at exit GTK hands it
// to the desktop's clipboard manager when one runs.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace wenk::platform::gtk {

class GtkTextClipboard final : public Clipboard {
 public:
  GtkTextClipboard();
  ~GtkTextClipboard() override;
  GtkTextClipboard(const GtkTextClipboard&) = delete;
  GtkTextClipboard& operator=(const GtkTextClipboard&) = delete;

  // User-interface thread only, once the display is open.
  Status write_text(const std::string& text) override;
  // `done` may run before read_text returns (when this program owns the clipboard).
  void read_text(std::function<void(TextResult)> done) override;

  struct State;

 private:
  std::shared_ptr<State> state_;  // shared with the reads in flight
};

}  // namespace wenk::platform::gtk
