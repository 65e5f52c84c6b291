// Where the URL parser finds the user information of a URL's text, for the shown form of that
// text and for the credentials hidden in the process's arguments.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace xqt::url {

// User information in a text: [start, at) in bytes of the text, the "@" at `at`; the password
// from `colon` on (the ":" itself included), `colon` being `at` when there is no password.
struct UserInfo {
  std::size_t start;
  std::size_t colon;
  std::size_t at;
};

// The user information that the URL parser reads in `text`, read as an absolute URL or, when it
// has no scheme, relative to a URL of a special scheme (as a redirect's target is); none when the
// parser reads none, also when the parse fails after it (a bad host or port). The parser stops
// where the host begins.
std::optional<UserInfo> parsed_user_info(std::string_view text);

}  // namespace xqt::url
