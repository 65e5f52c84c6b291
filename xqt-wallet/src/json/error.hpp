// The error of a JSON read: a fixed message and the position where reading stopped.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace xqt::json {

class JsonError {
 public:
  // An error without a position (line 0), such as a failure of the byte stream or a record-level
  // error that has not been placed yet.
  explicit JsonError(std::string reason) : reason_(std::move(reason)) {}
  JsonError(std::string reason, std::uint64_t line, std::uint64_t column)
      : reason_(std::move(reason)), line_(line), column_(column) {}

  // The message alone, without the position.
  const std::string& reason() const { return reason_; }
  // 1-based line; 0 when the error has no position.
  std::uint64_t line() const { return line_; }
  // Column in bytes: the 1-based column of the byte concerned, 0 at the start of a line.
  std::uint64_t column() const { return column_; }
  bool has_position() const { return line_ != 0; }

  // The full text: the reason, then " at line L column C" when the error has a position.
  std::string message() const;

  friend bool operator==(const JsonError&, const JsonError&) = default;

 private:
  std::string reason_;
  std::uint64_t line_ = 0;
  std::uint64_t column_ = 0;
};

}  // namespace xqt::json
