/*
 * Pins the tape's bit layout from three sides. A document goes through the reader and its words
 * are compared one by one; then each form is written with TapeWriter, taken as a JsonValue and
 * read back through TapeNode and the pretty writer. Last, nodes are built directly with the encode
 * functions, because the field limits lie at sizes no test could build as real documents. Those
 * hand-made nodes often claim more words than exist behind them, so only accessors that stay
 * within the words present may be called on them.
 */
#include "json/internal/tape_words.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "json/internal/tape.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace xqt::json::detail {
namespace {

// The words of `value`'s tape, or its one word.
std::vector<Word> words_of(const JsonValue& value) {
  // This points into the value's own storage, so the words are copied out and the result may
  // outlive the value.
  const Word* at = value.view().node();
  return std::vector<Word>(at, at + TapeNode(at).words());
}

// The words of the example that the layout's description works through.
TEST(TapeWords, TheWorkedExample) {
  // The key b before a forces an indexed_object, and 12 bytes of text are too many for a
  // short_string's seven.
  auto value = read_json_text(R"({"b":[7,-2.5],"a":"hello, world"})");
  ASSERT_TRUE(value);
  // Comparing whole vectors checks the length too, so a missing or extra word fails. These
  // literals must change together with the table in the layout's description.
  EXPECT_EQ(words_of(*value), (std::vector<Word>{
                                  0x000000200000009d,
                                  0x0000000000006299,
                                  0x000000200000002b,
                                  0x0000000000000073,
                                  0x0000000000197ff8,
                                  0x0000000000006199,
                                  0x0000000000000c8a,
                                  0x77202c6f6c6c6568,
                                  0x00000000646c726f,
                                  0x0000000100000005,
                              }));
}

// Each form as the writer encodes it, on both sides of each boundary of the forms held in a node:
// the tag and words it takes, and what reading it back gives.
TEST(TapeWords, EachFormRoundTripsAcrossItsBoundaries) {
  using Write = void (*)(TapeWriter&);
  // Write is a plain function pointer, so the lambdas below can't capture anything.
  struct Case {
    const char* name;
    Write write;
    Tag tag;
    // Counted as TapeNode::words() does, the node included.
    std::size_t words;
    std::string text;  // as the writer shows the value read back
  };
  // Being constexpr lets the captureless lambdas use these values.
  constexpr std::uint64_t kSmallMost = kSmallLimit - 1;
  constexpr std::uint64_t kDecimalMost = (std::uint64_t{1} << kDecimalSignificandBits) - 1;
  // Neighbouring cases sit one step apart across a limit: 2^60 - 1 takes one word and 2^60 takes
  // two, and a significand of 2^48 - 1 stays a decimal while 2^48 is boxed. The exponent -1025
  // doesn't fit a decimal, yet 5e-1025 is zero as a double, which takes one word again. The
  // nine-byte string gives its length because its last byte is a zero, at which a bare literal
  // would end.
  const Case cases[] = {
      {"null", [](TapeWriter& t) { t.null(); }, Tag::null, 1, "null"},
      {"false", [](TapeWriter& t) { t.boolean(false); }, Tag::false_value, 1, "false"},
      {"true", [](TapeWriter& t) { t.boolean(true); }, Tag::true_value, 1, "true"},
      {"zero", [](TapeWriter& t) { t.unsigned_integer(0); }, Tag::small_unsigned, 1, "0"},
      {"largest small", [](TapeWriter& t) { t.unsigned_integer(kSmallMost); }, Tag::small_unsigned,
       1, "1152921504606846975"},
      {"smallest boxed", [](TapeWriter& t) { t.unsigned_integer(kSmallLimit); },
       Tag::boxed_unsigned, 2, "1152921504606846976"},
      {"largest unsigned",
       [](TapeWriter& t) { t.unsigned_integer(std::numeric_limits<std::uint64_t>::max()); },
       Tag::boxed_unsigned, 2, "18446744073709551615"},
      {"minus one", [](TapeWriter& t) { t.negative_integer(-1); }, Tag::small_negative, 1, "-1"},
      {"largest small magnitude",
       [](TapeWriter& t) { t.negative_integer(-static_cast<std::int64_t>(kSmallMost)); },
       Tag::small_negative, 1, "-1152921504606846975"},
      {"smallest boxed magnitude",
       [](TapeWriter& t) { t.negative_integer(-static_cast<std::int64_t>(kSmallLimit)); },
       Tag::boxed_negative, 2, "-1152921504606846976"},
      {"smallest negative",
       [](TapeWriter& t) { t.negative_integer(std::numeric_limits<std::int64_t>::min()); },
       Tag::boxed_negative, 2, "-9223372036854775808"},
      {"decimal", [](TapeWriter& t) { t.decimal(true, 25, -1); }, Tag::decimal, 1, "-2.5"},
      {"negative zero", [](TapeWriter& t) { t.floating_point(-0.0); }, Tag::decimal, 1, "-0.0"},
      {"widest decimal", [](TapeWriter& t) { t.decimal(false, kDecimalMost, -12); }, Tag::decimal,
       1, "281.474976710655"},
      {"too wide for a decimal", [](TapeWriter& t) { t.decimal(false, kDecimalMost + 1, -12); },
       Tag::boxed_double, 2, "281.474976710656"},
      {"lowest decimal exponent", [](TapeWriter& t) { t.decimal(false, 1, -kDecimalExponentBias); },
       Tag::decimal, 1, "0.0"},
      {"highest decimal exponent",
       [](TapeWriter& t) { t.decimal(false, 0, kDecimalExponentBias - 1); }, Tag::decimal, 1,
       "0.0"},
      {"exponent too low", [](TapeWriter& t) { t.decimal(false, 5, -kDecimalExponentBias - 1); },
       Tag::decimal, 1, "0.0"},
      {"boxed double", [](TapeWriter& t) { t.floating_point(1.5e300); }, Tag::boxed_double, 2,
       "1.5e300"},
      {"empty string", [](TapeWriter& t) { t.string("", true); }, Tag::short_string, 1, "\"\""},
      {"seven bytes", [](TapeWriter& t) { t.string("abc\tefg"); }, Tag::short_string, 1,
       "\"abc\\tefg\""},
      {"eight bytes", [](TapeWriter& t) { t.string("abcdefgh", true); }, Tag::long_string, 2,
       "\"abcdefgh\""},
      {"nine bytes", [](TapeWriter& t) { t.string(std::string_view("abcdefgh\0", 9)); },
       Tag::long_string, 3, "\"abcdefgh\\u0000\""},
      {"empty array", [](TapeWriter& t) { t.close_array(t.open_array()); }, Tag::array, 1, "[]"},
      {"array",
       [](TapeWriter& t) {
         // Four words: the array's node, two for the string (eight bytes are one too many for a
         // short_string) and one for true.
         OpenContainer a = t.open_array();
         t.item(a);
         t.string("eight by");
         t.item(a);
         t.boolean(true);
         t.close_array(a);
       },
       Tag::array, 4, "[\n  \"eight by\",\n  true\n]"},
      {"object in order",
       [](TapeWriter& t) {
         // Strictly ascending keys need no key order, so the node and two words for each member
         // make 5.
         OpenContainer o = t.open_object();
         t.key(o, "a");
         t.null();
         t.key(o, "b");
         t.null();
         t.close_object(o);
       },
       Tag::sorted_object, 5, "{\n  \"a\": null,\n  \"b\": null\n}"},
      {"object out of order, three kept",
       [](TapeWriter& t) {
         OpenContainer o = t.open_object();
         // The second a replaces the first in the key order, but both stay in the tape: 1 node, 4
         // members of 2 words and 2 words for three offsets make 11.
         for (const char* key : {"c", "a", "b", "a"}) {
           t.key(o, key);
           t.null();
         }
         t.close_object(o);
       },
       Tag::indexed_object, 11, "{\n  \"a\": null,\n  \"b\": null,\n  \"c\": null\n}"},
  };
  for (const Case& c : cases) {
    TapeWriter tape;
    c.write(tape);
    // The node below is only a pointer into this value, which must stay alive through the checks.
    const JsonValue value = tape.take();
    const TapeNode node(value.view().node());
    EXPECT_EQ(node.tag(), c.tag) << c.name;
    EXPECT_EQ(node.words(), c.words) << c.name;
    EXPECT_EQ(write_json_pretty(value), c.text) << c.name;
    // Runs copying and equality over each form.
    EXPECT_EQ(JsonValue(value), value) << c.name;
  }
}

// The fields of a node at their widest, and the forms a document needs before they fit no more.
TEST(TapeWords, FieldsAtTheirLimits) {
  // A container's skip and count, up to the count that no longer fits.
  for (std::size_t count : {std::size_t{0}, std::size_t{kCountUnknown - 1}}) {
    // The skip is all ones beside a count of zero and then of 2^28 - 2, so bits leaking between
    // the fields would show. An array's skip and count are read from the node alone, so one word
    // is enough here.
    const Word node = encode::container(Tag::array, kMostSkip, count);
    EXPECT_EQ(TapeNode(&node).skip(), kMostSkip);
    EXPECT_EQ(TapeNode(&node).count(), count);
  }
  // An array stores no count elsewhere, so count() hands back the marker itself.
  const Word unknown = encode::container(Tag::array, 1, std::size_t{1} << 40);
  EXPECT_EQ(TapeNode(&unknown).count(), kCountUnknown);

  // An object whose count does not fit keeps it after its key order.
  const std::size_t members = kCountUnknown;
  // Claims 2^28 - 1 members but holds one. With a skip of 4, end()[-1] is the fifth word, the
  // stored count, and count() reads nothing else besides the node.
  const Word object[] = {encode::container(Tag::indexed_object, 4, members),
                         encode::short_string("k", true), encode::null(),
                         encode::order_pair(1, 0xFFFFFFFF), members};
  EXPECT_EQ(TapeNode(object).count(), members);
  EXPECT_EQ(TapeNode::order_words(members), (members + 1) / 2 + 1);

  // Key orders: the low half first, the largest offset whole.
  const Word pairs[] = {encode::container(Tag::indexed_object, 2, 3),
                        encode::order_pair(7, 0xFFFFFFFF), encode::order_pair(2, 0)};
  // Three members take two order words, so the order starts right after the node. The offsets lead
  // outside this array and must not be followed with key_in_order().
  const TapeNode three(pairs);
  EXPECT_EQ(three.order_offset(0), 7u);
  EXPECT_EQ(three.order_offset(1), 0xFFFFFFFFu);
  EXPECT_EQ(three.order_offset(2), 2u);

  // Decimals: each field at both ends.
  for (const DecimalParts parts :
       {DecimalParts{true, 0, -kDecimalExponentBias},
        DecimalParts{false, (Word{1} << kDecimalSignificandBits) - 1, kDecimalExponentBias - 1}}) {
    // encode::decimal doesn't check its range: an exponent of 1024 would be stored as 2048 and
    // spill into the significand.
    ASSERT_TRUE(encode::fits_decimal(parts.significand, parts.exponent));
    const Word word = encode::decimal(parts.negative, parts.significand, parts.exponent);
    const DecimalParts back = TapeNode(&word).decimal();
    EXPECT_EQ(back.negative, parts.negative);
    EXPECT_EQ(back.significand, parts.significand);
    EXPECT_EQ(back.exponent, parts.exponent);
  }
  EXPECT_FALSE(encode::fits_decimal(Word{1} << kDecimalSignificandBits, 0));
  EXPECT_FALSE(encode::fits_decimal(1, kDecimalExponentBias));
  EXPECT_FALSE(encode::fits_decimal(1, -kDecimalExponentBias - 1));

  // Strings: a short one's bytes, zeros among them, and a long one's length.
  const Word seven = encode::short_string(std::string_view("a\0b\0c\0\xff", 7), false);
  // The length comes from bits 4-6, so zero bytes within the text aren't taken for filling.
  EXPECT_EQ(TapeNode(&seven).string(), std::string_view("a\0b\0c\0\xff", 7));
  EXPECT_FALSE(TapeNode(&seven).plain());
  // string_size() reads only the node, so no text has to follow it.
  const Word long_node = encode::long_string(std::size_t{1} << 40, true);
  EXPECT_EQ(TapeNode(&long_node).string_size(), std::size_t{1} << 40);
  EXPECT_TRUE(TapeNode(&long_node).plain());

  // A root word gives back its block.
  alignas(16) Word block[2] = {};
  // The mark uses the low four bits of the address, hence the 16-byte alignment: at 8 bytes, bit 3
  // could belong to the address and root_block would clear it.
  EXPECT_TRUE(is_root(encode::root(block)));
  EXPECT_EQ(root_block(encode::root(block)), block);
}

}  // namespace
}  // namespace xqt::json::detail
