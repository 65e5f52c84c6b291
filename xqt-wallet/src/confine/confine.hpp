// Confinement: the process gives up what its command does not need, so that a bug in the code
// that handles outside bytes (a node's reply, a wallet file) cannot reach other wallets or
// system secrets, change files, type into the terminal, talk to local daemons or run programs.
// Best effort: on a kernel without one of these facilities the command runs as it would without
// it. Confinement never fails a command and never changes its output.
#pragma once

#include "confine/policy.hpp"

namespace xqt::confine {

// First thing of every run, before anything is opened: every descriptor above 2 that the parent
// left open is closed.
void close_inherited_descriptors();

// Next, for every run: no new privileges (set-user-ID programs no longer raise them), and the
// system calls no command makes (running a program, tracing or reading other processes,
// mounting, namespaces, loading code into the kernel, keys, io_uring) fail with EPERM.
void forbid_foreign_calls();

// From now on the process may touch only what `policy` grants (Landlock, as far as the running
// kernel has it), and these fail with EPERM: ioctl (so nothing is typed into a terminal or
// changes its settings), changing any file's mode, owner, extended attributes or times, acting
// on another process, watching files, reading the kernel's log, opening files by handle, making
// the process dumpable again, and, unless the policy allows sockets, opening any socket. Every
// capability is dropped (as root; for any other user there is none). Each call narrows what
// earlier calls allowed; nothing widens it again.
void limit_to(const Policy& policy);

// Once a node's connection is open: sockets only for TCP and UDP over IPv4 and IPv6, so no
// UNIX, netlink, packet, raw or vsock socket and no socket pair.
void keep_only_internet_sockets();

}  // namespace xqt::confine
