// What the exception being handled says, for catch-alls that log or answer it.
#pragma once

#include <exception>
#include <string>

namespace wenk {

// Call inside a catch block: the exception's what(), or "unknown error" for other types.
inline std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace wenk
