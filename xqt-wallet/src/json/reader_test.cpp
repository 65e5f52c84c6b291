/*
 * Runs JSON texts through the memory reader and the stream reader and compares what comes out with
 * values made by hand, with exact error messages and with the writer's text. Most tests go through
 * read_both, which also demands that the two readers agree, whatever the chunk size. ChunkedStream
 * supplies the stream side and can end in a failure. The generated documents come from fixed
 * seeds, so a failing one turns up again on the next run.
 */
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/error.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "text/byte_stream.hpp"

namespace xqt::json {

// GoogleTest finds this by argument-dependent lookup and then prints a value as JSON when a
// comparison fails. It stands outside the unnamed namespace because that lookup, made from
// JsonValue's own namespace, would not look inside it.
void PrintTo(const JsonValue& value, std::ostream* out) { *out << write_json_pretty(value); }

namespace {

// Hands out `text` in chunks of `chunk` bytes, then fails with `failure` if one is given.
class ChunkedStream : public text::ByteStream {
 public:
  // The stream keeps only a view of `text`, so the caller's string must outlive it. `chunk` must
  // not be 0, or a read would return 0 bytes and look like the end of the input.
  ChunkedStream(std::string_view text, std::size_t chunk,
                std::optional<std::string> failure = std::nullopt)
      : text_(text), chunk_(chunk), failure_(std::move(failure)) {}

