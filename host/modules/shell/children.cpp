/*
 * Starts child processes through the shared watcher and turns their output, read errors and exit
 * into events, while a table keyed by process id lets later calls write to or kill them. Each
 * start creates a listener that the watcher feeds; the listener cuts the bytes into lines, decodes
 * them and calls the event handler. The table is shared between the owner and its listeners and is
 * reached from different threads, hence its lock.
 */
#include "modules/shell/children.h"

#include <exception>
#include <iostream>
#include <map>
#include <mutex>

#include "common/fs/os_error.h"
#include "modules/shell/output_lines.h"

namespace wenk::modules::shell {

// The children by id. Its lock is held only to insert, look up or remove an entry.
struct Children::Table {
  mutable std::mutex mutex;
  std::map<std::uint32_t, std::shared_ptr<WatchedChild>> children;

  // Returns a shared pointer, so the child object stays alive for the caller even if its entry is
  // removed right after the lock is released.
  std::shared_ptr<WatchedChild> find(std::uint32_t id) const {
    std::lock_guard lock(mutex);
    const auto it = children.find(id);
    return it == children.end() ? nullptr : it->second;
  }

  std::shared_ptr<WatchedChild> take(std::uint32_t id) {
    std::lock_guard lock(mutex);
    const auto it = children.find(id);
    if (it == children.end()) return nullptr;
    auto child = std::move(it->second);
    children.erase(it);
    return child;
  }

  // The id may name a newer child by now (ids are PIDs): only this one is removed.
  void remove_if_same(std::uint32_t id, const WatchedChild* child) {
    std::lock_guard lock(mutex);
    const auto it = children.find(id);
    if (it != children.end() && it->second.get() == child) children.erase(it);
  }
};

// One child's output as events: bytes cut into lines per stream and decoded; on the watcher's
// thread only.
class Children::Lines final : public ChildListener {
 public:
  Lines(std::shared_ptr<Table> table, std::optional<std::string> encoding, ChildEvents events)
      : table_(std::move(table)), encoding_(std::move(encoding)), events_(std::move(events)) {}

  void started(std::uint32_t id, const WatchedChild* child) {
    id_ = id;
    child_ = child;
  }

  void output(ChildStream stream, std::string_view bytes) override {
    for (const auto& line : splitter(stream).push(bytes)) emit_line(stream, line);
  }

  void read_failed(ChildStream, int error) override {
    emit(ChildEvent{ChildEvent::Kind::Error, os_error_text(error), std::nullopt, std::nullopt});
  }

  void output_closed(ChildStream stream) override {
    if (auto rest = splitter(stream).finish()) emit_line(stream, *rest);
  }

  void ended(const ChildExit& exit) override {
    // The entry goes before the event is sent, so a handler reacting to Terminated no longer finds
    // this child under its id.
    table_->remove_if_same(id_, child_);
    emit(ChildEvent{ChildEvent::Kind::Terminated, {}, exit.code, exit.signal});
  }

 private:
  // Each stream has its own splitter, so half a line on stdout is never joined to bytes from
  // stderr, and a line feed seen on one does not change how the other is cut.
  LineSplitter& splitter(ChildStream stream) { return stream == ChildStream::Stdout ? out_ : err_; }

  // A line that cannot be decoded becomes an Error event in its place; the lines after it are
  // still handled.
  void emit_line(ChildStream stream, const std::string& bytes) {
    auto text = decode_line(bytes, encoding_);
    if (!text) return emit(ChildEvent{ChildEvent::Kind::Error, text.error().text, std::nullopt, std::nullopt});
    const auto kind = stream == ChildStream::Stdout ? ChildEvent::Kind::Stdout : ChildEvent::Kind::Stderr;
    emit(ChildEvent{kind, std::move(*text), std::nullopt, std::nullopt});
  }

  // An exception from the handler is logged and dropped here, so it does not unwind into the
  // watcher's thread.
  void emit(const ChildEvent& event) const {
    try {
      events_(event);
    } catch (const std::exception& e) {
      std::cerr << "shell: child event handler failed: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "shell: child event handler failed" << std::endl;
    }
  }

  std::shared_ptr<Table> table_;
  std::optional<std::string> encoding_;
  ChildEvents events_;
  std::uint32_t id_ = 0;
  // Compared by address in remove_if_same, never dereferenced here.
  const WatchedChild* child_ = nullptr;
  LineSplitter out_, err_;
};

Children::Children(ChildWatcher& watcher) : watcher_(watcher), table_(std::make_shared<Table>()) {}

Children::~Children() = default;

Result<std::uint32_t> Children::start(const SpawnSpec& spec, std::optional<std::string> encoding, ChildEvents events,
                                      std::function<void(std::uint32_t)> started) {
  auto lines = std::make_shared<Lines>(table_, std::move(encoding), std::move(events));
  std::uint32_t id = 0;
  auto child = watcher_.start(spec, lines, [&](const std::shared_ptr<WatchedChild>& running) {
    id = static_cast<std::uint32_t>(running->pid());
    lines->started(id, running.get());
    {
      std::lock_guard lock(table_->mutex);
      // Replaces an entry left under a reused process id. If old child 4711 has not been reported
      // as ended when a new 4711 starts, the new one takes the slot, and the old one's later
      // removal sees a different pointer and leaves it alone.
      table_->children.insert_or_assign(id, running);
    }
    if (started) started(id);
  });
  if (!child) return fail(child.error());
  return id;
}

bool Children::write(std::uint32_t id, std::string bytes, WriteDone done) {
  const auto child = table_->find(id);  // the table lock is not held while writing
  if (!child) return false;
  child->write(std::move(bytes), std::move(done));
  return true;
}

Status Children::kill(std::uint32_t id) {
  const auto child = table_->take(id);
  // A child that has ended or was already killed is no longer in the table, so a repeated kill
  // succeeds without signalling whatever process now has that id.
  if (!child) return {};
  return child->kill();
}

bool Children::contains(std::uint32_t id) const { return table_->find(id) != nullptr; }

}  // namespace wenk::modules::shell
