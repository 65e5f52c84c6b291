// The operating system's random source: the getrandom system call, or where the kernel lacks
// it, /dev/urandom once /dev/random has become readable.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <string>

namespace xqt::keys {

// Why the random source gave no bytes: an error number of the system, or one of two situations
// that should not happen.
class RandomSourceError {
 public:
  // `code` > 0.
  static RandomSourceError from_errno(int code) { return RandomSourceError(Kind::Os, code); }
  // The source returned nothing, a negative count other than -1, or more bytes than asked.
  static RandomSourceError unexpected_situation() { return RandomSourceError(Kind::Unexpected, 0); }
  // The source failed but left an error number that is not positive.
  static RandomSourceError errno_not_positive() {
    return RandomSourceError(Kind::ErrnoNotPositive, 0);
  }

  int code() const { return code_; }  // 0 for the two situations

  // The description: the C library's text for the error number ("No such file or directory"),
  // or "OS Error: <number>" when it has no text for it or the text is not UTF-8;
  // "unexpected situation"; "errno: did not return a positive value".
  std::string message() const;

  bool operator==(const RandomSourceError&) const = default;

 private:
  enum class Kind { Os, Unexpected, ErrnoNotPositive };
  RandomSourceError(Kind kind, int code) : kind_(kind), code_(code) {}
  Kind kind_;
  int code_;
};

// What the random source needs of the system. Tests put in their own.
struct RandomPlatform {
  // getrandom(2): the count of bytes written, or -1 with errno set.
  std::function<long(void* buffer, std::size_t length, unsigned flags)> getrandom;
  std::string random_path = "/dev/random";
  std::string urandom_path = "/dev/urandom";
};

// The random source over one platform. Whether getrandom exists is found out once, on first
// use, by a zero-length request: EPERM or ENOSYS mean it is missing for good. Without it, the
// first use waits (poll, no time-out) until the random device is readable, then opens the
// urandom device and keeps that descriptor until the source goes; this happens once, under a
// lock. Bytes are requested until the buffer is full: short counts go on with the rest and
// EINTR repeats the request.
class OsRandom {
 public:
  explicit OsRandom(RandomPlatform platform);
  ~OsRandom();
  OsRandom(const OsRandom&) = delete;
  OsRandom& operator=(const OsRandom&) = delete;

  // Fills all of `out`, or fails with nothing promised about its contents.
  std::expected<void, RandomSourceError> fill(std::span<std::uint8_t> out);

 private:
  bool has_getrandom();
  std::expected<int, RandomSourceError> urandom_descriptor();

  RandomPlatform platform_;
  std::once_flag probe_once_;
  bool has_getrandom_ = false;
  std::mutex open_mutex_;
  std::atomic<int> urandom_fd_{-1};
};

// The process-wide random source over the real system call and devices.
OsRandom& os_random();

}  // namespace xqt::keys
