// What a command may still reach once it knows its paths: a few directory trees, each with the
// kinds of access the command needs there, and whether it may open TCP connections. A policy is
// plain data; confine.hpp enforces it.
#pragma once

#include <string>
#include <vector>

namespace xqt::confine {

// Kinds of access beneath a path (a bit set).
enum Access : unsigned {
  kReadFiles = 1u << 0,    // open files for reading
  kListDirs = 1u << 1,     // open directories to list or sync them
  kMakeFiles = 1u << 2,    // make regular files (and link them in)
  kWriteFiles = 1u << 3,   // open files for writing
  kRemoveFiles = 1u << 4,  // unlink or rename away files
};

// `access` beneath `path` (the path itself when it is a file). A path that does not exist when
// the policy is enforced grants nothing.
struct Grant {
  std::string path;
  unsigned access = 0;
  friend bool operator==(const Grant&, const Grant&) = default;
};

// Everything not granted here is refused: opening, making, writing, removing and running files
// anywhere else, binding TCP ports, and (unless `tcp_connect`) connecting TCP sockets.
struct Policy {
  std::vector<Grant> grants;
  bool tcp_connect = false;
};

// show: read the wallet files in `wallet_dir`, and `wallet_file` wherever a symbolic link in
// the directory leads (a refusal of what is there stays the program's own).
Policy reading_wallets(const std::string& wallet_dir, const std::string& wallet_file);
// list: list `wallet_dir`.
Policy listing_wallets(const std::string& wallet_dir);
// new: make, write and remove files in `wallet_dir`, and sync it.
Policy making_wallets(const std::string& wallet_dir);
// balance, once the wallet is read: connect to nodes, and read what name resolution, TLS and
// the shared libraries read beneath the system's own trees; nothing below the home directory.
Policy talking_to_nodes();

}  // namespace xqt::confine
