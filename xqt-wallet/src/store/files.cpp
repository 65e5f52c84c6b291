#include "store/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace xqt::store {
namespace {

using Failure = std::unexpected<SystemError>;

Failure last_error() { return Failure(SystemError::last()); }

// Owns a file descriptor; closes it (ignoring errors) unless it was closed with `close()`.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Closes now and reports the failure of close(2), which can be the deferred failure of an
  // earlier write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool is_directory(const std::string& path) {
  struct stat info {};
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

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// The name of write_new_file's temporary file: unlinked at the latest when it goes.
class TemporaryName {
 public:
  explicit TemporaryName(std::string path) : path_(std::move(path)) {}
  ~TemporaryName() { remove(); }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  const std::string& path() const { return path_; }
  void remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

 private:
  std::string path_;
};

}  // namespace

std::expected<void, SystemError> create_dirs(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  int error = errno;
  if (error == ENOENT) {
    if (const std::string parent = parent_of(path); !parent.empty()) {
      if (auto made = create_dirs(parent); !made) return made;
      if (::mkdir(path.c_str(), 0700) == 0) return {};
      error = errno;
    }
  }
  // Whatever the error (EEXIST, or EACCES from some file systems), a directory that is there
  // will do, including one that another process made meanwhile.
  if (is_directory(path)) return {};
  return Failure(SystemError::from_errno(error));
}

std::expected<std::string, SystemError> read_file(const std::string& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return last_error();
  struct stat info {};
  std::string content;
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    content.reserve(static_cast<size_t>(info.st_size));
  }
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<size_t>(got));
  }
}

std::expected<void, SystemError> write_new_file(const std::string& dir, const std::string& path,
                                                std::string_view text) {
  Descriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) return last_error();
  std::string name = dir + "/.xqt-wallet-XXXXXX.tmp";
  Descriptor file(::mkostemps(name.data(), 4, O_CLOEXEC));
  if (file.get() < 0) return last_error();
  TemporaryName temporary(std::move(name));

  if (!write_all(file.get(), text) || ::fsync(file.get()) != 0 || !file.close()) {
    return last_error();
  }
  // link(2) fails with EEXIST when `path` exists, where rename(2) would replace it.
  if (::link(temporary.path().c_str(), path.c_str()) != 0) return last_error();
  // The temporary name goes first, so that the synced directory holds only the wallet's entry.
  temporary.remove();
  // EINVAL: this file system has nothing to sync for a directory.
  if (::fsync(directory.get()) != 0 && errno != EINVAL) return last_error();
  return {};
}

}  // namespace xqt::store
