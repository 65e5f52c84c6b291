// Bech32 and Bech32m text: a prefix, "1", 5-bit data values and a 6-character checksum.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xqt/address.hpp"

namespace xqt::bech32 {

enum class Variant { Bech32, Bech32m };

struct Decoded {
  std::string prefix;                // lowered if it was all upper case
  std::vector<std::uint8_t> values;  // 5-bit values, checksum removed
  Variant variant;
};

// Splits and checks `text`: separator, prefix length (1 to 83 bytes), prefix characters
// (33 to 126) and case, data characters and case, at least 6 data values, checksum. The first
// failing check decides. No limit on the overall length.
std::expected<Decoded, Bech32Error> decode(std::string_view text);

// prefix + "1" + values + checksum, in lower case. The prefix must follow the rules `decode`
// checks; an all-upper-case prefix is lowered. Every value must be below 32.
std::expected<std::string, Bech32Error> encode(std::string_view prefix,
                                               std::span<const std::uint8_t> values,
                                               Variant variant);

// Bytes as 5-bit values, most significant bit first; the last value is padded with zero bits.
std::vector<std::uint8_t> to_values(std::span<const std::uint8_t> bytes);

// 5-bit values back to bytes, adding no padding: fails with PaddingInvalid if 5 or more bits are
// left over or any left-over bit is 1.
std::expected<std::vector<std::uint8_t>, Bech32Error> to_bytes(
    std::span<const std::uint8_t> values);

}  // namespace xqt::bech32
