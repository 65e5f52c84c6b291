// Address text: a decoded address re-encodes to the input in lower case; and 32 bytes of the
// input, encoded, decode to themselves.
#include <algorithm>
#include <string>

#include "check.hpp"
#include "xqt/address.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using xqt::fuzz::check;
  std::string_view text = xqt::fuzz::as_text(data, size);
  if (auto address = xqt::from_bech32(text)) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    auto encoded = xqt::to_bech32(*address);
    check(encoded && *encoded == lower, "a decoded address re-encodes to the lower-case input");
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
  return 0;
}