  std::expected<std::size_t, std::string> read(std::span<unsigned char> buffer) override {
    if (text_.empty()) {
      // The failure comes only once the text is used up, and again on each later read, so the
      // reader has seen all the bytes before it learns of the error.
      if (failure_) return std::unexpected(*failure_);
      return 0;
    }
    // The smallest of the three sizes keeps the copy inside both the caller's buffer and the text
    // that is left; the last chunk may be shorter than the others.
    std::size_t n = std::min({buffer.size(), chunk_, text_.size()});
    std::memcpy(buffer.data(), text_.data(), n);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
  std::size_t chunk_;
  std::optional<std::string> failure_;
};

// Reads `text` from memory and as a stream in chunks of 1 and 4096 bytes; the three must agree
// on the value. Returns the text source's result and checks the stream's error against
// `stream_error`, or against the text source's when empty.
std::expected<JsonValue, JsonError> read_both(std::string_view text,
                                              std::string_view stream_error = {}) {
  auto from_text = read_json_text(text);
  // Chunks of one byte put a chunk boundary inside every token longer than a byte, while 4096
  // hands over a short document in a single read.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{4096}}) {
    ChunkedStream stream(text, chunk);
    auto from_stream = read_json_stream(stream);
    // These checks are EXPECT and not ASSERT because a fatal assertion needs a function that
    // returns void. If only one reader succeeds, this line reports it and neither branch below
    // runs, so no missing value or error is touched.
    EXPECT_EQ(from_text.has_value(), from_stream.has_value()) << text;
    if (from_text && from_stream) {
      EXPECT_EQ(*from_text, *from_stream) << text;
    } else if (!from_text && !from_stream) {
      EXPECT_EQ(from_stream.error().message(),
                stream_error.empty() ? from_text.error().message() : stream_error)
          << text << " in chunks of " << chunk;
    }
  }
  return from_text;
}

JsonValue object(std::vector<JsonMember> members) { return JsonValue::object(std::move(members)); }

TEST(ReaderTest, ReadsEveryKindOfValue) {
  struct Case {
    std::string text;
    JsonValue value;
  };
  // This is 2^64, one more than the largest unsigned 64-bit integer, and a double holds it
  // exactly.
  const double kMaxU64AsDouble = 18446744073709551616.0;
  // Integers stay integers from -2^63 to 2^64 - 1; one step further on either side gives a double.
  // "-0" is a double as well, since no integer has a negative zero. An exponent too small for a
  // double gives a zero with the sign kept, and a zero mantissa stays zero under any exponent
  // shown here, even 9999999999.
  const Case cases[] = {
      {"null", JsonValue()},
      {" \t\r\ntrue ", JsonValue(true)},
      {"false", JsonValue(false)},
      {"0", JsonValue(0)},
      {"18446744073709551615", JsonValue(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", JsonValue(kMaxU64AsDouble)},
      {"-9223372036854775808", JsonValue(std::numeric_limits<std::int64_t>::min())},
      {"-9223372036854775809", JsonValue(-9223372036854775809.0)},
      {"-5", JsonValue(-5)},
      {"-0", JsonValue(-0.0)},
      {"-0.0", JsonValue(-0.0)},
      {"1.5", JsonValue(1.5)},
      {"1E2", JsonValue(100.0)},
      {"2e-1", JsonValue(0.2)},
      {"25e+1", JsonValue(250.0)},
      {"0e400", JsonValue(0.0)},
      {"1e-400", JsonValue(0.0)},
      {"-1e-400", JsonValue(-0.0)},
      {"4.9e-324", JsonValue(4.9e-324)},
      {"1e308", JsonValue(1e308)},
      {"1e9999999999", JsonValue()},  // replaced below: out of range
      {"0e9999999999", JsonValue(0.0)},
      {"-1e-9999999999", JsonValue(-0.0)},
      {"123456789012345678901234567890", JsonValue(1.2345678901234568e29)},
      {"1.000000000000000000000000001", JsonValue(1.0)},
      // The fixed procedure, not the correctly rounded 9.1e93 and 5.2e-301.
      {"9.1e93", JsonValue(9.100000000000001e93)},
      {"5200.0e-304", JsonValue(5.2000000000000004e-301)},
      {"\"\"", JsonValue("")},
      {"\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u20AC\\ud83d\\ude00\"",
       JsonValue("a\"\\/\b\f\n\r\t\u00e9\u20ac\U0001F600")},
      {"\"\xe2\x82\xac \x7f\"", JsonValue("\u20ac \x7f")},
      {"[]", JsonValue::array()},
      {"[ 1 , [ ] , { } ]", JsonValue::array({1, JsonValue::array(), object({})})},
      {"{\"b\": 1, \"a\": [null], \"c\": {\"d\": \"e\"}}",
       object({{"a", JsonValue::array({nullptr})}, {"b", 1}, {"c", object({{"d", "e"}})}})},
      // A repeated key keeps its place in key order and takes the last value.
      {"{\"b\": 1, \"a\": 2, \"b\": 3, \"\\u0061\": 4}", object({{"a", 4}, {"b", 3}})},
      {"{\"\xc3\xa9\": 1, \"z\": 2, \"Z\": 3}", object({{"Z", 3}, {"z", 2}, {"\u00e9", 1}})},
      // Equal keys next to each other, short and long: one member, the last value.
      {"{\"a\":1,\"a\":2}", object({{"a", 2}})},
      {"{\"a\":1,\"b\":2,\"b\":3,\"c\":4}", object({{"a", 1}, {"b", 3}, {"c", 4}})},
      {"{\"key of ten\":1,\"key of ten\":2}", object({{"key of ten", 2}})},
  };
  for (const auto& c : cases) {
    // This text is refused as out of range, so the assertion below would fail on it;
    // ErrorsAndTheirPositions checks its message.
    if (c.text == "1e9999999999") continue;
    auto value = read_both(c.text);
    ASSERT_TRUE(value) << c.text << ": " << value.error().message();
    EXPECT_EQ(*value, c.value) << c.text;
  }
}

// Numbers at the edges of what is read at once from the window and what is read digit by digit:
// each source and chunk size gives the same value.
TEST(ReaderTest, NumbersReadAtOnceOrByteByByte) {
  // The brackets make a further byte follow each number, so it does not end with the input.
  // Nineteen nines still fit in 64 unsigned bits, but twenty do not, nor do nineteen with a minus
  // sign, so those two become doubles. Leading zeros in an exponent do not count: 25e-0002 is
  // 0.25.
  const std::pair<std::string, JsonValue> cases[] = {
      {"[9223372036854775808]",
       JsonValue::array({std::numeric_limits<std::int64_t>::max() + 1ull})},
      {"[-9223372036854775808]", JsonValue::array({std::numeric_limits<std::int64_t>::min()})},
      {"[-9999999999999999999]", JsonValue::array({-9999999999999999999.0})},
      {"[9999999999999999999]", JsonValue::array({9999999999999999999ull})},
      {"[99999999999999999999]", JsonValue::array({99999999999999999999.0})},
      {"[0.0000000000000000001]", JsonValue::array({1e-19})},
      {"[1152921504606846976,-1152921504606846976]",
       JsonValue::array({std::uint64_t{1} << 60, -(std::int64_t{1} << 60)})},
      {"[1e0001,1E+0300,25e-0002]", JsonValue::array({10.0, 1e300, 0.25})},
      {"[1e00001,0e99999]", JsonValue::array({10.0, 0.0})},
      {"[-0,-0.0,0.0]", JsonValue::array({-0.0, -0.0, 0.0})},
      {"[281474976710656.5]", JsonValue::array({281474976710656.5})},
  };
  for (const auto& [text, value] : cases) {
    auto read = read_both(text);
    ASSERT_TRUE(read) << text << ": " << read.error().message();
    EXPECT_EQ(*read, value) << text;
  }
}

// A double read is written as the same double made by hand is, whether the writer takes its digits
// from the text or works them out: decimals of up to 17 digits and exponents around the powers of
// ten that are exact, with trailing zeros, both signs.
TEST(ReaderTest, DoublesReadAreWrittenAsTheirValue) {
  // A xorshift generator with a fixed seed. The seed must not be zero, because a zero state would
  // yield nothing but zeros.
  std::uint64_t state = 88172645463325252u;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 20000; ++i) {
    const int digits = 1 + static_cast<int>(next() % 17);
    // The first digit is 1 to 9, because the reader refuses a number with a leading zero such as
    // "01".
    std::string text = (next() % 2 != 0 ? "-" : "") + std::to_string(1 + next() % 9);
    // Where d is a multiple of 5 the remainder is taken by 1, which forces a zero. Numbers of 6,
    // 11 and 16 digits therefore end in a zero, and longer ones have zeros inside.
    for (int d = 1; d < digits; ++d)
      text += static_cast<char>('0' + next() % (d % 5 == 0 ? 1 : 10));
    // The point is counted from the right, so a minus sign in front does not shift it: "-123" with
    // point 1 becomes "-12.3". The values 0 and `digits` leave the number without a point, as
    // "123." and ".123" are not JSON.
    const int point = static_cast<int>(next() % (digits + 1));
    if (point > 0 && point < digits) {
      text.insert(text.size() - static_cast<std::size_t>(point), ".");
    }
    // The exponent runs from -30 to 30. Since it is written even when it is 0, the text reads as a
    // double and as_double below applies.
    text += "e" + std::to_string(static_cast<int>(next() % 61) - 30);
    auto value = read_json_text(text);
    ASSERT_TRUE(value) << text;
    // The right side is built from the double alone, so it cannot depend on how the digits were
    // spelled in the text.
    EXPECT_EQ(write_json_pretty(*value), write_json_pretty(JsonValue(value->as_double()))) << text;
  }
}

// Objects of any size: members in key order, the last of equal keys winning, and keys that share
// their first bytes ordered by the rest.
TEST(ReaderTest, LargeObjectsKeepKeyOrderAndTheLastValue) {
  for (int members : {5, 300, 3000}) {
    std::string text = "{";
    std::map<std::string, int> expected;
    for (int i = 0; i < members; ++i) {
      // Walks the keys in a scattered order and reuses them. With 5 members the modulus is 3 and k
      // runs 0, 2, 1, 0, 2, so three keys remain, whose last values are 3, 2 and 4 for k = 0, 1
      // and 2.
      const int k = (i * 7919) % (members / 2 + 1);
      const std::string key = (k % 2 == 0 ? "shared prefix " : "k") + std::to_string(k);
      text += (i == 0 ? "\"" : ",\"") + key + "\":" + std::to_string(i);
      // Assignment overwrites an earlier value, so the map ends up with the last one for each key.
      // It also sorts by bytes, the order the members must come in: "shared prefix 10" stands
      // before "shared prefix 2".
      expected[key] = i;
    }
    text += "}";
    auto value = read_both(text);
    ASSERT_TRUE(value) << value.error().message();
    // The sizes must match before the loop below, which advances `member` once per expected key
    // and would otherwise run past the end.
    ASSERT_EQ(value->as_object().size(), expected.size());
    auto member = value->as_object().begin();
    for (const auto& [key, i] : expected) {
      EXPECT_EQ(member->key(), key);
      EXPECT_EQ(member->value(), JsonValue(i)) << key;
      EXPECT_EQ(*value->find(key), JsonValue(i)) << key;
      ++member;
    }
    EXPECT_EQ(value->find("absent"), nullptr);
  }
}

TEST(ReaderTest, ErrorsAndTheirPositions) {
  struct Case {
    std::string text;
    std::string error;
    std::string stream_error;  // when the stream source's running position differs
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0", ""},
      {"   ", "EOF while parsing a value at line 1 column 3", ""},
      {"\n\n x", "expected value at line 3 column 2", ""},
      {"[\n1,\n]", "trailing comma at line 3 column 1", ""},
      {"\xEF\xBB\xBF[]", "expected value at line 1 column 1", ""},
      {"/", "expected value at line 1 column 1", ""},
      {"1 2", "trailing characters at line 1 column 3", ""},
      {"[] x", "trailing characters at line 1 column 4", ""},
      // Literals.
      {"nul", "EOF while parsing a value at line 1 column 3", ""},
      {"nulx", "expected ident at line 1 column 4", ""},
      {"True", "expected value at line 1 column 1", ""},
      {"fals", "EOF while parsing a value at line 1 column 4", ""},
      // Numbers.
      {"01", "invalid number at line 1 column 2", ""},
      {"-", "EOF while parsing a value at line 1 column 1", ""},
      {"-a", "invalid number at line 1 column 2", ""},
      {"-01", "invalid number at line 1 column 3", ""},
      {"1.", "EOF while parsing a value at line 1 column 2", ""},
      {"1.e5", "invalid number at line 1 column 3", ""},
      {"[1.]", "invalid number at line 1 column 4", ""},
      {"1e", "EOF while parsing a value at line 1 column 2", ""},
      {"1e+", "EOF while parsing a value at line 1 column 3", ""},
      {"1e+x", "invalid number at line 1 column 4", ""},
      {"1E-]", "invalid number at line 1 column 4", ""},
      {".5", "expected value at line 1 column 1", ""},
      {"+1", "expected value at line 1 column 1", ""},
      {"1e400", "number out of range at line 1 column 5", ""},
      {"-1e400", "number out of range at line 1 column 6", ""},
      {"[1e400]", "number out of range at line 1 column 6",
       "number out of range at line 1 column 7"},
      {"1e9999999999", "number out of range at line 1 column 12", ""},
      {"2e308", "number out of range at line 1 column 5", ""},
      {"184467440737095516150e308", "number out of range at line 1 column 25", ""},
      // Strings.
      {"\"abc", "EOF while parsing a string at line 1 column 4", ""},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3",
       ""},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 "
       "column 0",
       ""},
      {"\"\\", "EOF while parsing a string at line 1 column 2", ""},
      {"\"\\x\"", "invalid escape at line 1 column 3", ""},
      {"\"\\U0041\"", "invalid escape at line 1 column 3", ""},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6", ""},
      {"\"\\u12\"]", "invalid escape at line 1 column 7", ""},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5", ""},
      {"\"\\u00G0\"", "invalid escape at line 1 column 7", ""},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8", ""},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7", ""},
      {"\"\\ud800\\", "EOF while parsing a string at line 1 column 8", ""},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9", ""},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13", ""},
      {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape at line 1 column 13", ""},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7", ""},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3", ""},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5", ""},
      // Arrays.
      {"[", "EOF while parsing a list at line 1 column 1", ""},
      {"[1", "EOF while parsing a list at line 1 column 2", ""},
      {"[1,", "EOF while parsing a value at line 1 column 3", ""},
      {"[1,]", "trailing comma at line 1 column 4", ""},
      {"[,1]", "expected value at line 1 column 2", ""},
      {"[1 2]", "expected `,` or `]` at line 1 column 4", ""},
      {"[1}", "expected `,` or `]` at line 1 column 3", ""},
      // Objects.
      {"{", "EOF while parsing an object at line 1 column 1", ""},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4", ""},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5", ""},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6", ""},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7", ""},
      {"{\"a\":1,}", "trailing comma at line 1 column 8", ""},
      {"{,}", "key must be a string at line 1 column 2", ""},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8", ""},
      {"{\"a\" 1}", "expected `:` at line 1 column 6", ""},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8", ""},
      {"{\"a\":1]", "expected `,` or `}` at line 1 column 7", ""},
      {"{\"a\":}", "expected value at line 1 column 6", ""},
  };
  for (const auto& c : cases) {
    // An empty `stream_error` makes read_both hold the stream to the text reader's own message.
    auto value = read_both(c.text, c.stream_error);
    ASSERT_FALSE(value) << c.text;
    EXPECT_EQ(value.error().message(), c.error) << c.text;
  }
}

