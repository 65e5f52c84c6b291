// Domain to ASCII: UTS #46 ToASCII with the options web browsers use (CheckHyphens false,
// CheckBidi true, CheckJoiners true, UseSTD3ASCIIRules false, Transitional_Processing false,
// VerifyDnsLength false), through ICU.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "node/url/internal/failure.hpp"

namespace xqt::url {

// `domain` is UTF-8 (ill-formed sequences count as U+FFFD). Fails with DomainToAscii when
// UTS #46 reports an error that these options keep, or when the result is empty.
std::expected<std::string, Failure> domain_to_ascii(std::string_view domain);

// Names longer than this many bytes go through UTS #46 in chunks of whole labels, which keeps
// the time linear; the result is the same as in one piece.
inline constexpr std::size_t kIdnaChunkBytes = 4096;
std::expected<std::string, Failure> domain_to_ascii(std::string_view domain,
                                                    std::size_t chunk_bytes);

}  // namespace xqt::url
