// The shown form of URL text: what output and messages show of a URL, its password left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xqt::url {

// `text` as output shows a URL: with the password of its authority left out. The authority is
// what follows the first "//"; the password runs from the first ":" of the user information to
// its last "@". Where the URL parser would find a password elsewhere ("http:\\u:pw@h",
// "http:u:pw@h"), that one is left out too.
std::string shown_url(std::string_view text);

// The bytes of `text` that are credentials: the user name and the password of the user
// information (where shown_url finds one), without the ":" between them and the "@" after:
// [first, last) ranges, which may overlap; none when `text` holds no user information. A user
// name is often a token (an API key), so it is as secret as a password in the process's
// arguments, though output shows it.
std::vector<std::pair<std::size_t, std::size_t>> credential_spans(std::string_view text);

}  // namespace xqt::url
