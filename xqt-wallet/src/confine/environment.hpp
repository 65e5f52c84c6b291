// The process's environment, pared down to what a command reads: a variable that the user's
// shell exports for other programs (an API key, a token) has no business in a process that talks
// to the network.
#pragma once

#include <span>
#include <string_view>

namespace xqt::confine {

// Every environment variable whose name is not in `kept` is taken out of the environment, and
// its text ("NAME=value") is overwritten with zeros where it lies (for the environment the
// process started with: its initial stack, which /proc/PID/environ shows), so that no copy of it
// stays in the process. The kept ones stay in their order. Nothing in the program may set a
// variable before this (its text could lie in read-only memory).
void keep_only_environment(std::span<const std::string_view> kept);

}  // namespace xqt::confine
