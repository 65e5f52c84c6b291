/*
 * Turns 32-byte addresses into Bech32 text and back, and words the errors. Encoding regroups the
 * bytes into five-bit values and adds prefix and checksum; decoding undoes this, with the prefix,
 * variant and byte-count checks in between. The first failing check returns its error, so
 * reordering the checks changes which message a caller sees.
 */
#include "xqt/address.hpp"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "bech32.hpp"

namespace xqt {
namespace {

constexpr std::string_view kPrefix = "xqt";

// Merges the call operators of several lambdas into one overload set, so std::visit picks the
// handler by the alternative's type.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Spelled out for compilers without aggregate deduction (clang before 17, used for fuzzing).
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace

std::string AddressError::message() const {
  return std::visit(
      Overloaded{
          [](const InvalidHrp& e) { return "invalid HRP for XQT address: " + e.prefix; },
          [](const InvalidVariant&) {
            // std::visit needs one return type from all handlers; a bare literal would return
            // const char* here.
            return std::string("invalid bech32 variant for XQT address");
          },
          [](const InvalidLength& e) {
            return "invalid XQT address length: expected 32 bytes, got " + std::to_string(e.count);
          },
          [](const Bech32Error& e) { return "bech32 error: " + e.message(); },
      },
      case_);
}

Address::Address(std::span<const std::uint8_t, kSize> bytes) {
  std::ranges::copy(bytes, bytes_.begin());
}

std::expected<std::string, AddressError> to_bech32(const Address& address) {
  const auto values = bech32::to_values(address.bytes());
  auto text = bech32::encode(kPrefix, values, bech32::Variant::Bech32);
  if (!text) return std::unexpected(AddressError(text.error()));
  return std::move(*text);
}

std::string to_string(const Address& address) {
  return to_bech32(address).value_or("<invalid-xqt-address>");
}

std::expected<Address, AddressError> from_bech32(std::string_view text) {
  auto decoded = bech32::decode(text);
  if (!decoded) return std::unexpected(AddressError(decoded.error()));
  if (decoded->prefix != kPrefix) {
    return std::unexpected(AddressError(AddressError::InvalidHrp{std::move(decoded->prefix)}));
  }
  // Tested after the prefix, so a foreign prefix with a Bech32m checksum is reported as a prefix
  // error.
  if (decoded->variant != bech32::Variant::Bech32) {
    return std::unexpected(AddressError(AddressError::InvalidVariant{}));
  }
  auto bytes = bech32::to_bytes(decoded->values);
  if (!bytes) return std::unexpected(AddressError(bytes.error()));
  if (bytes->size() != Address::kSize) {
    return std::unexpected(AddressError(AddressError::InvalidLength{bytes->size()}));
  }
  // The size check above is what makes a span of fixed extent valid here.
  return Address(std::span<const std::uint8_t, Address::kSize>(bytes->data(), Address::kSize));
}

}  // namespace xqt
