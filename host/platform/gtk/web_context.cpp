#include "platform/gtk/web_context.h"

#include <libsoup/soup.h>

#include <atomic>
#include <exception>
#include <iostream>
#include <memory>

#include "common/exception_text.h"
#include "common/text/ascii.h"
#include "platform/gtk/body_input_stream.h"
#include "platform/gtk/engine_storage.h"
#include "platform/gtk/main_queue.h"
#include "platform/gtk/ui_thread.h"
#include "platform/gtk/web_sandbox.h"

namespace wenk::platform::gtk {
namespace {

SchemeRequest to_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  if (const char* uri = webkit_uri_scheme_request_get_uri(request)) out.url = uri;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value)) out.headers.emplace_back(name, value);
  }
  return out;
}

// The body travels to the engine without a copy: the bytes object owns the string.
GObjectPtr<GInputStream> body_stream(std::string body) {
  auto owned = std::make_unique<std::string>(std::move(body));
  std::string* raw = owned.get();
  GBytes* bytes = g_bytes_new_with_free_func(
      raw->data(), raw->size(), [](gpointer p) { std::unique_ptr<std::string>(static_cast<std::string*>(p)); },
      owned.release());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  return stream;
}

void respond(WebKitURISchemeRequest* request, SchemeResponse response) {
  const bool streamed = response.stream != nullptr;
  const auto length = static_cast<gint64>(streamed ? response.stream->size() : response.body.size());
  GObjectPtr<GInputStream> stream =
      streamed ? body_input_stream(std::move(response.stream)) : body_stream(std::move(response.body));
  GObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), response.reason.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The engine takes the document type from here, not from the header list.
    if (ascii_iequals(name, "Content-Type")) {
      webkit_uri_scheme_response_set_content_type(reply.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

void fail(WebKitURISchemeRequest* request, const char* text) {
  GErrorPtr error(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, text));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// A request waiting for its handler's answer, which may come from any thread. The first answer
// finishes it on the user-interface thread; if the last copy of the responder goes without
// one, the request fails there instead of hanging.
class PendingRequest {
 public:
  PendingRequest(WebKitURISchemeRequest* request, MainQueue queue)
      : request_(static_cast<WebKitURISchemeRequest*>(g_object_ref(request))), queue_(std::move(queue)) {}
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  ~PendingRequest() { finish(std::nullopt); }

  void finish(std::optional<SchemeResponse> response) {
    if (answered_.exchange(true)) return;
    queue_.run_or_post([request = request_, response = std::make_shared<std::optional<SchemeResponse>>(std::move(response))] {
      if (*response) {
        respond(request, std::move(**response));
      } else {
        fail(request, "not found");
      }
      g_object_unref(request);
    });
  }

 private:
  WebKitURISchemeRequest* request_;
  MainQueue queue_;
  std::atomic<bool> answered_{false};
};

}  // namespace

WebContext::WebContext(const std::string& app_id, HandlerLookup lookup, MainQueue queue)
    : lookup_(std::move(lookup)), queue_(std::move(queue)) {
  const EngineStorage storage = engine_storage(app_id);
  GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", storage.data.c_str(), "base-cache-directory", storage.cache.c_str(), nullptr));
  context_.reset(webkit_web_context_new_with_website_data_manager(manager.get()));
  // Web content runs confined (before the first web process starts); start-up has checked that
  // the system allows it. The engine's own switch turns it off.
  webkit_web_context_set_sandbox_enabled(context_.get(), web_sandbox_wanted());
}

void WebContext::ensure_scheme(const std::string& scheme) {
  if (!schemes_.insert(scheme).second) return;
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &WebContext::on_request, this, nullptr);
}

void WebContext::on_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WebContext*>(self)->handle(request);
}

// Each request goes to the handler of the view that asked, so every window answers with its
// own origin.
void WebContext::handle(WebKitURISchemeRequest* request) {
  const char* scheme = webkit_uri_scheme_request_get_scheme(request);
  const SchemeHandler* handler =
      lookup_(webkit_uri_scheme_request_get_web_view(request), scheme != nullptr ? scheme : "");
  if (handler == nullptr || !*handler) {
    fail(request, "no handler for this window");
    return;
  }
  auto pending = std::make_shared<PendingRequest>(request, queue_);
  try {
    (*handler)(to_request(request),
               [pending](std::optional<SchemeResponse> response) { pending->finish(std::move(response)); });
  } catch (...) {
    // A handler fault fails this one request, never the program.
    std::cerr << "scheme handler failed: " << current_exception_text() << std::endl;
    pending->finish(std::nullopt);
  }
}

}  // namespace wenk::platform::gtk
