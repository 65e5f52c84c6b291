// Writing the command line's own output: the colour decision for a stream, and a writer that
// ignores failures.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/parser.hpp"
#include "cli/styled.hpp"

namespace xqt::cli {

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Whether styled text written to a stream gets its colours, from NO_COLOR, CLICOLOR_FORCE,
// CLICOLOR, TERM and CI and whether the stream is a terminal; the first rule that applies wins.
bool colour_wanted(const EnvLookup& env, bool is_terminal);

// Writes `text` to descriptor `fd` (1 or 2), in colour when the environment and the
// descriptor's terminal status want it. Failures to write are ignored.
void write_styled(int fd, const StyledText& text);

// Writes an exit of the parser to its stream; returns its exit status.
int write_exit(const Exit& exit);

}  // namespace xqt::cli
