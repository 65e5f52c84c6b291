// The bytes of a GET request, as they go on the wire.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "node/url/url.hpp"

namespace xqt::http {

// An extra header line: name and value.
using HeaderLine = std::pair<std::string, std::string>;

// The client product token sent as User-Agent: "xqt-wallet/<version>".
std::string_view user_agent();

// "GET <path>[?<query>] HTTP/1.1", Host (with the port when it is not the scheme's default),
// User-Agent, Accept "*/*", then `extra` in order, then the empty line; every line ends in CR LF.
std::string request_bytes(const url::Url& url, const std::vector<HeaderLine>& extra);

// The Authorization value for the URL's user name and password, as serialized:
// "Basic " + Base64("<user>:<password>").
std::string basic_authorization(std::string_view user, std::string_view password);

// Standard Base64 with "=" padding.
std::string base64(std::string_view bytes);

}  // namespace xqt::http
