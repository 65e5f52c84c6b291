// An open, bidirectional byte connection to a server: plain TCP, or TLS over TCP.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <span>

#include "base/system_error.hpp"

namespace xqt::net {

// Failures carry the system error (errno) or, for failures of a layer above the system such as
// TLS, a fixed message. A connection reset shows as ECONNRESET, an aborted one as ECONNABORTED.
class Connection {
 public:
  virtual ~Connection() = default;

  // Reads up to buffer.size() bytes; returns the count, 0 when the peer has closed.
  virtual std::expected<std::size_t, SystemError> read(std::span<std::byte> buffer) = 0;

  // Writes every byte of `bytes`.
  virtual std::expected<void, SystemError> write_all(std::span<const std::byte> bytes) = 0;

  // Looks at an idle connection without waiting: true when it is open and the server has sent
  // nothing, false when the server closed it or sent bytes nobody asked for.
  virtual std::expected<bool, SystemError> is_reusable() = 0;

  // No read or write waits past `deadline` from now on: the end of the exchange under way. A
  // read or write cut short by it fails as if its own time limit had run out.
  virtual void set_deadline(std::chrono::steady_clock::time_point deadline) = 0;
};

}  // namespace xqt::net