TEST(ReaderTest, NestingBudget) {
  // Builds `depth` opening brackets, then `inner`, then as many closing ones. Brackets within
  // `inner` add to the nesting, so 126 objects around "[]" reach 127 levels.
  auto nested = [](int depth, char open, const char* inner, char close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open == '{' ? "{\"k\":" : "[";
    text += inner;
    text.append(static_cast<std::size_t>(depth), close);
    return text;
  };
  EXPECT_TRUE(read_both(nested(127, '[', "", ']')));
  EXPECT_TRUE(read_both(nested(126, '{', "[]", '}')));
  auto refused = read_both(nested(128, '[', "", ']'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "recursion limit exceeded at line 1 column 128");
  refused = read_both(nested(127, '{', "{}", '}'));
  ASSERT_FALSE(refused);
  // Each object level takes the five bytes {"k": so the 128th opening bracket is byte 127 * 5 + 1
  // = 636. Arrays and objects draw on the same budget.
  EXPECT_EQ(refused.error().message(), "recursion limit exceeded at line 1 column 636");
  // Far deeper input stops at the budget, without recursing further.
  refused = read_both(std::string(1000000, '['));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason(), "recursion limit exceeded");
}

TEST(ReaderTest, StreamFailureOutranksWhatItCaused) {
  // "123" and "true" are complete documents, so they would be accepted if the failure passed for a
  // plain end of input. The unfinished texts would give an EOF message instead of the stream's
  // own.
  const std::pair<std::string, std::size_t> cases[] = {
      {"", 1}, {"123", 1}, {"[1, 2", 2}, {"{\"a\": \"b", 3}, {"true", 4096}};
  for (const auto& [text, chunk] : cases) {
    ChunkedStream stream(text, chunk, "connection reset by peer (os error 104)");
    auto value = read_json_stream(stream);
    ASSERT_FALSE(value) << text;
    EXPECT_EQ(value.error().message(), "connection reset by peer (os error 104)");
    EXPECT_EQ(value.error().line(), 0u);
  }
}

