// StringOut: where a reader puts a string value that must not be held in a std::string, such as
// a seed phrase kept in locked memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xqt::json {

class StringOut {
 public:
  // Empties the destination.
  virtual void clear() = 0;
  // Appends `size` bytes; the destination's own memory is the only copy made.
  virtual void append(const char* data, std::size_t size) = 0;
  // What was appended since the last clear().
  virtual std::string_view view() const = 0;

  void push_back(char c) { append(&c, 1); }
  explicit operator std::string_view() const { return view(); }

 protected:
  ~StringOut() = default;
};

// Appends the UTF-8 form of `code_point` (a scalar value).
void append_utf8(StringOut& out, std::uint32_t code_point);

}  // namespace xqt::json
