/*
 * Pins the exact text the JSON writer gives for numbers, strings and nested containers. The tests
 * build small values, pass them to write_json_pretty and compare the whole result, so a change of
 * one byte shows. The test of terminal controls also sends its text through write_json_string and
 * joins the pieces, which holds both functions to one spelling.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "json/value.hpp"

namespace xqt::json {
namespace {

TEST(WriterTest, NumberForms) {
  struct Case {
    JsonValue value;
    std::string text;
  };
  // A double stays recognisable as one: 0.0 gives "0.0" where the integer 0 gives "0". Plain
  // digits end below 1e16, and on the small side 0.00001 still has them while 0.000001 becomes
  // "1e-6". Doubles of this size lie 2 apart, so 12345678901234567.0 is held as 12345678901234568.
  // Infinity and NaN become null because JSON has no number for them.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {-2.5, "-2.5"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1e21, "1e21"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000012, "0.000012"},
      {0.000001, "1e-6"},
      {1e-7, "1e-7"},
      {1.5e300, "1.5e300"},
      {-1.7976931348623157e308, "-1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {0, "0"},
      {-1, "-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_json_pretty(c.value), c.text) << c.text;
}

TEST(WriterTest, StringEscapes) {
  EXPECT_EQ(write_json_pretty("\x1f\t\u00e9"), "\"\\u001f\\t\u00e9\"");
  // The length 11 is given because the text holds a zero byte, at which a view made from the bare
  // literal would end.
  EXPECT_EQ(write_json_pretty(std::string_view("\"\\/\b\f\n\r\x00\x01\x7f<", 11)),
            "\"\\\"\\\\/\\b\\f\\n\\r\\u0000\\u0001\\u007f<\"");
  EXPECT_EQ(write_json_pretty(""), "\"\"");
}

// DEL and the C1 and bidi controls, which a terminal may act on, become \u escapes (the same JSON
// value); their neighbours and bytes that are not UTF-8 are written as they are.
TEST(WriterTest, TerminalControlsAsEscapes) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  // The long row of neighbours sits just outside the escaped ranges, such as U+00A0 after U+009F
  // and U+061B before U+061C. The last row has lead bytes cut short, which must not be taken for
  // an escaped character.
  const Case cases[] = {
      {"a\u0080b\u009bc\u009f", "\"a\\u0080b\\u009bc\\u009f\""},
      {"\u061c\u200e\u200f\u202a\u202e\u2066\u2069",
       "\"\\u061c\\u200e\\u200f\\u202a\\u202e\\u2066\\u2069\""},
      {"x\u202e\"\u202dy", "\"x\\u202e\\\"\\u202dy\""},
      {"a\x7f\x7f~", "\"a\\u007f\\u007f~\""},
      {"\x7e\u00a0\u061b\u200d\u2029\u2065\u206a\u20ac\U0001F600",
       "\"\x7e\u00a0\u061b\u200d\u2029\u2065\u206a\u20ac\U0001F600\""},
      {"\xc2\xe2\x80\xff", "\"\xc2\xe2\x80\xff\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_json_pretty(JsonValue(std::string(c.text))), c.written) << c.written;
    std::string pieces;
    write_json_string(c.text, [&](std::string_view piece) { pieces += piece; });
    EXPECT_EQ(pieces, c.written);
  }
}

TEST(WriterTest, Layout) {
  // Members go in as b, a and come out as a, b.
  auto value = JsonValue::object({{"b", JsonValue::array({1, JsonValue::object()})}, {"a", "x"}});
  EXPECT_EQ(write_json_pretty(value), "{\n  \"a\": \"x\",\n  \"b\": [\n    1,\n    {}\n  ]\n}");
  auto empties = JsonValue::object({{"o", JsonValue::object()}, {"a", JsonValue::array()}});
  EXPECT_EQ(write_json_pretty(empties), "{\n  \"a\": [],\n  \"o\": {}\n}");
  EXPECT_EQ(write_json_pretty(JsonValue::array()), "[]");
  EXPECT_EQ(write_json_pretty(JsonValue::array({JsonValue::array({true}), nullptr})),
            "[\n  [\n    true\n  ],\n  null\n]");
}

}  // namespace
}  // namespace xqt::json
