// A GInputStream over a platform::BodyStream, so the engine pulls a long body as it goes.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "platform/gtk/gobject_ptr.h"
#include "platform/platform.h"

namespace wenk::platform::gtk {

// Reads run where GIO runs the engine's asynchronous reads of a stream that cannot be polled:
// on its worker threads, never on the user-interface thread.
GObjectPtr<GInputStream> body_input_stream(std::shared_ptr<BodyStream> body);

}  // namespace wenk::platform::gtk
