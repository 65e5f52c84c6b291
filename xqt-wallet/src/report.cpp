/*
 * Lays out failures as text, and holds the writes to the standard streams and the immediate
 * process exits. A report may capture its stack when constructed, but the text is put together
 * only in render(). A failed write to standard output ends in the fatal stop, which reports on
 * standard error, where failures are dropped, so the chain ends there.
 */
#include "report.hpp"

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/system_error.hpp"
#include "base/write_all.hpp"

namespace xqt {
namespace {

// The stack-trace switch: XQT_BACKTRACE set to "1" (or "full").
bool backtrace_wanted() {
  const char* value = std::getenv("XQT_BACKTRACE");
  return value != nullptr && (std::strcmp(value, "1") == 0 || std::strcmp(value, "full") == 0);
}

// "module(mangled+0x1f) [0x...]" with the C++ name in its readable form.
std::string readable_frame(std::string_view frame) {
  const size_t open = frame.find('(');
  const size_t plus = frame.find('+', open);
  // A frame without a symbol, such as "prog(+0x1f) [0x...]", has the plus right after the
  // parenthesis and is kept as it is.
  if (open == std::string_view::npos || plus == std::string_view::npos || plus == open + 1) {
    return std::string(frame);
  }
  const std::string mangled(frame.substr(open + 1, plus - open - 1));
  int status = 0;
  // The result comes from malloc, so it is freed below. Names that are not mangled C++, such as
  // "main", fail here and leave the frame raw.
  char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
  if (status != 0 || name == nullptr) return std::string(frame);
  std::string text =
      std::string(frame.substr(0, open + 1)) + name + std::string(frame.substr(plus));
  std::free(name);
  return text;
}

// Keeps at most 64 frames, innermost first. `symbols` is one malloc block that also holds the
// strings, hence the single free; if it is null, each frame prints as "?".
std::string capture_backtrace() {
  void* frames[64];
  int count = ::backtrace(frames, 64);
  char** symbols = ::backtrace_symbols(frames, count);
  std::string text;
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%4d: ", i);
    text += number;
    text += symbols != nullptr ? readable_frame(symbols[i]) : "?";
    text += '\n';
  }
  std::free(symbols);
  return text;
}

}  // namespace

Report::Report(std::string message, std::vector<std::string> causes)
    : message_(std::move(message)), causes_(std::move(causes)) {
  if (backtrace_wanted()) backtrace_ = capture_backtrace();
}

std::string Report::render() const {
  std::string text = "Error: " + message_;
  if (!causes_.empty()) {
    text += "\n\nCaused by:";
    const bool numbered = causes_.size() > 1;
    // Seven is the width of the "%5zu: " lead-in, so the further lines of a numbered cause align
    // under its text.
    const std::string indent(numbered ? 7 : 4, ' ');
    for (size_t i = 0; i < causes_.size(); ++i) {
      text += '\n';
      if (numbered) {
        char lead_in[32];
        std::snprintf(lead_in, sizeof lead_in, "%5zu: ", i);
        text += lead_in;
      } else {
        text += indent;
      }
      for (char c : causes_[i]) {
        text += c;
        if (c == '\n') text += indent;
      }
    }
  }
  if (backtrace_) {
    std::string_view trace = *backtrace_;
    // Each captured frame ends in a line feed; trimming the last one lets the report end in
    // exactly one.
    while (!trace.empty() && std::strchr(" \t\r\n", trace.back()) != nullptr)
      trace.remove_suffix(1);
    text += "\n\nStack backtrace:\n";
    text += trace;
  }
  text += '\n';
  return text;
}

void write_stdout(std::string_view text) {
  if (auto written = try_write_stdout(text); !written) stdout_fatal_stop(written.error());
}

std::expected<void, SystemError> try_write_stdout(std::string_view text) {
  if (!write_all(STDOUT_FILENO, text)) return std::unexpected(SystemError::last());
  return {};
}

void stdout_fatal_stop(const SystemError& error) {
  fatal_stop("failed printing to stdout: " + error.message());
}

void write_stderr(std::string_view text) { (void)write_all(STDERR_FILENO, text); }

void warn(std::string_view message) { write_stderr("Warning: " + std::string(message) + "\n"); }

void fatal_stop(std::string_view message) {
  write_stderr(message);
  write_stderr("\n");
  // _Exit runs no destructors or exit handlers and need not flush stdio buffers, so any undoing
  // has to happen before the call.
  std::_Exit(101);
}

void out_of_memory() {
  write_stderr("Error: out of memory\n");
  std::_Exit(1);
}

}  // namespace xqt