// The pretty text of `value` laid out through its handles alone, each scalar written on its own
// as a value made by hand: what the writer, which walks the tape, must give.
std::string text_through_handles(JsonView value, std::size_t depth) {
  // The indent of the items, one level deeper than the brackets. Dropping two spaces from it gives
  // the closing bracket's indent: at depth 0 the items stand at two spaces and the bracket at
  // none.
  const std::string indent(2 * depth + 2, ' ');
  std::string text;
  switch (value.kind()) {
    case JsonValue::Kind::array:
      for (JsonView item : value.as_array()) {
        // `text` is empty only before the first item, so one test picks the opening bracket or the
        // comma, and an empty container, which never enters the loop, is recognised by it
        // afterwards.
        text += (text.empty() ? "[\n" : ",\n") + indent + text_through_handles(item, depth + 1);
      }
      return text.empty() ? "[]" : text + "\n" + indent.substr(2) + "]";
    case JsonValue::Kind::object:
      for (JsonMemberView member : value.as_object()) {
        // A key is written as if it were a string value, which gives it the same quotes and
        // escapes.
        text += (text.empty() ? "{\n" : ",\n") + indent +
                write_json_pretty(JsonValue(std::string(member.key()))) + ": " +
                text_through_handles(member.value(), depth + 1);
      }
      return text.empty() ? "{}" : text + "\n" + indent.substr(2) + "}";
    case JsonValue::Kind::floating_point:
      return write_json_pretty(JsonValue(value.as_double()));
    case JsonValue::Kind::string:
      return write_json_pretty(JsonValue(std::string(value.as_string())));
    default:
      return write_json_pretty(JsonValue(value));
  }
}

