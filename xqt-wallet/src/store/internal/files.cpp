#include "store/internal/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/system_error.hpp"
#include "base/unique_fd.hpp"
#include "base/write_all.hpp"
#include "keys/secret.hpp"
#include "store/internal/quoted_path.hpp"

namespace xqt::store {
namespace {

using Failure = std::unexpected<SystemError>;

Failure last_error() { return Failure(SystemError::last()); }
Failure refusal(std::string message) { return Failure(SystemError::with_message(message)); }

std::string too_large() {
  return "larger than " + std::to_string(kMaxWalletFileSize) +
         " bytes, too large for a wallet file";
}

bool is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `path` without its last component and the slashes before it: "" for a relative path of one
// component, "/" for a component of the root.
std::string parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == path.npos) return {};
  path = path.substr(0, slash);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path.empty() ? "/" : path);
}

// Writes all of `text` to `fd` and syncs it. Under a file size limit the write fails with EFBIG
// and raises SIGXFSZ, which `window` holds: the error tells the user, so the signal is dropped.
bool write_synced(int fd, std::string_view text, const DeferredTermination& window) {
  if (write_all(fd, text) && ::fsync(fd) == 0) return true;
  const int error = errno;
  if (error == EFBIG) window.discard(SIGXFSZ);
  errno = error;
  return false;
}

// EINVAL: this file system has nothing to sync for a directory.
bool sync_directory(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }

// The refusal of a wallet directory or file (`what`, at `path`) that someone other than the user
// or root owns or could write to, with what to do about it; nothing when it is trusted.
std::optional<std::string> distrust(const struct stat& info, std::string_view what,
                                    const std::string& path, std::string_view private_mode) {
  const uid_t user = ::geteuid();
  if (info.st_uid != user && info.st_uid != 0) {
    const std::string id = std::to_string(user);
    return "the " + std::string(what) + " " + quoted_path(path) + " is owned by user id " +
           std::to_string(info.st_uid) + ", not by you (user id " + id + ") or root; check it, " +
           "then have root run: chown " + id + " " + quoted_path(path);
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "the " + std::string(what) + " " + quoted_path(path) +
           " can be written by group or others (mode " + mode + "); check it, then run: chmod " +
           std::string(private_mode) + " " + quoted_path(path);
  }
  return std::nullopt;
}

// Opens the wallet directory `dir` with `flags` and checks that it is trusted.
std::expected<UniqueFd, SystemError> open_trusted_dir(const std::string& dir, int flags) {
  UniqueFd directory(::open(dir.c_str(), flags | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return last_error();
  struct stat info{};
  if (::fstat(directory.get(), &info) != 0) return last_error();
  if (auto refused = distrust(info, "wallet directory", dir, "700")) {
    return refusal(std::move(*refused));
  }
  return directory;
}

// Makes a file exclusively under a temporary name of its own in `dir`: its descriptor and name,
// or an error.
std::expected<std::pair<UniqueFd, std::string>, SystemError> make_temporary(int dir) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string name =
        ".xqt-wallet-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    UniqueFd file(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (file) return std::pair{std::move(file), std::move(name)};
    if (errno != EEXIST) return last_error();
  }
  return Failure(SystemError::from_errno(EEXIST));
}

