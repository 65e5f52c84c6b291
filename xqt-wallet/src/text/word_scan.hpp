// Scanning text eight bytes at a time for the first byte of a kind: the kind is a function of a
// 64-bit word that marks the high bit of each byte of that kind, built from the marks below.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xqt::text::word_scan {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The marks are exact up to the first marked byte of the word; after it a byte may be marked
// falsely (a borrow or a carry runs on), which first_marked() never looks at.
// Bytes equal to `c`.
constexpr std::uint64_t equal_to(std::uint64_t word, unsigned char c) {
  std::uint64_t x = word ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighBits;
}
// Bytes below `n` (at most 0x80).
constexpr std::uint64_t below(std::uint64_t word, unsigned char n) {
  return (word - kOnes * n) & ~word & kHighBits;
}
// Bytes above `n` (below 0x80); the bytes from 0x80 on among them.
constexpr std::uint64_t above(std::uint64_t word, unsigned char n) {
  return ((word + kOnes * (0x7F - n)) | word) & kHighBits;
}
// Bytes from 0x80 on.
constexpr std::uint64_t non_ascii(std::uint64_t word) { return word & kHighBits; }

// Words are read with the first byte of the text lowest, whatever the machine's byte order, so
// that a borrow or a carry runs on only towards later bytes.
inline std::uint64_t load_word(const unsigned char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The `size` bytes (1 to 7) at `bytes` as a word read the same way, the later bytes zero: two
// loads that overlap, whose common bytes are the same.
inline std::uint64_t load_short(const unsigned char* bytes, std::size_t size) {
  if (size >= 4) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + size - 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      low = __builtin_bswap32(low);
      high = __builtin_bswap32(high);
    }
    return low | (std::uint64_t{high} << (8 * (size - 4)));
  }
  return std::uint64_t{bytes[0]} | (std::uint64_t{bytes[size / 2]} << (8 * (size / 2))) |
         (std::uint64_t{bytes[size - 1]} << (8 * (size - 1)));
}

// The index in the text of the first marked byte of a word; `marks` is not 0.
inline std::size_t first_marked(std::uint64_t marks) {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

// The index of the first byte of `bytes[0, size)` that `marks` marks, or `size` when none is.
// `marks(word)` is non-zero exactly when a byte of the word is of the kind.
template <class Marks>
std::size_t find_first(const unsigned char* bytes, std::size_t size, Marks marks) {
  std::size_t i = 0;
  for (; size - i >= 8; i += 8) {
    if (std::uint64_t found = marks(load_word(bytes + i))) return i + first_marked(found);
  }
  if (i == size) return size;
  if (size >= 8) {
    // The last eight bytes, the first of them already scanned and unmarked, so that no mark runs
    // on from them.
    std::uint64_t found = marks(load_word(bytes + size - 8));
    return found != 0 ? size - 8 + first_marked(found) : size;
  }
  // Fewer than eight bytes, padded with zeros: the marks of the padding are dropped.
  std::uint64_t found = marks(load_short(bytes, size)) & ((std::uint64_t{1} << (8 * size)) - 1);
  return found != 0 ? first_marked(found) : size;
}

}  // namespace xqt::text::word_scan
