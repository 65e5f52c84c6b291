#include "json/value.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace xqt::json {
namespace {

TEST(ValueTest, IntegersTakeTheirKindFromTheSign) {
  EXPECT_EQ(JsonValue(5).kind(), JsonValue::Kind::unsigned_integer);
  EXPECT_EQ(JsonValue(std::int64_t{-5}).as_negative(), -5);
  EXPECT_EQ(JsonValue(0u).as_unsigned(), 0u);
  EXPECT_NE(JsonValue(0.0), JsonValue(-0.0));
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

TEST(ValueTest, CopiesAreDeepAndMovesLeaveNull) {
  const std::string long_text(100, 'x');
  JsonValue original =
      JsonValue::array({"short", long_text, JsonValue::object({{"k", long_text}})});
  JsonValue copy = original;
  EXPECT_EQ(copy, original);
  JsonValue moved = std::move(original);
  EXPECT_EQ(moved, copy);
  EXPECT_EQ(original.kind(), JsonValue::Kind::null);  // NOLINT(bugprone-use-after-move)
  copy = copy.as_array()[2];
  EXPECT_EQ(copy.find("k")->as_string(), long_text);
  EXPECT_EQ(sizeof(JsonValue), 16u);
}

}  // namespace
}  // namespace xqt::json
