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

// The index in the word's bytes, in memory order, of the first marked byte; `marks` is not 0.
inline std::size_t first_marked(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}

// The index of the first byte of `bytes[0, size)` that `marks` marks, or `size` when none is.
// `marks(word)` is non-zero exactly when a byte of the word is of the kind.
template <class Marks>
std::size_t find_first(const unsigned char* bytes, std::size_t size, Marks marks) {
  std::size_t i = 0;
  for (; size - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (std::uint64_t found = marks(word)) return i + first_marked(found);
  }
  if (i == size) return size;
  if constexpr (std::endian::native == std::endian::little) {
    // The last few bytes in one word padded with zeros: a mark can run on only towards later
    // bytes, so the marks of the padding are dropped and those of the bytes kept.
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, size - i);
    std::uint64_t found = marks(word) & ((std::uint64_t{1} << (8 * (size - i))) - 1);
    return found != 0 ? i + first_marked(found) : size;
  } else {
    // One at a time: a word of copies of one byte is marked when that byte is.
    for (; i < size; ++i) {
      if (marks(kOnes * bytes[i]) != 0) return i;
    }
    return size;
  }
}

}  // namespace xqt::text::word_scan
