// Where the engine keeps an application's website data and cache. The web context hands these
// to the engine, and the sandbox check makes sure they can exist before the engine binds them.
#pragma once

#include <string>

namespace wenk::platform::gtk {

struct EngineStorage {
  std::string data;
  std::string cache;
};

EngineStorage engine_storage(const std::string& app_id);

}  // namespace wenk::platform::gtk
