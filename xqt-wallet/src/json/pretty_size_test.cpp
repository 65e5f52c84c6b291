/*
 * Checks the counted size of pretty text against the text that write_json_pretty really produces,
 * so the writer is the reference and no size is spelled out. The tests cover exact sizes, the
 * yes-or-no answer around a limit, and the early stop.
 */
#include "json/pretty_size.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "json/writer.hpp"

namespace xqt::json {
namespace {

// Wraps `inner` in `depth` arrays, from the inside out, with the loop index as a second item after
// it.
JsonValue nested(int depth, JsonValue inner) {
  for (int i = 0; i < depth; ++i) inner = JsonValue::array({std::move(inner), i});
  return inner;
}

TEST(PrettySize, IsTheSizeOfTheWrittenText) {
  const JsonValue values[] = {
      nullptr,
      true,
      false,
      0,
      std::numeric_limits<std::uint64_t>::max(),
      std::numeric_limits<std::int64_t>::min(),
      0.0,
      -1.5e300,
      1e15,
      "",
      "a\"\\\n\x01\x7f\u009b\u202e\u00e9",
      JsonValue::array(),
      JsonValue::object(),
      JsonValue::object({{"b", JsonValue::array({1, JsonValue::object()})},
                         {"a\u202e", "x"},
                         {"", JsonValue::array({JsonValue::array(), 2.5, nullptr})}}),
      nested(40, JsonValue::object({{"k", "v"}})),
  };
  for (const JsonValue& value : values) {
    const std::string text = write_json_pretty(value);
    EXPECT_EQ(pretty_size(value), text.size()) << text;
    EXPECT_EQ(pretty_size(value, text.size()), text.size()) << text;
    EXPECT_TRUE(pretty_size_at_most(value, text.size())) << text;
    // A limit one byte short must turn the answer. The shortest text here, "0", has one byte, so
    // the subtraction cannot wrap.
    EXPECT_FALSE(pretty_size_at_most(value, text.size() - 1)) << text;
  }
}

// Strings and doubles are first bounded: the answer is right where the bounds decide it alone (far
// from the limit) and where they lie on both sides of it.
TEST(PrettySize, AtMostTheLimitWhereverItLies) {
  const JsonValue values[] = {
      JsonValue::array(std::vector<JsonValue>(1000, std::string(50, 'a'))),
      JsonValue::array(std::vector<JsonValue>(1000, std::string(50, '\x01'))),
      JsonValue::array(std::vector<JsonValue>(1000, 0.5)),
      JsonValue::array(std::vector<JsonValue>(1000, -2.2250738585072014e-308)),
  };
  for (const JsonValue& value : values) {
    const std::uint64_t size = write_json_pretty(value).size();
    // For the 'a' strings the bounds are 52 and 302 bytes a string: at size - 1 the lower bound
    // already refuses, at size the strings must be scanned, and at size * 8 the upper bound
    // accepts.
    for (std::uint64_t limit : {std::uint64_t{0}, size / 8, size - 1, size, size + 1, size * 8}) {
      EXPECT_EQ(pretty_size_at_most(value, limit), size <= limit) << size << " vs " << limit;
    }
  }
}

// Past the limit the count stops early, at some size above it.
TEST(PrettySize, StopsPastTheLimit) {
  const JsonValue value = nested(100, JsonValue::array(std::vector<JsonValue>(1000, 0)));
  const std::uint64_t size = write_json_pretty(value).size();
  for (std::uint64_t limit : {std::uint64_t{0}, std::uint64_t{10}, size / 2, size - 1}) {
    EXPECT_GT(pretty_size(value, limit), limit);
    // An early result holds only bytes that the full text has too, so it cannot exceed the size.
    EXPECT_LE(pretty_size(value, limit), size);
  }
}

}  // namespace
}  // namespace xqt::json
