// The one result type of calls that can fail across a folder boundary: a value, or the text
// a page (or the log) gets. Shaped like std::expected so that it can be swapped for it later.
// A failure that carries more than a text (an HTTP error's kind and URL) names its own error
// type: Result<T, E>, failed with fail_with(E).
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace wenk {

// A failure's text, worded as the caller shows it ("path: … (os error 2)").
struct Error {
  std::string text;
  bool operator==(const Error&) const = default;
};

// Wraps a failure so that it converts to any Result<T>.
struct Unexpected {
  Error error;
};
inline Unexpected fail(std::string text) { return Unexpected{Error{std::move(text)}}; }
inline Unexpected fail(Error error) { return Unexpected{std::move(error)}; }

// The same for a failure of another error type.
template <class E>
struct UnexpectedOf {
  E error;
};
template <class E>
UnexpectedOf<E> fail_with(E error) {
  return UnexpectedOf<E>{std::move(error)};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit on purpose
  template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, Unexpected> &&
                                              !std::is_same_v<std::decay_t<U>, UnexpectedOf<E>>>>
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT
  Result(Unexpected failure)  // NOLINT
    requires std::is_same_v<E, Error>
      : state_(std::in_place_index<1>, std::move(failure.error)) {}
  Result(UnexpectedOf<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const {
    assert(!has_value());
    return std::get<1>(state_);
  }
  E& error() {
    assert(!has_value());
    return std::get<1>(state_);
  }

  bool operator==(const Result&) const = default;

 private:
  std::variant<T, E> state_;
};

template <>
class [[nodiscard]] Result<void, Error> {
 public:
  Result() = default;
  Result(Unexpected failure) : error_(std::move(failure.error)), failed_(true) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const Error& error() const {
    assert(failed_);
    return error_;
  }
  bool operator==(const Result&) const = default;

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace wenk