// An unnamed file in `dir`, or an empty descriptor where the file system has none, or where
// /proc, through which it is linked, is missing (nothing was made then).
std::expected<UniqueFd, SystemError> make_unnamed(int dir) {
  UniqueFd file(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (!file) {
    // EISDIR: a kernel that does not know O_TMPFILE opened the directory itself.
    if (errno == EOPNOTSUPP || errno == EISDIR) return UniqueFd();
    return last_error();
  }
  if (::access("/proc/self/fd", F_OK) != 0) return UniqueFd();
  return file;
}

// What a signal does when nothing was set for it: most end the process.
bool ends_process_by_default(int signal) {
  switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::expected<void, SystemError> create_dirs(const std::string& path) {
  int error = 0;
  if (::mkdir(path.c_str(), 0700) != 0) {
    error = errno;
    if (error == ENOENT) {
      if (const std::string parent = parent_of(path); !parent.empty()) {
        if (auto made = create_dirs(parent); !made) return made;
        error = ::mkdir(path.c_str(), 0700) == 0 ? 0 : errno;
      }
    }
  }
  if (error != 0) {
    // Whatever the error (EEXIST, or EACCES from some file systems), a directory that is there
    // will do, including one that another process made meanwhile.
    if (is_directory(path)) return {};
    return Failure(SystemError::from_errno(error));
  }
  // The new directory's entry lives in its parent.
  const std::string parent = parent_of(path);
  UniqueFd directory(
      ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0 || !sync_directory(directory.get())) return last_error();
  return {};
}

std::expected<UniqueFd, SystemError> open_wallet_file(const std::string& dir,
                                                      const std::string& file_name) {
  // O_PATH: a directory that may be searched but not listed is fine for reading a file in it.
  auto directory = open_trusted_dir(dir, O_PATH);
  if (!directory) return Failure(std::move(directory.error()));

  // O_NONBLOCK: opening a FIFO does not wait for a writer.
  UniqueFd file(::openat(directory->get(), file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) return last_error();
  struct stat info{};
  if (::fstat(file.get(), &info) != 0) return last_error();
  if (S_ISDIR(info.st_mode)) return Failure(SystemError::from_errno(EISDIR));
  if (!S_ISREG(info.st_mode)) return refusal("not a regular file");
  const std::string path = dir + "/" + file_name;
  if (auto refused = distrust(info, "wallet file", path, "600")) return refusal(*refused);
  if (static_cast<std::size_t>(info.st_size) > kMaxWalletFileSize) return refusal(too_large());
  return file;
}

std::expected<keys::SecretBuffer, SystemError> read_wallet_file(const UniqueFd& file) {
  // One byte more than the limit tells a file that grew since it was opened.
  keys::SecretBuffer content(kMaxWalletFileSize + 1);
  content.resize(kMaxWalletFileSize + 1);
  std::size_t size = 0;
  for (;;) {
    const ssize_t got = ::read(file.get(), content.data() + size, content.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (size > kMaxWalletFileSize) return refusal(too_large());
  }
  content.resize(size);
  return content;
}

std::expected<NewFile, SystemError> NewFile::make(const std::string& dir, Kind kind) {
  auto directory = open_trusted_dir(dir, O_RDONLY);
  if (!directory) return Failure(std::move(directory.error()));
  if (kind == Kind::kUnnamedWherePossible) {
    auto unnamed = make_unnamed(directory->get());
    if (!unnamed) return Failure(std::move(unnamed.error()));
    if (*unnamed) return NewFile(std::move(*directory), std::move(*unnamed), "");
  }
  auto named = make_temporary(directory->get());
  if (!named) return Failure(std::move(named.error()));
  return NewFile(std::move(*directory), std::move(named->first), std::move(named->second));
}

NewFile::~NewFile() {
  if (dir_ && !temporary_name_.empty()) ::unlinkat(dir_.get(), temporary_name_.c_str(), 0);
}

std::expected<void, SystemError> NewFile::store(const std::string& file_name, std::string_view text,
                                                const DeferredTermination& window) {
  if (!write_synced(file_.get(), text, window)) return last_error();
  // Interrupted: nothing is stored, and the signal acts once the file is closed or removed.
  if (window.pending()) return Failure(SystemError::from_errno(EINTR));
  if (auto named = name(file_name); !named) return named;
  if (!sync_directory(dir_.get())) {
    // The wallet might not survive a crash, and its phrase has not been shown: take it back,
    // so that the failure means that nothing was stored.
    const SystemError error = SystemError::last();
    ::unlinkat(dir_.get(), file_name.c_str(), 0);
    return Failure(error);
  }
  return {};
}

// Gives the written file the name `file_name`, never replacing a file of that name, and closes
// it.
std::expected<void, SystemError> NewFile::name(const std::string& file_name) {
  if (temporary_name_.empty()) {
    // The unnamed file's own link in /proc; linkat follows it to the file and, like rename
    // without replacing, fails with EEXIST where the name is taken.
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    if (::linkat(AT_FDCWD, self.c_str(), dir_.get(), file_name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return last_error();
    }
    if (!file_.close()) {
      const SystemError error = SystemError::last();
      ::unlinkat(dir_.get(), file_name.c_str(), 0);
      return Failure(error);
    }
    return {};
  }
  if (!file_.close()) return last_error();
  const int dir = dir_.get();
  if (::renameat2(dir, temporary_name_.c_str(), dir, file_name.c_str(), RENAME_NOREPLACE) == 0) {
    temporary_name_.clear();
    return {};
  }
  // A file system without the flag: linkat(2) fails with EEXIST as well.
  if (errno != EINVAL && errno != ENOSYS) return last_error();
  if (::linkat(dir, temporary_name_.c_str(), dir, file_name.c_str(), 0) != 0) return last_error();
  ::unlinkat(dir, temporary_name_.c_str(), 0);
  temporary_name_.clear();
  return {};
}

std::expected<void, SystemError> NewFile::take_back(const std::string& file_name) {
  if (::unlinkat(dir_.get(), file_name.c_str(), 0) != 0) return last_error();
  if (!sync_directory(dir_.get())) return last_error();
  return {};
}

std::expected<void, SystemError> write_new_file(const std::string& dir,
                                                const std::string& file_name, std::string_view text,
                                                const DeferredTermination& window,
                                                NewFile::Kind kind) {
  auto file = NewFile::make(dir, kind);
  if (!file) return Failure(std::move(file.error()));
  return file->store(file_name, text, window);
}

DeferredTermination::DeferredTermination() {
  sigset_t all;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &previous_);
}

DeferredTermination::~DeferredTermination() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

bool DeferredTermination::pending() const {
  sigset_t waiting;
  if (::sigpending(&waiting) != 0) return false;
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (::sigismember(&waiting, signal) != 1 || ::sigismember(&previous_, signal) == 1) continue;
    // A blocked signal stays pending even when it is ignored, and is dropped when unblocked.
    struct sigaction action{};
    if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) continue;
    if (action.sa_handler != SIG_DFL || ends_process_by_default(signal)) return true;
  }
  return false;
}

void DeferredTermination::discard(int signal) const {
  if (::sigismember(&previous_, signal) == 1) return;
  sigset_t one;
  ::sigemptyset(&one);
  ::sigaddset(&one, signal);
  const struct timespec now{};
  while (::sigtimedwait(&one, nullptr, &now) == signal) {
  }
}

}  // namespace xqt::store
