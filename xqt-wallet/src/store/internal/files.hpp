// The wallet store's file-system operations: making the wallet directory, reading a wallet file,
// and writing a new wallet file so that it is never overwritten and never seen half written.
//
// A wallet directory or wallet file is trusted only when it belongs to the user (or root) and
// neither group nor others can write to it: anyone else who could write there could swap a
// wallet for one whose address is theirs. Refusals are system errors with a fixed message that
// names the path and what to do.
#pragma once

#include <signal.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "keys/secret.hpp"
#include "report.hpp"

namespace xqt::store {

// A wallet file is a name, a phrase and an address: anything larger is not one.
inline constexpr std::size_t kMaxWalletFileSize = 64 * 1024;

// Creates the directory `path` and every missing parent, each with mode 0700 (less the umask),
// and syncs the parent of each directory it made, so that the new entries are on disk. A
// directory that exists, at any level, is accepted unchanged.
std::expected<void, SystemError> create_dirs(const std::string& path);

// The wallet file `file_name` in the wallet directory `dir`, opened for reading and checked, but
// not read yet. Refused, with a message: a directory or file that is not trusted, a file that is
// not a regular file (a FIFO or a device is never read, so it cannot hang or flood the program)
// or is larger than kMaxWalletFileSize. A directory in the file's place fails with EISDIR.
std::expected<UniqueFd, SystemError> open_wallet_file(const std::string& dir,
                                                      const std::string& file_name);

// The whole content of the wallet file that open_wallet_file opened, in secret memory; refused
// when it has grown beyond kMaxWalletFileSize since.
std::expected<keys::SecretBuffer, SystemError> read_wallet_file(const UniqueFd& file);

class DeferredTermination;

// A new wallet file in the making: the file is made first, before the process gives up the right
// to make files that it can open, and gets its content and its name afterwards.
//
// An existing file is never replaced. The file appears only complete and on disk: its text goes
// into an unnamed file in the directory (O_TMPFILE), which is synced and then linked under its
// name, so that nothing is ever left of a write that did not finish, not even after SIGKILL or a
// power cut. Where the file system has no unnamed files or /proc is missing, a named temporary
// file (created exclusively as ".xqt-wallet-<pid>-<n>.tmp") is synced and renamed without
// replacing (linked and unlinked where the file system cannot do that). Then the directory is
// synced. On failure nothing is left: no temporary file, and no new file even when only the
// final sync failed.
class NewFile {
 public:
  enum class Kind { kUnnamedWherePossible, kNamedTemporary };

  // Opens the trusted wallet directory `dir` and makes the file in it, mode 0600 (less the
  // umask): unnamed where possible, unless `kind` asks for the named temporary file.
  static std::expected<NewFile, SystemError> make(const std::string& dir,
                                                  Kind kind = Kind::kUnnamedWherePossible);

  NewFile(NewFile&& other) noexcept
      : dir_(std::move(other.dir_)),
        file_(std::move(other.file_)),
        temporary_name_(std::exchange(other.temporary_name_, {})) {}
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile();  // removes a temporary file that has not been named

  // Writes exactly `text`, syncs it and gives it the name `file_name` (EEXIST where that is
  // taken), then syncs the directory. It runs inside `window`: a signal that would end the
  // process and arrived meanwhile abandons the write before the file gets its name (EINTR), and
  // acts once the window ends. A file size limit shows as the write's error (EFBIG); the SIGXFSZ
  // that the write raised is dropped.
  std::expected<void, SystemError> store(const std::string& file_name, std::string_view text,
                                         const DeferredTermination& window);

  // Takes back the file that store() named `file_name`: removes it and syncs the directory.
  std::expected<void, SystemError> take_back(const std::string& file_name);

 private:
  NewFile(UniqueFd dir, UniqueFd file, std::string temporary_name)
      : dir_(std::move(dir)), file_(std::move(file)), temporary_name_(std::move(temporary_name)) {}
  std::expected<void, SystemError> name(const std::string& file_name);

  UniqueFd dir_;
  UniqueFd file_;
  std::string temporary_name_;  // empty for the unnamed file, and once renamed
};

// Makes `file_name` in the trusted directory `dir` a new file holding exactly `text`: NewFile's
// make() and store() at once.
std::expected<void, SystemError> write_new_file(
    const std::string& dir, const std::string& file_name, std::string_view text,
    const DeferredTermination& window, NewFile::Kind kind = NewFile::Kind::kUnnamedWherePossible);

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
