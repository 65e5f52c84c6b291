// The wallet store's file-system operations: making the wallet directory, reading a wallet file,
// and writing a new wallet file so that it is never overwritten and never seen half written.
//
// A wallet directory or wallet file is trusted only when it belongs to the user (or root) and
// neither group nor others can write to it: anyone else who could write there could swap a
// wallet for one whose address is theirs. Refusals are system errors with a fixed message that
// names the path and what to do.
#pragma once

#include <signal.h>

#include <expected>
#include <string>
#include <string_view>

#include "keys/secret.hpp"
#include "report.hpp"

namespace xqt::store {

// A wallet file is a name, a phrase and an address: anything larger is not one.
inline constexpr std::size_t kMaxWalletFileSize = 64 * 1024;

// Creates the directory `path` and every missing parent, each with mode 0700 (less the umask),
// and syncs the parent of each directory it made, so that the new entries are on disk. A
// directory that exists, at any level, is accepted unchanged.
std::expected<void, SystemError> create_dirs(const std::string& path);

// The whole content of the wallet file `file_name` in the wallet directory `dir`, in secret
// memory. Refused, with a message: a directory or file that is not trusted, a file that is not a
// regular file (a FIFO or a device is never read, so it cannot hang or flood the program) or
// is larger than kMaxWalletFileSize. A directory in the file's place fails with EISDIR.
std::expected<keys::SecretBuffer, SystemError> read_wallet_file(const std::string& dir,
                                                                const std::string& file_name);

// Makes `file_name`, in the trusted directory `dir`, a new file holding exactly `text`, mode
// 0600 (less the umask). An existing file is never replaced: that fails with EEXIST. The file
// appears only complete and on disk: `text` goes into an unnamed file in `dir` (O_TMPFILE),
// which is synced and then linked under its name, so that nothing is ever left of a write that
// did not finish, not even after SIGKILL or a power cut. Where the file system has no unnamed
// files or /proc is missing, a named temporary file (created exclusively as
// ".xqt-wallet-<pid>-<n>.tmp") is synced and renamed without replacing (linked and unlinked
// where the file system cannot do that). Then `dir` is synced. On failure nothing is left: no
// temporary file, and no new file even when only the final sync failed.
// It runs inside `window`: a signal that would end the process and arrived meanwhile abandons
// the write before the file gets its name (EINTR), and acts once the window ends. A file size
// limit shows as the write's error (EFBIG); the SIGXFSZ that the write raised is dropped.
class DeferredTermination;
std::expected<void, SystemError> write_new_file(const std::string& dir,
                                                const std::string& file_name, std::string_view text,
                                                const DeferredTermination& window);

// Takes back the file `file_name` that write_new_file made in `dir`: removes it and syncs `dir`.
std::expected<void, SystemError> remove_new_file(const std::string& dir,
                                                 const std::string& file_name);

// Holds back every signal that can be held (all but SIGKILL and SIGSTOP) for its lifetime; one
// that arrived meanwhile acts when it ends, after the work in between has cleaned up after
// itself.
class DeferredTermination {
 public:
  DeferredTermination();
  ~DeferredTermination();
  DeferredTermination(const DeferredTermination&) = delete;
  DeferredTermination& operator=(const DeferredTermination&) = delete;

  // Whether a signal has arrived that will end the process when the window ends: it was not
  // blocked before, is not ignored, and either has a handler or ends the process by default
  // (SIGCHLD, SIGWINCH, SIGURG, SIGCONT and the stop signals do not).
  bool pending() const;

  // Drops `signal` if it is waiting and was not blocked before the window.
  void discard(int signal) const;

 private:
  sigset_t previous_;
};

}  // namespace xqt::store
