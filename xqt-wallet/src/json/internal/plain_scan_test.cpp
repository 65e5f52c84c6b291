#include "json/internal/plain_scan.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace xqt::json::detail {
namespace {

// Each byte that ends plain text, and the plain bytes next to them, at every place of texts of
// 0 to 40 bytes, each at every alignment: both scans find what a byte-by-byte look finds.
TEST(PlainScan, FindsTheFirstByteThatEndsPlainText) {
  const unsigned char stops[] = {'"', '\\', 0x00, 0x09, 0x1F, 0x7F, 0x80, 0x9B, 0xC3, 0xFF};
  const unsigned char plain[] = {0x20, 0x7E, '!', '#', '[', ']', 'a', '0'};
  auto expected = [](const unsigned char* bytes, std::size_t size) {
    std::size_t i = 0;
    while (i < size && bytes[i] >= 0x20 && bytes[i] <= 0x7E && bytes[i] != '"' && bytes[i] != '\\')
      ++i;
    return i;
  };
  std::vector<unsigned char> buffer(64);
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::size_t align = 0; align < 16; align += 5) {
      unsigned char* text = buffer.data() + align;
      for (std::size_t i = 0; i < size; ++i) text[i] = plain[(i * 3 + size) % std::size(plain)];
      EXPECT_EQ(find_not_plain(text, size), size);
      EXPECT_EQ(find_not_plain_by_words(text, size), size);
      for (std::size_t at = 0; at < size; ++at) {
        for (unsigned char stop : stops) {
          const unsigned char kept = text[at];
          text[at] = stop;
          // A second stop later must not hide the first.
          const std::size_t later = (at + 7) % size;
          const unsigned char kept_later = text[later];
          if (later > at) text[later] = '"';
          EXPECT_EQ(find_not_plain(text, size), expected(text, size)) << size << " " << at;
          EXPECT_EQ(find_not_plain_by_words(text, size), expected(text, size)) << size << " " << at;
          text[later] = kept_later;
          text[at] = kept;
        }
      }
    }
  }
}

}  // namespace
}  // namespace xqt::json::detail
