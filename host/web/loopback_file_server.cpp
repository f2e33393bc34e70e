#include "web/loopback_file_server.h"

#include <libsoup/soup.h>

#include <exception>
#include <iostream>
#include <map>

#include <utility>

#include "common/channel_key.h"
#include "common/text/ascii.h"

namespace wenk::web {
namespace {

constexpr std::string_view kLoopbackHost = "127.0.0.1";
// How much of a whole-file answer is read ahead of the reader.
constexpr std::size_t kChunkBytes = 256 * 1024;
// Headers of every answer: the scheme's own, and no copy of a local file in the engine's cache.
const std::pair<std::string_view, std::string_view> kEveryAnswerHeaders[] = {
    kContainmentHeaders[0], kContainmentHeaders[1], {"Cache-Control", "no-store"}};

// Where the early handler leaves a request's file for the handler that serves it.
constexpr const char* kFileKey = "wenk-local-file";

const char* reason_of(int status) {
  switch (status) {
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Error";
  }
}

platform::SchemeResponse status_answer(int status) {
  platform::SchemeResponse out;
  out.status = status;
  out.reason = reason_of(status);
  if (status == 405) out.headers = {{"Allow", "GET, HEAD"}};
  return out;
}

bool is_every_answer_header(std::string_view name) {
  for (const auto& header : kEveryAnswerHeaders)
    if (ascii_iequals(header.first, name)) return true;
  return false;
}

}  // namespace

void WindowOrigins::add(std::string origin) {
  // "null" names no origin: any sandboxed frame or data: document would share it.
  if (origin == "null") return;
  std::lock_guard guard(lock_);
  origins_.insert(std::move(origin));
}

bool WindowOrigins::contains(std::string_view origin) const {
  std::lock_guard guard(lock_);
  return origins_.find(origin) != origins_.end();
}

LoopbackDecision decide_loopback_request(const LoopbackRequest& request, const LoopbackRoute& route,
                                         const WindowOrigins& origins) {
  LoopbackDecision out;
  // Names that resolve to this machine reach the port too (a page rebinding its own host name
  // to 127.0.0.1 among them): only the address itself is answered.
  const std::string host = std::string(kLoopbackHost) + ":" + std::to_string(route.port);
  out.knows_prefix = request.host == host && request.path.starts_with(route.prefix);
  // Request bodies are never read: a request announcing one ends the connection unanswered.
  if (request.has_body) {
    out.has_body = true;
    return out;
  }
  if (!out.knows_prefix) {
    out.answer = status_answer(404);
    out.close = true;  // a stranger gets no second try on the same connection
    return out;
  }
  const bool window_origin = request.origin && origins.contains(*request.origin);
  // A window's page reads with any Range value, as it does from the scheme; all but the
  // simplest ones make the engine ask first.
  if (request.method == "OPTIONS" && window_origin &&
      (request.preflight_method == "GET" || request.preflight_method == "HEAD")) {
    platform::SchemeResponse preflight;
    preflight.status = 204;
    preflight.reason = "No Content";
    preflight.headers = {{"Access-Control-Allow-Origin", *request.origin},
                         {"Access-Control-Allow-Methods", "GET, HEAD"},
                         {"Access-Control-Allow-Headers", "range"}};
    out.answer = std::move(preflight);
    return out;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    out.answer = status_answer(405);
    return out;
  }
  std::string_view encoded = request.path;
  encoded.remove_prefix(route.prefix.size());
  // The route is where the engine's media player reads granted files: its ranges go to their end.
  LocalFileRequest file{decode_local_file_path(encoded), request.range, {}, SingleRange::Whole};
  if (window_origin) file.allow_origin = *request.origin;
  out.file = std::move(file);
  return out;
}

struct LoopbackFileServer::State {
  State(IoThread& i, const FsScope& s, const WindowOrigins& o, Limits l) : io(i), scope(s), origins(o), limits(l) {}

  IoThread& io;
  const FsScope& scope;
  const WindowOrigins& origins;
  const Limits limits;
  LoopbackRoute route;
  SoupServer* server = nullptr;  // the I/O thread's
  std::atomic<std::size_t> open{0};

