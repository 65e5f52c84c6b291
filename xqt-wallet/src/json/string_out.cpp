#include "json/string_out.hpp"

#include <string.h>

#include <string>

#include "text/utf8.hpp"

namespace xqt::json {

void append_utf8(StringOut& out, std::uint32_t code_point) {
  std::string bytes;  // at most four bytes, held in the string object itself, and wiped
  text::append_utf8(bytes, code_point);
  out.append(bytes.data(), bytes.size());
  ::explicit_bzero(bytes.data(), bytes.size());
}

}  // namespace xqt::json
