// Why a text is not a URL, with the name and message each failure shows.
#pragma once

#include <string_view>

namespace xqt::url {

// Each failure of the parsing algorithm maps to one of these.
enum class UrlError {
  EmptyHost,
  IdnaError,
  InvalidPort,
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,
  RelativeUrlWithoutBase,
  RelativeUrlWithCannotBeABaseBase,
  SetHostOnCannotBeABaseUrl,
  Overflow,
};

// "EmptyHost", "InvalidPort", ...
std::string_view url_error_name(UrlError error);
// "empty host", "invalid port number", ...
std::string_view url_error_message(UrlError error);

}  // namespace xqt::url
