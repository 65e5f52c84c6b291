// The shown form of URL text: what output and messages show of a URL, its password left out.
#pragma once

#include <string>
#include <string_view>

namespace xqt::url {

// `text` as output shows a URL: with the password of its authority left out. The authority is
// what follows the first "//"; the password runs from the first ":" of the user information to
// its last "@". Where the URL parser would find a password elsewhere ("http:\\u:pw@h",
// "http:u:pw@h"), that one is left out too.
std::string shown_url(std::string_view text);

}  // namespace xqt::url
