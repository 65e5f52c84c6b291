/*
 * Fills buffers with random bytes from the operating system. fill first asks has_getrandom which
 * way to go; the answer is settled on first use and kept. Both ways end in fill_exact, which goes
 * on after short or interrupted reads, over the system call or over the descriptor that
 * urandom_descriptor opens and keeps. Failed system calls come back as RandomSourceError values
 * built from errno, so errno has to be read before another call can change it.
 */
#include "keys/random.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <expected>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "text/utf8.hpp"

namespace xqt::keys {
namespace {

// The error of a failed call, from errno as it stands.
RandomSourceError last_error() {
  const int code = errno;
  return code > 0 ? RandomSourceError::from_errno(code) : RandomSourceError::errno_not_positive();
}

// Calls `read_some(buffer, length)` until `out` is full. It returns a count of bytes or -1 with
// errno set.
template <class ReadSome>
std::expected<void, RandomSourceError> fill_exact(std::span<std::uint8_t> out,
                                                  ReadSome&& read_some) {
  while (!out.empty()) {
    // Cleared so that a call returning -1 without setting errno is reported as such, not under an
    // older number.
    errno = 0;
    const long count = read_some(out.data(), out.size());
    if (count > 0) {
      // Checked before subspan, which has undefined behaviour for a count beyond the span. With 16
      // bytes wanted, a count of 5 leaves the last 11.
      if (static_cast<unsigned long>(count) > out.size()) {
        return std::unexpected(RandomSourceError::unexpected_situation());
      }
      out = out.subspan(static_cast<std::size_t>(count));
    } else if (count == -1) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    } else {
      // A count of 0, as at the end of a file, would otherwise be asked for again without end.
      return std::unexpected(RandomSourceError::unexpected_situation());
    }
  }
  return {};
}

std::expected<int, RandomSourceError> open_read_only(const std::string& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

// Blocks until the random device is readable, which is when the kernel's pool is ready.
std::expected<void, RandomSourceError> wait_until_readable(const std::string& path) {
  const auto fd = open_read_only(path);
  if (!fd) return std::unexpected(fd.error());
  pollfd entry{.fd = *fd, .events = POLLIN, .revents = 0};
  for (;;) {
    if (::poll(&entry, 1, -1) >= 0) break;
    if (errno != EINTR && errno != EAGAIN) {
      // Taken before close, which may change errno.
      const RandomSourceError error = last_error();
      ::close(*fd);
      return std::unexpected(error);
    }
  }
  ::close(*fd);
  return {};
}

}  // namespace

std::string RandomSourceError::message() const {
  switch (kind_) {
    case Kind::Unexpected:
      return "unexpected situation";
    case Kind::ErrnoNotPositive:
      return "errno: did not return a positive value";
    case Kind::Os:
      break;
  }
  // A number the C library has no name for has no text of its own either.
  if (::strerrorname_np(code_) != nullptr) {
    char buffer[256];
    // This form of strerror_r may return a text of its own and leave buffer unused, so the
    // returned pointer is what counts.
    const char* text = ::strerror_r(code_, buffer, sizeof buffer);
    if (text != nullptr && xqt::text::is_utf8(text)) return text;
  }
  return "OS Error: " + std::to_string(code_);
}

OsRandom::OsRandom(RandomPlatform platform) : platform_(std::move(platform)) {}

OsRandom::~OsRandom() {
  const int fd = urandom_fd_.load();
  if (fd >= 0) ::close(fd);
}

bool OsRandom::has_getrandom() {
  std::call_once(probe_once_, [this] {
    errno = 0;
    const long result = platform_.getrandom(nullptr, 0, 0);
    // Other errors, EINTR among them, count as present; a later request then reports its own
    // failure.
    has_getrandom_ = !(result < 0 && (errno == EPERM || errno == ENOSYS));
  });
  return has_getrandom_;
}

std::expected<int, RandomSourceError> OsRandom::urandom_descriptor() {
  int fd = urandom_fd_.load(std::memory_order_acquire);
  if (fd >= 0) return fd;
  const std::lock_guard lock(open_mutex_);
  // Another thread may have opened the device while this one waited for the lock. The lock also
  // gives the ordering, so a relaxed load is enough.
  fd = urandom_fd_.load(std::memory_order_relaxed);
  if (fd >= 0) return fd;

  // A failure here or in the open below stores nothing, so the next fill starts again from the
  // wait.
  if (auto ready = wait_until_readable(platform_.random_path); !ready) {
    return std::unexpected(ready.error());
  }
  const auto opened = open_read_only(platform_.urandom_path);
  if (!opened) return std::unexpected(opened.error());
  urandom_fd_.store(*opened, std::memory_order_release);
  return *opened;
}

std::expected<void, RandomSourceError> OsRandom::fill(std::span<std::uint8_t> out) {
  if (has_getrandom()) {
    return fill_exact(out, [this](std::uint8_t* buffer, std::size_t length) {
      return platform_.getrandom(buffer, length, 0);
    });
  }
  const auto fd = urandom_descriptor();
  if (!fd) return std::unexpected(fd.error());
  return fill_exact(out, [fd = *fd](std::uint8_t* buffer, std::size_t length) {
    return static_cast<long>(::read(fd, buffer, length));
  });
}

OsRandom& os_random() {
  static OsRandom source(
      RandomPlatform{.getrandom = [](void* buffer, std::size_t length, unsigned flags) {
        return static_cast<long>(::getrandom(buffer, length, flags));
      }});
  return source;
}

}  // namespace xqt::keys