  // The I/O thread's alone.
  struct Connection {
    std::uint64_t serial = 0;  // order of arrival
    bool knows_prefix = false;
    bool ending = false;
    GSource* deadline = nullptr;
  };
  std::map<GSocket*, Connection> connections;
  std::uint64_t next_serial = 0;
};

namespace {

using State = LoopbackFileServer::State;
using Connection = State::Connection;

// Ends a connection: libsoup reads the end of the stream and lets the connection go.
void end_connection(GSocket* socket, Connection& connection) {
  connection.ending = true;
  g_socket_shutdown(socket, TRUE, TRUE, nullptr);
}

void cancel_deadline(Connection& connection) {
  if (!connection.deadline) return;
  g_source_destroy(connection.deadline);
  g_source_unref(connection.deadline);
  connection.deadline = nullptr;
}

void forget(State& state, std::map<GSocket*, Connection>::iterator found) {
  cancel_deadline(found->second);
  state.connections.erase(found);
  state.open = state.connections.size();
}

// The socket is going away without libsoup having said the connection ended.
void socket_gone(gpointer data, GObject* gone) {
  auto& state = *static_cast<State*>(data);
  const auto found = state.connections.find(reinterpret_cast<GSocket*>(gone));
  if (found != state.connections.end()) forget(state, found);
}

// One connection of the server thread's table, as a signal's or a timer's data.
struct Deadline {
  State* state;
  GSocket* socket;
};

// libsoup has let the connection go (its socket may live on a little).
void connection_ended(SoupServerMessage*, gpointer data) {
  const auto& ended = *static_cast<Deadline*>(data);
  const auto found = ended.state->connections.find(ended.socket);
  if (found == ended.state->connections.end()) return;
  g_object_weak_unref(G_OBJECT(ended.socket), socket_gone, ended.state);
  forget(*ended.state, found);
}

gboolean deadline_passed(gpointer data) {
  const auto& deadline = *static_cast<Deadline*>(data);
  const auto found = deadline.state->connections.find(deadline.socket);
  if (found != deadline.state->connections.end()) {
    g_source_unref(found->second.deadline);
    found->second.deadline = nullptr;
    end_connection(found->first, found->second);
  }
  return G_SOURCE_REMOVE;
}

void arm_deadline(State& state, GSocket* socket, Connection& connection) {
  cancel_deadline(connection);
  const unsigned ms = connection.knows_prefix ? state.limits.idle_timeout_ms : state.limits.head_timeout_ms;
  GSource* source = g_timeout_source_new(ms);
  g_source_set_callback(source, deadline_passed, new Deadline{&state, socket},
                        [](gpointer data) { delete static_cast<Deadline*>(data); });
  g_source_attach(source, state.io.context());
  connection.deadline = source;
}

// Beyond the cap, the strangers that came first make room for the newest.
void end_oldest_strangers(State& state) {
  std::map<std::uint64_t, GSocket*> strangers;
  for (const auto& [socket, connection] : state.connections) {
    if (!connection.knows_prefix && !connection.ending) strangers.emplace(connection.serial, socket);
  }
  for (auto it = strangers.begin(); strangers.size() > state.limits.max_strangers; it = strangers.erase(it)) {
    end_connection(it->second, state.connections[it->second]);
  }
}

// Emitted before each request of a connection is read, the first one as soon as it opens.
void request_started(SoupServer*, SoupServerMessage* message, gpointer data) {
  auto& state = *static_cast<State*>(data);
  GSocket* socket = soup_server_message_get_socket(message);
  if (!socket) return;
  auto [entry, fresh] = state.connections.try_emplace(socket);
  if (fresh) {
    entry->second.serial = ++state.next_serial;
    g_object_weak_ref(G_OBJECT(socket), socket_gone, &state);
    g_socket_set_timeout(socket, state.limits.stall_timeout_s);
    state.open = state.connections.size();
    end_oldest_strangers(state);
  }
  // Set before libsoup may answer on its own (a bad head, a path that climbs out with ".."),
  // so that every answer carries them.
  SoupMessageHeaders* answer = soup_server_message_get_response_headers(message);
  for (const auto& [name, value] : kEveryAnswerHeaders) {
    soup_message_headers_replace(answer, std::string(name).c_str(), std::string(value).c_str());
  }
  g_signal_connect_data(message, "disconnected", G_CALLBACK(connection_ended), new Deadline{&state, socket},
                        [](gpointer data, GClosure*) { delete static_cast<Deadline*>(data); }, GConnectFlags(0));
  if (!entry->second.ending) arm_deadline(state, socket, entry->second);
}

std::optional<std::string> request_header(SoupMessageHeaders* headers, const char* name) {
  const char* value = soup_message_headers_get_one(headers, name);
  if (!value) return std::nullopt;
  return std::string(value);
}

LoopbackRequest read_request(SoupServerMessage* message) {
  LoopbackRequest out;
  out.method = soup_server_message_get_method(message);
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
  out.host = request_header(headers, "Host");
  out.origin = request_header(headers, "Origin");
  out.range = request_header(headers, "Range");
  out.preflight_method = request_header(headers, "Access-Control-Request-Method");
  if (GUri* uri = soup_server_message_get_uri(message)) out.path = g_uri_get_path(uri);
  switch (soup_message_headers_get_encoding(headers)) {
    case SOUP_ENCODING_CONTENT_LENGTH: out.has_body = soup_message_headers_get_content_length(headers) > 0; break;
    case SOUP_ENCODING_NONE: break;
    default: out.has_body = true; break;
  }
  return out;
}

// The rest of a whole-file answer, a chunk at a time as the reader takes them: only one chunk
// is ever held.
struct Streaming {
  std::shared_ptr<platform::BodyStream> stream;
  std::string buffer = std::string(kChunkBytes, '\0');
};

void next_chunk(SoupServerMessage* message, gpointer data) {
  auto& streaming = *static_cast<Streaming*>(data);
  SoupMessageBody* body = soup_server_message_get_response_body(message);
  const auto got = streaming.stream->read(streaming.buffer.data(), streaming.buffer.size());
  if (!got) {
    // Cut short: the reader sees fewer bytes than announced.
    if (GSocket* socket = soup_server_message_get_socket(message)) g_socket_shutdown(socket, TRUE, TRUE, nullptr);
    return;
  }
  if (*got == 0) {
    soup_message_body_complete(body);
    return;
  }
  soup_message_body_append(body, SOUP_MEMORY_COPY, streaming.buffer.data(), *got);
  soup_server_message_unpause(message);
}

void send_answer(SoupServerMessage* message, const platform::SchemeResponse& response, bool close) {
  soup_server_message_set_status(message, static_cast<guint>(response.status), response.reason.c_str());
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  bool framed = response.status == 204;  // a 204 has no body by definition, and may not be framed
  for (const auto& [name, value] : response.headers) {
    if (ascii_iequals(name, "Content-Length")) {
      soup_message_headers_set_content_length(headers, std::stoll(value));
      framed = true;
    } else if (!is_every_answer_header(name)) {  // already there
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
  }
  const std::uint64_t size = response.stream ? response.stream->size() : response.body.size();
  if (!framed) soup_message_headers_set_content_length(headers, static_cast<goffset>(size));
  if (close) soup_message_headers_append(headers, "Connection", "close");

  SoupMessageBody* body = soup_server_message_get_response_body(message);
  const bool head = std::string_view(soup_server_message_get_method(message)) == "HEAD";
  if (!response.stream || head) {
    if (!response.stream && !head && !response.body.empty())
      soup_message_body_append(body, SOUP_MEMORY_COPY, response.body.data(), response.body.size());
    soup_message_body_complete(body);
    return;
  }
  soup_message_body_set_accumulate(body, FALSE);  // what was sent is let go
  auto* streaming = new Streaming{response.stream};
  g_signal_connect_data(message, "wrote-chunk", G_CALLBACK(next_chunk), streaming,
                        [](gpointer data, GClosure*) { delete static_cast<Streaming*>(data); }, GConnectFlags(0));
  next_chunk(message, streaming);
}

// Ends the connection without an answer (a file the scheme gives none for, a request body).
void drop_unanswered(SoupServerMessage* message) {
  if (GIOStream* stream = soup_server_message_steal_connection(message)) {
    g_io_stream_close(stream, nullptr, nullptr);
    g_object_unref(stream);
  }
}

// After the head, before any body: everything but a file to serve is answered here, which
// keeps libsoup from reading a body at all.
void request_head(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  auto& state = *static_cast<State*>(data);
  const auto connection = state.connections.find(soup_server_message_get_socket(message));
  if (connection != state.connections.end()) cancel_deadline(connection->second);
  try {
    LoopbackDecision decision = decide_loopback_request(read_request(message), state.route, state.origins);
    if (decision.knows_prefix && connection != state.connections.end()) connection->second.knows_prefix = true;
    // libsoup would read an announced body before any answer: the connection ends unanswered.
    if (decision.has_body) return drop_unanswered(message);
    if (decision.answer) {
      send_answer(message, *decision.answer, decision.close);
      return;
    }
    g_object_set_data_full(G_OBJECT(message), kFileKey, new LocalFileRequest(std::move(*decision.file)),
                           [](gpointer file) { delete static_cast<LocalFileRequest*>(file); });
  } catch (const std::exception& e) {
    std::cerr << "local file request failed: " << e.what() << std::endl;
    soup_server_message_set_status(message, SOUP_STATUS_INTERNAL_SERVER_ERROR, nullptr);
  }
}

void serve_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
  auto& state = *static_cast<State*>(data);
  const auto* file = static_cast<const LocalFileRequest*>(g_object_get_data(G_OBJECT(message), kFileKey));
  if (!file) return;  // answered from its head
  std::optional<platform::SchemeResponse> answer;
  try {
    answer = serve_local_file(*file, state.scope);
  } catch (const std::exception& e) {
    std::cerr << "serving a local file failed: " << e.what() << std::endl;
  }
  if (!answer) return drop_unanswered(message);
  send_answer(message, *answer, false);
}

// On the I/O thread, whose context is the thread default there: the server attaches to it.
Result<std::uint16_t> listen(State& state) {
  SoupServer* server = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, nullptr));
  g_signal_connect(server, "request-started", G_CALLBACK(request_started), &state);
  soup_server_add_early_handler(server, nullptr, request_head, &state, nullptr);
  soup_server_add_handler(server, nullptr, serve_request, &state, nullptr);

