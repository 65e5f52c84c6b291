/*
 * Checks how JsonValue picks a kind for a number, orders and deduplicates object keys, and copies
 * and moves its contents. Each test builds its own values and reads them back through handles and
 * string views that point into them, so a value must outlive the views collected from it. The
 * tests share no state and can run in any order.
 */
#include "json/value.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xqt::json {
namespace {

TEST(ValueTest, IntegersTakeTheirKindFromTheSign) {
  EXPECT_EQ(JsonValue(5).kind(), JsonValue::Kind::unsigned_integer);
  EXPECT_EQ(JsonValue(std::int64_t{-5}).as_negative(), -5);
  EXPECT_EQ(JsonValue(0u).as_unsigned(), 0u);
  EXPECT_NE(JsonValue(0.0), JsonValue(-0.0));
  // Equality needs the same kind as well as the same value, so an unsigned integer never equals a
  // double.
  EXPECT_NE(JsonValue(1), JsonValue(1.0));
  EXPECT_THROW(JsonValue("x").as_unsigned(), std::logic_error);
}

TEST(ValueTest, ObjectKeysAreUniqueInByteOrder) {
  auto object = JsonValue::object({{"b", 1}, {"\u00e9", 2}, {"B", 3}, {"b", 4}, {"", 5}});
  std::vector<std::string_view> keys;
  for (const auto& member : object.as_object()) keys.push_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string_view>{"", "B", "b", "\u00e9"}));
  EXPECT_EQ(*object.find("b"), JsonValue(4));
  EXPECT_EQ(object.find("c"), nullptr);
}

// Keys that differ in their first eight bytes or only later, inline (up to eight bytes) or not,
// with zero bytes that stand where a shorter key ends, and bytes from 0x80 on, which come last.
TEST(ValueTest, KeysOrderAsTheirBytesAcrossTheirFirstEight) {
  using namespace std::string_view_literals;
  const std::vector<std::string_view> sorted = {""sv,
                                                "\0"sv,
                                                "\0\0"sv,
                                                "a"sv,
                                                "a\0"sv,
                                                "a\0\0b"sv,
                                                "a\0\x01"sv,
                                                "ab"sv,
                                                "abcdefg"sv,
                                                "abcdefgh"sv,
                                                "abcdefgh\0"sv,
                                                "abcdefghi"sv,
                                                "abcdefghij"sv,
                                                "abcdefgi"sv,
                                                "abcdefgi\0"sv,
                                                "b"sv,
                                                "\x7f"sv,
                                                "\x80"sv,
                                                "\xc3\xa9t\xc3\xa9"sv,
                                                "\xff"sv};
  std::vector<JsonMember> members;
  // Each key twice, in an order far from sorted: the later value of each wins.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      // 7 shares no factor with the 20 keys, so each round visits every index once: 3, 10, 17, 4
      // and so on. Changing the number of keys to a multiple of 7 would break this.
      std::size_t k = (i * 7 + 3) % sorted.size();
      members.emplace_back(sorted[k], static_cast<int>(k + round * 100));
    }
  }
  // The first 12 members are all from round 0 and have no duplicates; the full 40 hold each key
  // twice.
  for (std::size_t count : {std::size_t{12}, members.size()}) {  // insertion sort, stable sort
    auto object =
        JsonValue::object(std::vector<JsonMember>(members.begin(), members.begin() + count));
    std::vector<std::string_view> keys;
    for (const auto& member : object.as_object()) keys.push_back(member.key());
    std::vector<std::string_view> expected;
    for (std::size_t i = 0; i < count; ++i) expected.push_back(members[i].key());
    // string_view compares chars as unsigned bytes, which gives the expected order independently
    // of JsonValue.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(keys, expected);
  }
  auto object = JsonValue::object(members);
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    // Round 1 stored k + 100, so getting plain k back would mean the earlier duplicate won.
    EXPECT_EQ(*object.find(sorted[k]), JsonValue(static_cast<int>(k + 100))) << k;
  }
}

TEST(ValueTest, CopiesAreDeepAndMovesLeaveNull) {
  const std::string long_text(100, 'x');
  JsonValue original =
      JsonValue::array({"short", long_text, JsonValue::object({{"k", long_text}})});
  JsonValue copy = original;
  EXPECT_EQ(copy, original);
  JsonValue moved = std::move(original);
  EXPECT_EQ(moved, copy);
  EXPECT_EQ(original.kind(), JsonValue::Kind::null);  // NOLINT(bugprone-use-after-move)
  // The handle points into the tape that copy owns. It is first converted to a temporary
  // JsonValue, a deep copy, so the item survives the replacement of that tape.
  copy = copy.as_array()[2];
  EXPECT_EQ(copy.find("k")->as_string(), long_text);
  EXPECT_EQ(sizeof(JsonValue), 8u);
}

}  // namespace
}  // namespace xqt::json
