// The failure of decoding a record from JSON; what() is the whole page-facing text
// ("missing field `path`", "invalid type: string \"x\", expected u32", ...).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace wenk::decode {

class DecodeError : public std::runtime_error {
 public:
  explicit DecodeError(const std::string& text) : std::runtime_error(text) {}
  // A tag that named none of its variants: `name` is the name it gave.
  DecodeError(const std::string& text, std::string name)
      : std::runtime_error(text), unknown_variant_(std::make_shared<const std::string>(std::move(name))) {}

  // The name of an unknown variant when that is the failure, else nullptr. Callers that word
  // the failure differently for unknown names ask this, not the text.
  const std::string* unknown_variant() const noexcept { return unknown_variant_.get(); }

 private:
  // Shared, so that copying the error (as exceptions are) cannot throw.
  std::shared_ptr<const std::string> unknown_variant_;
};

}  // namespace wenk::decode
