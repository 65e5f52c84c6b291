/*
 * Turns a UrlError into fixed text: a short identifier and a readable message. Both public
 * functions go through one switch, so the two texts of a failure sit side by side and stay paired.
 * The returned views point at string literals, so callers may keep them for the life of the
 * program.
 */
#include "node/url/error.hpp"

#include <string_view>

namespace xqt::url {
namespace {

struct ErrorText {
  std::string_view name;
  std::string_view message;
};

ErrorText error_text(UrlError error) {
  switch (error) {
    case UrlError::EmptyHost:
      return {"EmptyHost", "empty host"};
    case UrlError::IdnaError:
      return {"IdnaError", "invalid international domain name"};
    case UrlError::InvalidPort:
      return {"InvalidPort", "invalid port number"};
    case UrlError::InvalidIpv4Address:
      return {"InvalidIpv4Address", "invalid IPv4 address"};
    case UrlError::InvalidIpv6Address:
      return {"InvalidIpv6Address", "invalid IPv6 address"};
    case UrlError::InvalidDomainCharacter:
      return {"InvalidDomainCharacter", "invalid domain character"};
    case UrlError::RelativeUrlWithoutBase:
      return {"RelativeUrlWithoutBase", "relative URL without a base"};
    case UrlError::RelativeUrlWithCannotBeABaseBase:
      return {"RelativeUrlWithCannotBeABaseBase", "relative URL with a cannot-be-a-base base"};
    case UrlError::SetHostOnCannotBeABaseUrl:
      return {"SetHostOnCannotBeABaseUrl",
              "a cannot-be-a-base URL doesn\u2019t have a host to set"};
    case UrlError::Overflow:
      return {"Overflow", "URLs more than 4 GB are not supported"};
  }
  // Reached only when the value matches no enumerator, for example after a cast; it then reads as
  // Overflow, so callers get text for it too.
  return {"Overflow", "URLs more than 4 GB are not supported"};
}

}  // namespace

std::string_view url_error_name(UrlError error) { return error_text(error).name; }
std::string_view url_error_message(UrlError error) { return error_text(error).message; }

}  // namespace xqt::url
