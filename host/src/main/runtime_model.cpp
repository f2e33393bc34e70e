/*
 * Wires up the executors; the strings name each pool's work in its queue-full message.
 */
#include "src/main/runtime_model.h"

#include <utility>

namespace wenk {

RuntimeModel::RuntimeModel(platform::Platform& platform, ProxyLookup proxies)
    : ui_(platform),
      quick_(0, kMaxQuickWaiting, "calls"),
      long_(kLongWorkers, kMaxLongWaiting, "file operations"),
      http_(std::move(proxies)) {}

}  // namespace wenk
