// The words of a tape: how a JSON document is laid out in 8-byte words. The functions of
// `encode` write each form and TapeNode reads them back; nothing else in the module shifts or
// masks a tape's word. Internal to the json module.
//
// A tape holds one value in document order. Every value starts with a node word, whose low four
// bits are its tag; some forms go on in the words after their node:
//
//   tag              node word, above its tag                   words after the node
//   null             0                                          -
//   false, true      0                                          -
//   small_unsigned   the value (below 2^60)                     -
//   small_negative   the magnitude (1 to 2^60 - 1)              -
//   boxed_unsigned   0                                          the value
//   boxed_negative   0                                          the value (two's complement)
//   boxed_double     0                                          the double's bits
//   decimal          from bit 4: the sign (1 bit), the          -
//                    exponent + 1024 (11 bits), the
//                    significand (48 bits)
//   short_string     bits 4-6 the length (0 to 7), bit 7        -
//                    plain, bytes 1-7 the text (zero filled)
//   long_string      bit 7 plain, from bit 8 the length         the text, 8 bytes a word, the
//                                                               last word zero filled
//   array            bits 4-35 the skip: the words after the    each item
//                    node that the value takes; from bit 36
//                    the count of items, or 2^28 - 1 when it
//                    does not fit
//   sorted_object    as an array's                              each member's key (a string)
//                                                               and value, keys strictly ascending
//   indexed_object   as an array's, the count that of the       each member's key and value in
//                    members kept                               document order; then the key
//                                                               order (an index of its members
//                                                               by key); then, when the count
//                                                               does not fit in the node, the
//                                                               count
//
// A JsonValue's own word is either such a node (a value of one word) or a root word, which is
// never in a tape: the address of the block that holds the tape, whose low four bits are zero,
// marked with kRootMark, a tag number that no node has.
//
// "plain" marks a string read as printable ASCII without `"` or `\`, which the writer writes as
// it is. A decimal is a double as it was read, significand times ten to the exponent, which
// compose_double turns into the double. An object whose keys did not come in strictly ascending
// order keeps its members as they came and adds its key order: the offset of each member kept
// (the last of equal keys), from the object's node to the member's key, in key order, 32 bits
// each, two to a word (the first in the low half), a zero filling the last half word.
//
// A tape's block starts with kHeaderWords words before the tape: whether the counts that follow
// are known (1) or not (0), then the values, containers, keys, strings, string bytes and depth
// that JsonValue::Shape reports.
//
// A worked example: the document {"b":[7,-2.5],"a":"hello, world"} becomes these 10 words
// (hexadecimal, bit 63 on the left, so that the tag is the last digit; tape_words_test.cpp reads
// the document and checks them):
//
//   word  hex               what
//    0    000000200000009d  indexed_object (d): skip 9 (bits 4-35), 2 members (from bit 36);
//                           its keys came out of order, so it ends with its key order
//    1    0000000000006299  short_string (9): length 1 and plain (0x9 in bits 4-7), byte 1 'b'
//    2    000000200000002b  array (b): skip 2, 2 items
//    3    0000000000000073  small_unsigned (3): 7
//    4    0000000000197ff8  decimal (8): payload 0x197ff: sign 1, exponent -1 + 1024 = 0x3ff,
//                           significand 25 (0x19): -25e-1
//    5    0000000000006199  short_string "a"
//    6    0000000000000c8a  long_string (a): plain (0x80), length 12 (from bit 8)
//    7    77202c6f6c6c6568  "hello, w", the first byte in the low bits
//    8    00000000646c726f  "orld", zero filled
//    9    0000000100000005  the key order: "a" at offset 5 (low half), then "b" at offset 1
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/word_scan.hpp"

