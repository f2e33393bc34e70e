#include "src/main/runtime_model.h"

namespace wenk {

RuntimeModel::RuntimeModel(platform::Platform& platform)
    : ui_(platform),
      quick_(0, kMaxQuickWaiting, "calls"),
      long_(kLongWorkers, kMaxLongWaiting, "file operations") {}

}  // namespace wenk
