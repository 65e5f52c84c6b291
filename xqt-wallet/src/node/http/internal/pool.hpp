// Idle connections kept for reuse within one exchange: at most one per scheme, host and port,
// and 100 in all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "node/net/connection.hpp"

namespace xqt::http {

struct PoolKey {
  std::string scheme;
  std::string host;
  std::uint16_t port;
  friend bool operator==(const PoolKey&, const PoolKey&) = default;
};

class IdlePool {
 public:
  static constexpr std::size_t kMaxIdle = 100;

  // Keeps `connection` as the idle one for `key`, replacing any older one; the oldest idle
  // connection goes when the pool is full.
  void put(PoolKey key, std::unique_ptr<net::Connection> connection);
  // The idle connection for `key`, taken out of the pool; null when there is none.
  std::unique_ptr<net::Connection> take(const PoolKey& key);

 private:
  struct Entry {
    PoolKey key;
    std::unique_ptr<net::Connection> connection;
  };
  std::vector<Entry> idle_;  // oldest first
};

}  // namespace xqt::http