namespace xqt::json::detail {

using Word = std::uint64_t;

enum class Tag : std::uint8_t {
  null,
  false_value,
  true_value,
  small_unsigned,
  small_negative,
  boxed_unsigned,
  boxed_negative,
  boxed_double,
  decimal,
  short_string,
  long_string,
  array,
  sorted_object,
  indexed_object,
};

inline constexpr int kTagBits = 4;
inline constexpr Word kTagMask = (Word{1} << kTagBits) - 1;
// Numbers from 2^60 on are boxed.
inline constexpr Word kSmallLimit = Word{1} << (64 - kTagBits);
inline constexpr std::size_t kShortStringMost = 7;
// A container's skip and count.
inline constexpr int kSkipBits = 32;
inline constexpr Word kMostSkip = (Word{1} << kSkipBits) - 1;
inline constexpr Word kCountUnknown = (Word{1} << (64 - kTagBits - kSkipBits)) - 1;
// A decimal's fields.
inline constexpr int kDecimalExponentBits = 11;
inline constexpr std::int32_t kDecimalExponentBias = 1024;
inline constexpr int kDecimalSignificandBits = 64 - kTagBits - 1 - kDecimalExponentBits;
// The words of a block before its tape.
inline constexpr std::size_t kHeaderWords = 7;

constexpr Tag tag_of(Word word) { return static_cast<Tag>(word & kTagMask); }

// The tag bits of a root word (a JsonValue's word for the block that holds its tape).
inline constexpr Word kRootMark = 14;
static_assert(kRootMark > static_cast<Word>(Tag::indexed_object) && kRootMark <= kTagMask);
constexpr bool is_root(Word word) { return (word & kTagMask) == kRootMark; }

// The parts of a decimal: its significand times ten to its exponent, with its sign.
struct DecimalParts {
  bool negative = false;
  std::uint64_t significand = 0;
  std::int32_t exponent = 0;
};

namespace encode {

constexpr Word tag_word(Tag tag) { return static_cast<Word>(tag); }
constexpr Word node(Tag tag, Word payload = 0) { return payload << kTagBits | tag_word(tag); }
constexpr Word null() { return node(Tag::null); }
constexpr Word boolean(bool value) { return node(value ? Tag::true_value : Tag::false_value); }
// `value` below kSmallLimit.
constexpr Word small_unsigned(std::uint64_t value) { return node(Tag::small_unsigned, value); }
// `magnitude` from 1 to kSmallLimit - 1.
constexpr Word small_negative(std::uint64_t magnitude) {
  return node(Tag::small_negative, magnitude);
}
// A boxed number's node (boxed_unsigned, boxed_negative or boxed_double); its word follows.
constexpr Word boxed(Tag tag) { return node(tag); }
inline Word boxed_double_bits(double value) { return std::bit_cast<Word>(value); }
inline Word boxed_negative_bits(std::int64_t value) { return static_cast<Word>(value); }

constexpr bool fits_decimal(std::uint64_t significand, std::int32_t exponent) {
  return significand < (Word{1} << kDecimalSignificandBits) && exponent >= -kDecimalExponentBias &&
         exponent < kDecimalExponentBias;
}
// A decimal that fits_decimal.
constexpr Word decimal(bool negative, std::uint64_t significand, std::int32_t exponent) {
  return node(Tag::decimal, Word{negative} |
                                static_cast<Word>(exponent + kDecimalExponentBias) << 1 |
                                significand << (1 + kDecimalExponentBits));
}

constexpr Word plain_bit(bool plain) { return plain ? Word{0x80} : 0; }
// A string of up to kShortStringMost bytes, whole in its node.
inline Word short_string(std::string_view text, bool plain) {
  const Word word = node(Tag::short_string, text.size()) | plain_bit(plain);
  if (text.empty()) return word;
  // The first byte lowest, as in memory on this little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  const Word bytes =
      text::word_scan::load_short(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return word | bytes << 8;
}
// A longer string's node; its bytes follow, a word for each 8, zero filled (long_string_words).
constexpr Word long_string(std::size_t size, bool plain) {
  return tag_word(Tag::long_string) | plain_bit(plain) | Word{size} << 8;
}
constexpr std::size_t long_string_words(std::size_t size) { return (size + 7) / 8; }

// An array's or object's node: `skip` the words after it (at most kMostSkip), `count` its items,
// or the members kept (kCountUnknown from there on).
constexpr Word container(Tag tag, std::size_t skip, std::size_t count) {
  const Word fitted = count < kCountUnknown ? Word{count} : kCountUnknown;
  return node(tag, Word{skip} | fitted << kSkipBits);
}
// Two offsets of an object's key order in one word.
constexpr Word order_pair(std::uint32_t first, std::uint32_t second) {
  return Word{first} | Word{second} << 32;
}
// A JsonValue's word for the block that holds its tape.
inline Word root(const Word* block) {
  return static_cast<Word>(reinterpret_cast<std::uintptr_t>(block)) | kRootMark;
}

}  // namespace encode

// The block of a root word.
inline Word* root_block(Word word) {
  return reinterpret_cast<Word*>(static_cast<std::uintptr_t>(word & ~kTagMask));
}

// A value in a tape, read through its node: what each form holds. Each accessor requires the
// forms it names.
class TapeNode {
 public:
  explicit TapeNode(const Word* at) : at_(at) {}

