// Confinement: the process gives up what its command does not need, so that a bug in the code
// that handles outside bytes (a node's reply, a wallet file) cannot reach other wallets or
// system secrets, change files, read or type into the terminal, talk to local daemons, start
// processes or run code of its own making. What each command keeps, phase by phase, is its plan
// (plans.hpp). Best effort: on a kernel without one of these facilities the command runs as it
// would without it. Confinement never fails a command and never changes its output.
#pragma once

#include <string>

#include "confine/plans.hpp"

namespace xqt::confine {

// First thing of every run, before anything is opened: every descriptor above 2 that the parent
// left open is closed.
void close_inherited_descriptors();

// Next, for every run: no new privileges (set-user-ID programs no longer raise them), no memory
// that was writable becomes executable and none is both (where the kernel has PR_SET_MDWE), and
// the system calls no command makes (running a program, tracing or reading other processes,
// mounting, namespaces, loading code into the kernel, keys, io_uring) fail with EPERM.
void forbid_foreign_calls();

// Enters `phase` of the plan of `command`: from now on the process reaches only the phase's paths
// (Landlock, as far as the running kernel has it; `wallet_dir` for the plans that name it), makes
// only the system calls of the phase's groups (every other fails with an errno), holds no
// capability (as root; for any other user there is none) and keeps within the phase's resource
// limits. Each phase narrows what earlier phases allowed; nothing widens it again.
void enter(CommandId command, Phase phase, const std::string& wallet_dir = {});

}  // namespace xqt::confine
