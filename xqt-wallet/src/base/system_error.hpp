// A failure of the operating system, and its text as every message shows it.
#pragma once

#include <string>
#include <utility>

namespace xqt {

// A failure of the operating system: its error number, or for the few failures without a
// number, a fixed message.
class SystemError {
 public:
  static SystemError from_errno(int code) { return SystemError(code, {}); }
  // errno as it stands now.
  static SystemError last();
  static SystemError with_message(std::string message) {
    return SystemError(0, std::move(message));
  }

  int code() const { return code_; }  // 0 when the error carries no number
  std::string message() const;

 private:
  SystemError(int code, std::string message) : code_(code), fixed_(std::move(message)) {}
  int code_;
  std::string fixed_;
};

// The C library's description of `code`, then " (os error <code>)".
std::string system_error_text(int code);

}  // namespace xqt
