/*
 * Decides whether a stream gets colour and writes styled text to it. write_exit picks the
 * descriptor, and write_styled asks colour_wanted, with the process environment and isatty, which
 * form of the text to send.
 */
#include "cli/output.hpp"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/write_all.hpp"
#include "cli/parser.hpp"
#include "cli/styled.hpp"

namespace xqt::cli {

bool colour_wanted(const EnvLookup& env, bool is_terminal) {
  const auto set_non_empty = [&](const char* name) {
    auto value = env(name);
    return value && !value->empty();
  };
  if (set_non_empty("NO_COLOR")) return false;
  if (set_non_empty("CLICOLOR_FORCE")) return true;
  const auto clicolor = env("CLICOLOR");
  if (clicolor && *clicolor == "0") return false;
  if (!is_terminal) return false;
  // A dumb or unset TERM does not settle it: on a terminal, a CLICOLOR other than 0, even an empty
  // one, or the mere presence of CI still gives colour.
  if (auto term = env("TERM"); term && *term != "dumb") return true;
  if (clicolor) return true;
  return env("CI").has_value();
}

void write_styled(int fd, const StyledText& text) {
  const EnvLookup process_env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  const bool colour = colour_wanted(process_env, ::isatty(fd) == 1);
  (void)write_all(fd, colour ? text.ansi() : text.plain_text());
}

int write_exit(const Exit& exit) {
  write_styled(exit.stream == Exit::Stream::kStdout ? STDOUT_FILENO : STDERR_FILENO, exit.text);
  return exit.status;
}

}  // namespace xqt::cli
