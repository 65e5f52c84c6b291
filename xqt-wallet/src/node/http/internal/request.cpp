/*
 * Builds a GET request as one string, and the Base64 authorization value a caller can pass in as
 * an extra header line. Names, values and URL parts are written exactly as given, so they must
 * hold no line breaks.
 */
#include "node/http/internal/request.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

namespace xqt::http {

std::string_view user_agent() { return XQT_HTTP_PRODUCT; }

std::string request_bytes(const url::Url& url, const std::vector<HeaderLine>& extra) {
  std::string request;
  request.reserve(256);
  request += "GET ";
  request += url.path();
  // An empty query leaves out the "?" too.
  if (!url.query().empty()) {
    request += '?';
    request += url.query();
  }
  request += " HTTP/1.1\r\nHost: ";
  request += url.host();
  if (auto port = url.port()) {
    request += ':';
    request += std::to_string(*port);
  }
  request += "\r\nUser-Agent: ";
  request += user_agent();
  request += "\r\nAccept: */*\r\n";
  for (const auto& [name, value] : extra) {
    request += name;
    request += ": ";
    request += value;
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}

std::string basic_authorization(std::string_view user, std::string_view password) {
  std::string credentials(user);
  credentials += ':';
  credentials += password;
  return "Basic " + base64(credentials);
}

// Three bytes make a 24-bit group that is cut into four 6-bit indexes. "Ma" fills 16 bits, padded
// with zeros to the indexes 19, 22 and 4, and gives "TWE=".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Four characters for each group begun: 4 bytes need (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      group <<= 8;
      if (i < count) group |= static_cast<unsigned char>(bytes[at + i]);
    }
    for (std::size_t i = 0; i < 4; ++i) {
      // `count` bytes reach into count + 1 characters; the rest is padding.
      text += i <= count ? kAlphabet[(group >> (18 - 6 * i)) & 0x3f] : '=';
    }
  }
  return text;
}

}  // namespace xqt::http
