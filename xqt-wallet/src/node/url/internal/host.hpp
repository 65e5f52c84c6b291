// Host parsing: domains (through domain to ASCII), IPv4 addresses in all their number forms,
// IPv6 literals, and the opaque hosts of non-special schemes.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "node/url/internal/failure.hpp"

namespace xqt::url {

// Parses `input` (not empty, still percent-encoded) and returns the host serialized: a domain
// in ASCII, an IPv4 address in dotted decimal, an IPv6 address compressed in brackets, or an
// opaque host percent-encoded. `opaque` is true for non-special schemes.
std::expected<std::string, Failure> parse_host(std::string_view input, bool opaque);

}  // namespace xqt::url
