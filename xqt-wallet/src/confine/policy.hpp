// What a command may still reach once it knows its paths: a few files and directory trees, each
// with the kinds of access the command needs there, whether it may open sockets, and whether it
// may open TCP connections. A policy is plain data; confine.hpp enforces it.
#pragma once

#include <string>
#include <vector>

namespace xqt::confine {

// Kinds of access beneath a path (a bit set).
enum Access : unsigned {
  kReadFiles = 1u << 0,    // open files for reading
  kListDirs = 1u << 1,     // open directories to list them
  kMakeFiles = 1u << 2,    // make regular files (and link them in)
  kWriteFiles = 1u << 3,   // open files for writing
  kRemoveFiles = 1u << 4,  // unlink or rename away files
};

// `access` beneath `path` (the path itself when it is a file; where a symbolic link leads when
// it is one). A path that does not exist when the policy is enforced grants nothing.
struct Grant {
  std::string path;
  unsigned access = 0;
  friend bool operator==(const Grant&, const Grant&) = default;
};

// Everything not granted here is refused: opening, making, writing, removing and running files
// anywhere else, binding TCP ports, opening sockets (unless `sockets`) and connecting TCP
// sockets (unless `tcp_connect`).
struct Policy {
  std::vector<Grant> grants;
  bool sockets = false;
  bool tcp_connect = false;
  friend bool operator==(const Policy&, const Policy&) = default;
};

// show and list, once their wallet file or directory is open: no path at all, no socket.
Policy reading_opened_files();
// new, once its new file is open: make files in `wallet_dir` (the new one under its name) and
// remove them (its temporary file, or the new one taken back), but open none, old or new.
Policy making_wallets(const std::string& wallet_dir);
// balance, once its wallet file is open: read only what name resolution and the shared
// libraries read (the resolver's files in /etc, the library directories), open sockets and
// connect TCP; nothing below the home directory, nothing else in /etc or /run.
Policy talking_to_nodes();

}  // namespace xqt::confine
