// Address text. The input as text: a decoded address re-encodes to the input in lower case. 32
// bytes of the input, encoded, decode to themselves. And past the checksum: the input's bytes are
// written here as Bech32 or Bech32m text with a right checksum (the first byte picks the variant,
// upper case, the prefix "xqt" or one from the input and its length; the second whether the rest
// is bytes or 5-bit values as they are), and decoding that text must give exactly the address, or
// the first error that the prefix, the variant, the padding and the length call for.
#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "check.hpp"
#include "xqt/address.hpp"

namespace {

using xqt::fuzz::check;

constexpr char kAlphabet[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  constexpr std::uint32_t kGenerator[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                          0x2a1462b3};
  std::uint32_t check_value = 1;
  for (std::uint8_t value : values) {
    std::uint32_t top = check_value >> 25;
    check_value = (check_value & 0x1ffffff) << 5 ^ value;
    for (int i = 0; i < 5; ++i)
      if ((top >> i) & 1) check_value ^= kGenerator[i];
  }
  return check_value;
}

// prefix + "1" + values + a checksum of the variant whose constant is `constant`.
std::string encode(const std::string& prefix, const std::vector<std::uint8_t>& values,
                   std::uint32_t constant) {
  std::vector<std::uint8_t> expanded;
  for (char c : prefix) expanded.push_back(static_cast<std::uint8_t>(c) >> 5);
  expanded.push_back(0);
  for (char c : prefix) expanded.push_back(static_cast<std::uint8_t>(c) & 31);
  expanded.insert(expanded.end(), values.begin(), values.end());
  expanded.insert(expanded.end(), 6, 0);
  const std::uint32_t checksum = polymod(expanded) ^ constant;
  std::string text = prefix + "1";
  for (std::uint8_t value : values) text += kAlphabet[value];
  for (int i = 0; i < 6; ++i) text += kAlphabet[(checksum >> (5 * (5 - i))) & 31];
  return text;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return text;
}

// Writes the input's bytes as text with a right checksum and checks what decoding it gives.
void check_written(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  const bool bech32m = data[0] & 1;
  const bool upper = data[0] & 2;
  const bool own_prefix = data[0] & 4;
  const std::size_t prefix_length = 1 + (data[0] >> 3);  // 1 to 32
  const bool raw_values = data[1] & 1;
  data += 2;
  size -= 2;

  std::string prefix = "xqt";
  if (own_prefix) {
    prefix.clear();
    for (; prefix.size() < prefix_length && size > 0; ++data, --size)
      prefix += static_cast<char>(33 + *data % 94);  // 33 to 126
    if (prefix.empty()) prefix = "x";
    prefix = lowered(prefix);
  }
  std::vector<std::uint8_t> values;
  bool padding_valid = true;
  std::size_t byte_count = 0;
  if (raw_values) {
    for (std::size_t i = 0; i < size; ++i) values.push_back(data[i] & 31);
    const std::size_t bits = values.size() * 5;
    byte_count = bits / 8;
    const std::size_t left = bits % 8;
    padding_valid = left < 5 && (values.empty() || (values.back() & ((1u << left) - 1)) == 0);
  } else {
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
      accumulator = (accumulator << 8 | data[i]) & 0xfff;
      bits += 8;
      while (bits >= 5) {
        bits -= 5;
        values.push_back((accumulator >> bits) & 31);
      }
    }
    if (bits > 0) values.push_back((accumulator << (5 - bits)) & 31);
    byte_count = size;
  }

  std::string text = encode(prefix, values, bech32m ? 0x2bc830a3 : 1);
  if (upper) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
  }
  // A prefix of both cases, once upper-cased, is all upper case: only a prefix without letters
  // and lower-case data can mix cases, and encode() writes data in lower case.
  auto decoded = xqt::from_bech32(text);
  if (prefix != "xqt") {
    check(
        !decoded && std::holds_alternative<xqt::AddressError::InvalidHrp>(decoded.error().error()),
        "another prefix is refused as such");
    check(std::get<xqt::AddressError::InvalidHrp>(decoded.error().error()).prefix == prefix,
          "the refusal names the prefix in lower case");
  } else if (bech32m) {
    check(!decoded &&
              std::holds_alternative<xqt::AddressError::InvalidVariant>(decoded.error().error()),
          "Bech32m is refused as the wrong variant");
  } else if (!padding_valid) {
    check(!decoded && decoded.error().error() == xqt::AddressError::Case(xqt::Bech32Error(
                                                     xqt::Bech32Error::Kind::PaddingInvalid)),
          "bad padding is refused as such");
  } else if (byte_count != xqt::Address::kSize) {
    check(!decoded && decoded.error().error() ==
                          xqt::AddressError::Case(xqt::AddressError::InvalidLength{byte_count}),
          "another length is refused with the count of bytes");
  } else {
    check(decoded.has_value(), "32 bytes with the xqt prefix decode");
    auto encoded = xqt::to_bech32(*decoded);
    check(encoded && *encoded == lowered(text), "a decoded address re-encodes to the text");
    if (!raw_values) {
      check(std::equal(decoded->bytes().begin(), decoded->bytes().end(), data),
            "the address holds the bytes written");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = xqt::fuzz::as_text(data, size);
  if (auto address = xqt::from_bech32(text)) {
    auto encoded = xqt::to_bech32(*address);
    check(encoded && *encoded == lowered(std::string(text)),
          "a decoded address re-encodes to the lower-case input");
  } else {
    check(!address.error().message().empty(), "a refusal has a message");
  }

  if (size >= xqt::Address::kSize) {
    xqt::Address::Bytes bytes;
    std::copy_n(data, bytes.size(), bytes.begin());
    xqt::Address address(bytes);
    auto encoded = xqt::to_bech32(address);
    check(encoded.has_value(), "every address can be written");
    auto decoded = xqt::from_bech32(*encoded);
    check(decoded && *decoded == address, "an address written decodes to itself");
  }
  check_written(data, size);
  return 0;
}
