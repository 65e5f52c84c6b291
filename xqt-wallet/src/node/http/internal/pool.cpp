/*
 * Holds idle connections in a vector in order of arrival, so the front is the one to drop when it
 * is full.
 */
#include "node/http/internal/pool.hpp"

#include <algorithm>

namespace xqt::http {

void IdlePool::put(PoolKey key, std::unique_ptr<net::Connection> connection) {
  // Done before the size check, so replacing an entry in a full pool does not push out another
  // key's connection.
  std::erase_if(idle_, [&key](const Entry& entry) { return entry.key == key; });
  if (idle_.size() == kMaxIdle) idle_.erase(idle_.begin());
  idle_.push_back({std::move(key), std::move(connection)});
}

std::unique_ptr<net::Connection> IdlePool::take(const PoolKey& key) {
  auto found = std::ranges::find(idle_, key, &Entry::key);
  if (found == idle_.end()) return nullptr;
  auto connection = std::move(found->connection);
  idle_.erase(found);
  return connection;
}

}  // namespace xqt::http
