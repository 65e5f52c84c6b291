#include "node/url/shown.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "node/url/internal/user_info.hpp"

namespace xqt::url {
namespace {

using Range = std::pair<std::size_t, std::size_t>;  // [first, last) of the text to leave out

// The user information of the authority that follows the first "//", up to the next "/", "?" or
// "#": up to its last "@", the password from its first ":". This also finds what the URL parser
// would not read as an authority, such as a file URL's or a path's.
std::optional<UserInfo> user_info_after_double_slash(std::string_view text) {
  const std::size_t slashes = text.find("//");
  if (slashes == std::string_view::npos) return std::nullopt;
  const std::size_t start = slashes + 2;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const std::string_view authority = text.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t colon = std::min(authority.substr(0, at).find(':'), at);
  return UserInfo{start, start + colon, start + at};
}

std::optional<Range> password_of(const std::optional<UserInfo>& info) {
  if (!info || info->colon == info->at) return std::nullopt;
  return Range{info->colon, info->at};
}

}  // namespace

std::string shown_url(std::string_view text) {
  std::optional<Range> first = password_of(user_info_after_double_slash(text));
  std::optional<Range> second = password_of(parsed_user_info(text));
  if (first && second && second->first < first->first) std::swap(first, second);
  if (!first) std::swap(first, second);
  if (!first) return std::string(text);

  std::string shown(text.substr(0, first->first));
  std::size_t resume = first->second;
  if (second) {
    if (second->first > resume) {
      shown += text.substr(resume, second->first - resume);
      resume = second->second;
    } else {
      resume = std::max(resume, second->second);
    }
  }
  shown += text.substr(resume);
  return shown;
}

std::vector<std::pair<std::size_t, std::size_t>> credential_spans(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const std::optional<UserInfo>& info :
       {user_info_after_double_slash(text), parsed_user_info(text)}) {
    if (!info) continue;
    if (info->colon > info->start) spans.emplace_back(info->start, info->colon);
    if (info->at > info->colon + 1) spans.emplace_back(info->colon + 1, info->at);
  }
  return spans;
}

}  // namespace xqt::url
