// A running process as /proc shows it to root: its status lines, the system call it waits in,
// its open descriptors, its threads, children, limits and listening sockets.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace xqt::testing {

// The line of /proc/<pid>/status that starts with `field` and ":" ("CapEff:\t0000000000000000"),
// empty when there is none.
std::string status_line(pid_t pid, const std::string& field);

// Waits until process `pid` sits in a write to descriptor `fd`; false after 30 s.
bool waits_in_write(pid_t pid, int fd);

// The open descriptors of process `pid`, each with what it refers to ("/dev/null",
// "pipe:[1234]", "socket:[5678]").
std::map<int, std::string> descriptors(pid_t pid);

// The status flags of descriptor `fd` of process `pid`, as /proc shows them: the access mode and
// the flags of the open file (O_APPEND, O_NONBLOCK...), with O_CLOEXEC when the descriptor has
// it; -1 when there is no such descriptor.
int status_flags(pid_t pid, int fd);

// The child processes of process `pid`, of all its threads.
std::vector<pid_t> children(pid_t pid);

// The threads of process `pid` (their ids, the process's own first).
std::vector<pid_t> threads(pid_t pid);

// A resource limit of process `pid` as /proc/<pid>/limits shows it ("Max cpu time": its soft and
// hard values, "unlimited" or a number); empty when there is no such line.
struct ShownLimit {
  std::string soft;
  std::string hard;
};
ShownLimit limit_of(pid_t pid, const std::string& name);

// How many of the TCP sockets that process `pid` holds listen (IPv4 or IPv6).
std::size_t listening_sockets(pid_t pid);

}  // namespace xqt::testing