  GError* error = nullptr;
  std::uint16_t port = 0;
  if (soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    GSList* uris = soup_server_get_uris(server);
    if (uris) port = static_cast<std::uint16_t>(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  if (port == 0) {
    Result<std::uint16_t> failed = fail("local file server: " + std::string(error ? error->message : "no port"));
    if (error) g_error_free(error);
    soup_server_disconnect(server);
    g_object_unref(server);
    return failed;
  }
  state.route.port = port;  // before anyone can learn the port: handlers read it unlocked
  state.server = server;
  return port;
}

// On the I/O thread: every connection ends, libsoup lets them go, and nothing is left to call
// back. The context is run here until it is idle, so no callback of the server outlives it.
void stop(State& state) {
  if (!state.server) return;
  soup_server_disconnect(state.server);
  for (auto& [socket, connection] : state.connections) end_connection(socket, connection);
  g_object_unref(std::exchange(state.server, nullptr));
  while (g_main_context_iteration(state.io.context(), FALSE)) {
  }
  for (auto& [socket, connection] : state.connections) {
    cancel_deadline(connection);
    g_object_weak_unref(G_OBJECT(socket), socket_gone, &state);
  }
  state.connections.clear();
  state.open = 0;
}

}  // namespace

LoopbackFileServer::LoopbackFileServer(std::shared_ptr<State> state)
    : state_(std::move(state)), route_(state_->route) {}

Result<std::unique_ptr<LoopbackFileServer>> LoopbackFileServer::start(IoThread& io, const FsScope& scope,
                                                                     const WindowOrigins& origins, Limits limits) {
  auto state = std::make_shared<State>(io, scope, origins, limits);
  state->route.prefix = "/" + random_channel_key() + "/";
  Result<std::uint16_t> listening = fail("local file server: not started");
  io.run_and_wait([&] { listening = listen(*state); });
  if (!listening) return fail(listening.error());
  return std::unique_ptr<LoopbackFileServer>(new LoopbackFileServer(std::move(state)));
}

LoopbackFileServer::~LoopbackFileServer() {
  state_->io.run_and_wait([state = state_.get()] { stop(*state); });
}

std::string LoopbackFileServer::base_url() const {
  return "http://" + std::string(kLoopbackHost) + ":" + std::to_string(route_.port) + route_.prefix;
}

std::size_t LoopbackFileServer::open_connections() const { return state_->open; }

}  // namespace wenk::web
