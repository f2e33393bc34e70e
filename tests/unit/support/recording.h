// The shared fakes of the bridge's outward edges: a script sink that records, and a runtime that
// runs everything inline.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/router.h"
#include "common/executor.h"

namespace wenk::testing_support {

// Collects the scripts handed over, in order, with their windows. Answers arrive as callback
// scripts (the sink has no message replies). Safe to feed from several threads; read the
// fields directly once the writers are done, or take a snapshot() while they run.
class RecordingSink : public bridge::ScriptSink {
 public:
  void eval(bridge::WindowId window, std::string script) override {
    std::lock_guard lock(mutex_);
    windows.push_back(window);
    scripts.push_back(std::move(script));
  }
  std::vector<std::string> snapshot() const {
    std::lock_guard lock(mutex_);
    return scripts;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    windows.clear();
    scripts.clear();
  }

  std::vector<bridge::WindowId> windows;
  std::vector<std::string> scripts;

 private:
  mutable std::mutex mutex_;
};

// Runs worker tasks inline, so answers are there when a call returns. With `full` set, new
// work is refused with that text, as a pool with a full queue refuses it.
class InlineRuntime : public Executor {
 public:
  Status try_post(Task task) override {
    if (full) return fail(*full);
    post(std::move(task));
    return {};
  }
  void post(Task task) override {
    ++spawned;
    task();
  }
  int spawned = 0;
  std::optional<std::string> full;
};

}  // namespace wenk::testing_support
