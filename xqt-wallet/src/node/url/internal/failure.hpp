// The points where parsing a URL gives up, named after the validation errors of the URL
// Standard that end the parse, and the one table that turns each into a `UrlError`.
#pragma once

#include "node/url/error.hpp"

namespace xqt::url {

enum class Failure {
  MissingSchemeNonRelativeUrl,  // no scheme and no base
  MissingSchemeOpaquePathBase,  // no scheme and a base with an opaque path
  HostMissing,                  // empty host where one is required
  PortOutOfRange,               // port above 65535
  PortInvalid,                  // port with a non-digit
  Ipv6Unclosed,                 // "[" without "]"
  Ipv6Invalid,                  // any other fault inside the brackets
  Ipv4Invalid,                  // too many parts, a non-number part, a part out of range
  HostInvalidCodePoint,         // forbidden host code point in an opaque host
  DomainInvalidCodePoint,       // forbidden domain code point after domain to ASCII
  DomainToAscii,                // UTS #46 processing failed or gave an empty name
  TooLong,                      // input or serialization longer than 4 GB
};

constexpr UrlError to_url_error(Failure failure) {
  switch (failure) {
    case Failure::MissingSchemeNonRelativeUrl:
      return UrlError::RelativeUrlWithoutBase;
    case Failure::MissingSchemeOpaquePathBase:
      return UrlError::RelativeUrlWithCannotBeABaseBase;
    case Failure::HostMissing:
      return UrlError::EmptyHost;
    case Failure::PortOutOfRange:
    case Failure::PortInvalid:
      return UrlError::InvalidPort;
    case Failure::Ipv6Unclosed:
    case Failure::Ipv6Invalid:
      return UrlError::InvalidIpv6Address;
    case Failure::Ipv4Invalid:
      return UrlError::InvalidIpv4Address;
    case Failure::HostInvalidCodePoint:
    case Failure::DomainInvalidCodePoint:
      return UrlError::InvalidDomainCharacter;
    case Failure::DomainToAscii:
      return UrlError::IdnaError;
    case Failure::TooLong:
      return UrlError::Overflow;
  }
  return UrlError::Overflow;
}

}  // namespace xqt::url
