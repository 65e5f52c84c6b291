// Finding where a run of plain text ends: the first byte that is not printable ASCII (0x20 to
// 0x7E) or that is `"` or `\`. The reader takes a string that has none before its closing quote
// as it is, and the writer writes such text without escaping it. Sixteen bytes at a time with
// SSE2 (always there on x86_64) or NEON (arm64), eight at a time elsewhere. Internal to the json
// module.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "text/word_scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace xqt::json::detail {

// The index of the first byte of `bytes[0, size)` that ends plain text, or `size`; eight bytes at
// a time, on any machine.
inline std::size_t find_not_plain_by_words(const unsigned char* bytes, std::size_t size) {
  namespace scan = text::word_scan;
  return scan::find_first(bytes, size, [](std::uint64_t word) {
    return scan::equal_to(word, '"') | scan::equal_to(word, '\\') | scan::below(word, 0x20) |
           scan::above(word, 0x7E);
  });
}

// The same, sixteen bytes at a time where the machine has the instructions; the last bytes, fewer
// than sixteen, eight at a time.
inline std::size_t find_not_plain(const unsigned char* bytes, std::size_t size) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_printable = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  for (; size - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    // As signed bytes, printable ASCII lies above 0x1F and below 0x7F; bytes from 0x80 on are
    // negative.
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(v, below_printable), _mm_cmplt_epi8(v, del));
    const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash));
    const unsigned marks = (~static_cast<unsigned>(_mm_movemask_epi8(printable)) |
                            static_cast<unsigned>(_mm_movemask_epi8(stop))) &
                           0xFFFFu;
    if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks));
  }
#elif defined(__ARM_NEON)
  for (; size - i >= 16; i += 16) {
    const uint8x16_t v = vld1q_u8(bytes + i);
    const uint8x16_t stop =
        vorrq_u8(vorrq_u8(vceqq_u8(v, vdupq_n_u8('"')), vceqq_u8(v, vdupq_n_u8('\\'))),
                 vorrq_u8(vcltq_u8(v, vdupq_n_u8(0x20)), vcgtq_u8(v, vdupq_n_u8(0x7E))));
    // Four bits for each byte, in order: the shift right by four of each 16-bit lane, narrowed.
    const std::uint64_t marks =
        vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(stop), 4)), 0);
    if (marks != 0) return i + static_cast<std::size_t>(std::countr_zero(marks)) / 4;
  }
#endif
  return i + find_not_plain_by_words(bytes + i, size - i);
}

}  // namespace xqt::json::detail
