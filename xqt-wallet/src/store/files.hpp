// The wallet store's file-system operations: making the wallet directory, reading a wallet file
// whole, and writing a new wallet file so that it is never overwritten and never seen half
// written.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "report.hpp"

namespace xqt::store {

// Creates the directory `path` and every missing parent, each with mode 0700 (less the umask).
// A directory that exists, at any level, is accepted unchanged.
std::expected<void, SystemError> create_dirs(const std::string& path);

// The whole content of the file at `path`.
std::expected<std::string, SystemError> read_file(const std::string& path);

// Makes `path`, an entry of the directory `dir`, a new file holding exactly `text`, mode 0600
// (less the umask). An existing file is never replaced: that fails with EEXIST. The file appears
// under `path` only complete and on disk: `text` goes into a temporary file in `dir`, created
// exclusively under a name ending in ".tmp", which is synced, linked to `path` and unlinked;
// then `dir` is synced. On failure the temporary file is gone and `path` is untouched, except
// when only the final sync of `dir` fails (the complete file is then in place).
std::expected<void, SystemError> write_new_file(const std::string& dir, const std::string& path,
                                                std::string_view text);

}  // namespace xqt::store