// Random documents of every form: the writer's text is the one laid out through the handles, in
// one piece or in pieces. (It need not read back as the same value: the reader's doubles are not
// always the nearest to their digits.)
TEST(ReaderTest, RandomDocumentsAreWrittenAsTheirValues) {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  // `below` must not be 0, as it is the divisor of the remainder; results run from 0 to below - 1.
  auto next = [&state](std::uint64_t below) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state % below;
  };
  // Keys in JSON spelling, escapes included. Several share the bytes "abcdefg": two of them differ
  // only in the eighth byte, and one is a longer form of another, so sorting has to look past a
  // common start.
  const std::string keys[] = {"a",        "b",          "id",       "abcdefg", "abcdefgh",
                              "abcdefgi", "abcdefghij", "k\\u0000", "\\u00e9", "\\ud83d\\ude00",
                              "",         "\\u202e"};
  // Also in JSON spelling. Among them are pairs on both sides of a boundary: 2^60 - 1 and 2^60,
  // the largest unsigned integer and one more, the smallest signed integer and one less.
  const std::string scalars[] = {"null",
                                 "true",
                                 "false",
                                 "0",
                                 "-1",
                                 "1152921504606846975",
                                 "1152921504606846976",
                                 "18446744073709551615",
                                 "18446744073709551616",
                                 "-9223372036854775808",
                                 "-9223372036854775809",
                                 "-0",
                                 "0.5",
                                 "-2.5e-3",
                                 "1e22",
                                 "1.7976931348623157e308",
                                 "4.9e-324",
                                 "123456789.123456789",
                                 "0.1e-30",
                                 "\"\"",
                                 "\"plain text\"",
                                 "\"tab\\tquote\\\"\"",
                                 "\"\\u0001\\u009b\\u202e\\u007f\"",
                                 "\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\"",
                                 "\"seven b\"",
                                 "\"eight by\""};
  // A std::function, because the lambda calls itself by name through the captured reference.
  std::function<void(std::string&, int)> value = [&](std::string& text, int depth) {
    // Picks 0 to 5 give a scalar, 6 and 7 an array, 8 and 9 an object. From depth 5 on only
    // scalars are drawn, which ends the recursion and keeps the nesting far below the reader's
    // limit of 127.
    const std::uint64_t pick = next(depth < 5 ? 10 : 6);
    if (pick < 6) {
      if (pick == 0) {  // a number of many forms
        // At most six digits before the point and an exponent from -40 to 40 keep the number
        // within a double's range, so the reader cannot refuse it.
        text += (next(2) != 0 ? "-" : "") + std::to_string(next(1000000)) + "." +
                std::to_string(next(100000)) + "e" + std::to_string(int(next(81)) - 40);
      } else {
        text += scalars[next(std::size(scalars))];
      }
      return;
    }
    const bool is_object = pick >= 8;
    // Mostly a few items; now and then, near the top, more than an object sorts by its places.
    const std::uint64_t items = depth < 2 && next(4) == 0 ? 250 + next(100) : next(6);
    text += is_object ? '{' : '[';
    for (std::uint64_t i = 0; i < items; ++i) {
      if (i != 0) text += ',';
      if (is_object) {
        text += '"' + keys[next(std::size(keys))];
        if (next(3) == 0) text += std::to_string(next(items + 1));
        text += "\":";
      }
      value(text, depth + 1);
    }
    text += is_object ? '}' : ']';
  };
  for (int i = 0; i < 100; ++i) {
    std::string text;
    value(text, 0);
    auto read = read_json_text(text);
    ASSERT_TRUE(read) << text << ": " << read.error().message();
    const std::string written = write_json_pretty(*read);
    ASSERT_EQ(written, text_through_handles(*read, 0)) << text;
    std::string pieces;
    // The pieces are joined in the order they arrive; only the joined text is compared, not where
    // it was cut.
    write_json_pretty(*read, [&](std::string_view piece) { pieces += piece; });
    EXPECT_EQ(pieces, written);
  }
}

TEST(ReaderTest, LargeDocumentsRoundTrip) {
  std::string text = "[";
  for (int i = 0; i < 5000; ++i) {
    if (i != 0) text += ",\n";
    // The ratios end in .25, which a double holds exactly, so the trip through the writer can be
    // checked for equality here. The quotes inside the names must be escaped again when written.
    text += "{\"id\": " + std::to_string(i) + ", \"name\": \"item \\\"" + std::to_string(i) +
            "\\\"\", \"ratio\": " + std::to_string(i) + ".25, \"tags\": [\"a\", -1]}";
  }
  text += "]";
  auto value = read_json_text(text);
  ASSERT_TRUE(value);
  ASSERT_EQ(value->as_array().size(), 5000u);
  // The text is hundreds of times longer than a chunk, so chunk boundaries fall at many different
  // places within the items.
  ChunkedStream stream(text, 1000);
  auto streamed = read_json_stream(stream);
  ASSERT_TRUE(streamed);
  EXPECT_EQ(*streamed, *value);
  auto again = read_json_text(write_json_pretty(*value));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *value);
}

}  // namespace
}  // namespace xqt::json
