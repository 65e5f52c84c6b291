// SHA-256 (FIPS 180-4), from OpenSSL.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace xqt::keys {

using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest in its standard byte order. Does not fail; should OpenSSL be unable to give
// SHA-256 at all, throws std::runtime_error (a broken installation, not an input error).
Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view text);

}  // namespace xqt::keys
