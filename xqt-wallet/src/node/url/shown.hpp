// The shown form of URL text: what output and messages show of a URL, its password left out.
#pragma once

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

// The bytes of `text` that shown_url leaves out as a password, without the ":" before each:
// [first, last) ranges, which may overlap; none when `text` holds no password.
std::vector<std::pair<std::size_t, std::size_t>> password_spans(std::string_view text);

}  // namespace xqt::url
