/*
 * Encodes one code point on the stack, then appends only the bytes used.
 */
#include "json/string_out.hpp"

#include <cstdint>

#include "text/utf8.hpp"

namespace xqt::json {

void append_utf8(StringOut& out, std::uint32_t code_point) {
  char bytes[4];
  out.append(bytes, text::encode_utf8(code_point, bytes));
}

}  // namespace xqt::json