  const Word* at() const { return at_; }
  Word word() const { return *at_; }
  Tag tag() const { return tag_of(*at_); }

  // The words the value takes, its node included.
  std::size_t words() const {
    switch (tag()) {
      case Tag::boxed_unsigned:
      case Tag::boxed_negative:
      case Tag::boxed_double:
        return 2;
      case Tag::long_string:
        return 1 + encode::long_string_words(string_size());
      case Tag::array:
      case Tag::sorted_object:
      case Tag::indexed_object:
        return 1 + skip();
      default:
        return 1;
    }
  }
  // The value after this one.
  TapeNode next() const { return TapeNode(at_ + words()); }

  // small_unsigned, small_negative (the magnitude).
  std::uint64_t payload() const { return *at_ >> kTagBits; }
  // boxed_unsigned, boxed_negative, boxed_double: the number's word.
  Word boxed() const { return at_[1]; }
  std::int64_t boxed_negative() const { return static_cast<std::int64_t>(at_[1]); }
  double boxed_double() const { return std::bit_cast<double>(at_[1]); }
  DecimalParts decimal() const {
    const Word payload = *at_ >> kTagBits;
    return {.negative = (payload & 1) != 0,
            .significand = payload >> (1 + kDecimalExponentBits),
            .exponent = static_cast<std::int32_t>((payload >> 1) &
                                                  ((Word{1} << kDecimalExponentBits) - 1)) -
                        kDecimalExponentBias};
  }

  // short_string, long_string.
  bool is_string() const { return tag() == Tag::short_string || tag() == Tag::long_string; }
  std::size_t string_size() const {
    return tag() == Tag::short_string ? static_cast<std::size_t>((*at_ >> kTagBits) & 7)
                                      : static_cast<std::size_t>(*at_ >> 8);
  }
  bool plain() const { return (*at_ & encode::plain_bit(true)) != 0; }
  // short_string: its bytes, the first lowest, zeros after them.
  Word short_bytes() const { return *at_ >> 8; }
  std::string_view string() const {
    const char* bytes = reinterpret_cast<const char*>(at_) + (tag() == Tag::short_string ? 1 : 8);
    return {bytes, string_size()};
  }
  // The first seven bytes of the string as a number that orders as they do: the first byte
  // highest, zeros past the end of a shorter string.
  std::uint64_t first_seven() const {
    const Word bytes = tag() == Tag::short_string ? *at_ : at_[1] << 8;
    return __builtin_bswap64(bytes & ~Word{0xFF});
  }

  // array, sorted_object, indexed_object.
  bool is_object() const { return tag() == Tag::indexed_object || tag() == Tag::sorted_object; }
  std::size_t skip() const { return static_cast<std::size_t>((*at_ >> kTagBits) & kMostSkip); }
  // The items or members kept; for an array whose count did not fit, kCountUnknown.
  std::size_t count() const {
    const Word count = *at_ >> (kTagBits + kSkipBits);
    if (count == kCountUnknown && tag() == Tag::indexed_object)
      return static_cast<std::size_t>(end()[-1]);
    return static_cast<std::size_t>(count);
  }
  TapeNode first() const { return TapeNode(at_ + 1); }
  const Word* end() const { return at_ + 1 + skip(); }
  // indexed_object: the key of the member at `place` in key order, and its offset from the node.
  TapeNode key_in_order(std::size_t place) const { return TapeNode(at_ + order_offset(place)); }
  std::uint32_t order_offset(std::size_t place) const {
    const Word* order = end() - order_words(count());
    return static_cast<std::uint32_t>(order[place / 2] >> (place % 2 * 32));
  }
  // The words of an object's key order of `count` members, with the count's own word.
  static std::size_t order_words(std::size_t count) {
    return (count + 1) / 2 + (count >= kCountUnknown ? 1 : 0);
  }

 private:
  const Word* at_;
};

}  // namespace xqt::json::detail
