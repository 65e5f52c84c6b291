#include "base/system_error.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace xqt {

SystemError SystemError::last() { return from_errno(errno); }

std::string SystemError::message() const { return code_ != 0 ? system_error_text(code_) : fixed_; }

std::string system_error_text(int code) {
  char buffer[256];
  // GNU strerror_r: returns the text, which may or may not live in `buffer`.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace xqt
