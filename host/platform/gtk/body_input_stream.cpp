/*
 * Registers a GObject input stream class whose reads are forwarded to a shared BodyStream. The
 * factory creates the instance and then attaches the body; reads pull from it until close or
 * finalize drops the stream's share. A null body pointer marks the closed state, and reads then
 * report the end of the stream.
 */
#include "platform/gtk/body_input_stream.h"

#include <exception>
#include <iostream>
#include <limits>

#include "common/exception_text.h"

namespace {

// GObject allocates this as zeroed C memory and runs no C++ constructors or destructors, hence a
// pointer to a heap-held shared_ptr. The parent must stay the first member for the casts to work.
struct WenkBodyInputStream {
  GInputStream parent;
  std::shared_ptr<wenk::platform::BodyStream>* body;  // owned; null once closed
};
struct WenkBodyInputStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(WenkBodyInputStream, wenk_body_input_stream, G_TYPE_INPUT_STREAM)

WenkBodyInputStream* self_of(GInputStream* stream) {
  return G_TYPE_CHECK_INSTANCE_CAST(stream, wenk_body_input_stream_get_type(), WenkBodyInputStream);
}

// Follows GIO's contract: a positive byte count, 0 at the end, or -1 with the error set.
gssize read_body(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  WenkBodyInputStream* self = self_of(stream);
  if (self->body == nullptr || !*self->body) return 0;
  // The result is signed, so a larger count could come back looking negative.
  const gsize capacity = std::min<gsize>(count, std::numeric_limits<gssize>::max());
  try {
    const auto got = (*self->body)->read(static_cast<char*>(buffer), capacity);
    if (got) return static_cast<gssize>(*got);
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, got.error().text.c_str());
  } catch (...) {
    // Nothing may cross the toolkit's C frames; the read fails instead.
    const std::string text = wenk::current_exception_text();
    std::cerr << "reading an answer body failed: " << text << std::endl;
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str());
  }
  return -1;
}

// The source (an open file) goes as soon as the engine is done, not when the last reference does.
gboolean close_body(GInputStream* stream, GCancellable*, GError**) {
  WenkBodyInputStream* self = self_of(stream);
  delete self->body;
  // Cleared so that later reads see the end and finalize_body's delete does nothing.
  self->body = nullptr;
  return TRUE;
}

void finalize_body(GObject* object) {
  WenkBodyInputStream* self = G_TYPE_CHECK_INSTANCE_CAST(object, wenk_body_input_stream_get_type(),
                                                         WenkBodyInputStream);
  delete self->body;
  self->body = nullptr;
  // Chaining up comes last because the parent's finalize ends the object's life.
  G_OBJECT_CLASS(wenk_body_input_stream_parent_class)->finalize(object);
}

void wenk_body_input_stream_class_init(WenkBodyInputStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize_body;
  G_INPUT_STREAM_CLASS(klass)->read_fn = read_body;
  G_INPUT_STREAM_CLASS(klass)->close_fn = close_body;
}

void wenk_body_input_stream_init(WenkBodyInputStream* self) { self->body = nullptr; }

}  // namespace

namespace wenk::platform::gtk {

GObjectPtr<GInputStream> body_input_stream(std::shared_ptr<BodyStream> body) {
  auto* stream = static_cast<WenkBodyInputStream*>(g_object_new(wenk_body_input_stream_get_type(), nullptr));
  // Released by close_body or finalize_body, whichever runs first.
  stream->body = new std::shared_ptr<BodyStream>(std::move(body));
  return GObjectPtr<GInputStream>(G_INPUT_STREAM(stream));
}

}  // namespace wenk::platform::gtk
