// Confinement: the process gives up what its command does not need, so that a bug in the code
// that handles outside bytes (a node's reply, a wallet file) cannot reach other wallets, write
// files or run programs. Best effort: on a kernel without one of these facilities the command
// runs as it would without it. Confinement never fails a command and never changes its output.
#pragma once

#include "confine/policy.hpp"

namespace xqt::confine {

// First thing of every run: no new privileges (set-user-ID programs no longer raise them), and
// the system calls no command makes (running a program, tracing or reading other processes,
// mounting, namespaces, loading code into the kernel, keys, io_uring) fail with EPERM.
void forbid_foreign_calls();

// From now on the process may touch only what `policy` grants (Landlock, as far as the running
// kernel has it). Each call narrows what earlier calls allowed; nothing widens it again.
void limit_to(const Policy& policy);

}  // namespace xqt::confine
