// Writing a whole text to a descriptor.
#pragma once

#include <string_view>

namespace xqt {

// Writes all of `text` to descriptor `fd`, retrying short and interrupted writes; false when a
// write fails (errno tells why).
bool write_all(int fd, std::string_view text);

}  // namespace xqt
