// The size of the pretty text of a JSON value, known before any of it is written.
#pragma once

#include <cstdint>
#include <limits>

#include "json/value.hpp"

namespace xqt::json {

// The number of bytes that write_json_pretty writes for `value`. Counting stops as soon as the
// count passes `limit`, so that a value whose text would be huge costs little to measure: the
// result is then some number above `limit`, not the full size.
std::uint64_t pretty_size(const JsonValue& value,
                          std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// Whether write_json_pretty writes at most `limit` bytes for `value`: pretty_size(value, limit)
// <= limit, found faster. The layout is counted exactly, strings and doubles first by the least
// and the most they can take; only a value whose bounds lie on both sides of the limit has its
// strings scanned and its doubles written out.
bool pretty_size_at_most(const JsonValue& value, std::uint64_t limit);

}  // namespace xqt::json
