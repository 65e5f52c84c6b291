// The error report: the one value in which every command failure travels back to main, and the
// process's output and exit policy (the writers of the standard streams, the fatal stop). The
// system error it carries is the bottom layer's (base/system_error.hpp).
#pragma once

#include <concepts>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/system_error.hpp"

namespace xqt {

// An error of a module: it has a message and, optionally, the messages of the errors beneath
// it, nearest first (`causes()`).
template <class E>
concept Error = requires(const E& e) {
  { e.message() } -> std::convertible_to<std::string>;
};
template <class E>
concept ChainedError = Error<E> && requires(const E& e) {
  { e.causes() } -> std::convertible_to<std::vector<std::string>>;
};

template <Error E>
std::vector<std::string> error_chain(const E& error) {
  if constexpr (ChainedError<E>) {
    return error.causes();
  } else {
    return {};
  }
}

// A top message, the causes beneath it (nearest first) and, when XQT_BACKTRACE=1 is set in the
// environment at the time it is made, the stack trace of where it was made.
class Report {
 public:
  // The three ways of making a report; there is no other.
  static Report from_message(std::string message) { return Report(std::move(message), {}); }
  template <Error E>
  static Report from_error(const E& error) {
    return Report(std::string(error.message()), error_chain(error));
  }
  template <Error E>
  static Report with_context(std::string context, const E& error) {
    std::vector<std::string> causes{std::string(error.message())};
    for (auto& cause : error_chain(error)) causes.push_back(std::move(cause));
    return Report(std::move(context), std::move(causes));
  }

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }
  const std::optional<std::string>& backtrace() const { return backtrace_; }

  // The exact text main writes to standard error, final line feed included.
  std::string render() const;

 private:
  Report(std::string message, std::vector<std::string> causes);
  std::string message_;
  std::vector<std::string> causes_;
  std::optional<std::string> backtrace_;
};

template <class T>
using Result = std::expected<T, Report>;

// Writes all of `text` to standard output; a failed write is a fatal stop with the message
// "failed printing to stdout: " and the system error text.
void write_stdout(std::string_view text);

// The same write, for a caller that has something to undo before the fatal stop: the error of
// the write that failed, which the caller then hands to stdout_fatal_stop.
std::expected<void, SystemError> try_write_stdout(std::string_view text);
[[noreturn]] void stdout_fatal_stop(const SystemError& error);

// Writes `text` to standard error; failures are ignored.
void write_stderr(std::string_view text);

// A warning: the command goes on, and the user is told at once, on standard error, as
// "Warning: " + `message` and a line feed. It is the one line a command writes there itself:
// the outcome (a report, or none) is still main's to print.
void warn(std::string_view message);

// Writes `message` and a line feed to standard error and ends the process with status 101.
[[noreturn]] void fatal_stop(std::string_view message);

// Running out of memory: writes the report "Error: out of memory" and a line feed to standard
// error and ends the process with status 1. It allocates nothing, so it serves as the new handler:
// an allocation that fails never throws, not even inside code that may not throw.
[[noreturn]] void out_of_memory();

}  // namespace xqt
