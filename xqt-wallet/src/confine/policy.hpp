// The paths a phase can still reach (plans.hpp), as Landlock sees them: a few files and directory
// trees, each with the kinds of access the command needs there, and whether TCP connections may
// be made. A policy is plain data; landlock.hpp enforces it.
#pragma once

#include <string>
#include <vector>

#include "confine/plans.hpp"

namespace xqt::confine {

// Kinds of access beneath a path (a bit set).
enum Access : unsigned {
  kMayRead = 1u << 0,    // open files for reading
  kMayList = 1u << 1,    // open directories to list them
  kMayMake = 1u << 2,    // make regular files (and link them in)
  kMayWrite = 1u << 3,   // open files for writing
  kMayRemove = 1u << 4,  // unlink or rename away files
};

// `access` beneath `path` (the path itself when it is a file; where a symbolic link leads when
// it is one). A path that does not exist when the policy is enforced grants nothing.
struct Grant {
  std::string path;
  unsigned access = 0;
  friend bool operator==(const Grant&, const Grant&) = default;
};

// Everything not granted here is refused: opening, making, writing, removing and running files
// anywhere else, binding TCP ports, and connecting TCP sockets (unless `tcp_connect`).
struct Policy {
  std::vector<Grant> grants;
  bool tcp_connect = false;
  friend bool operator==(const Policy&, const Policy&) = default;
};

// The Landlock policy of `paths`, with `wallet_dir` where it names the wallet directory, and TCP
// connections when `tcp_connect`.
Policy policy_of(Paths paths, const std::string& wallet_dir, bool tcp_connect);

}  // namespace xqt::confine
