#include "node/url/shown.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "node/url/internal/percent.hpp"

namespace xqt::url {
namespace {

using Range = std::pair<std::size_t, std::size_t>;  // [first, last) of the text to leave out

// The user information of an authority: [start, at), with the password from `colon` on (the
// ":" itself included); `colon` is `at` when there is no password.
struct UserInfo {
  std::size_t start;
  std::size_t colon;
  std::size_t at;
};

// In `text`, the user information of the authority [start, end): up to its last "@", the
// password from its first ":".
std::optional<UserInfo> user_info_in(std::string_view text, std::size_t start, std::size_t end) {
  const std::string_view authority = text.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t colon = std::min(authority.substr(0, at).find(':'), at);
  return UserInfo{start, start + colon, start + at};
}

// The authority is what follows the first "//", up to the next "/", "?" or "#".
std::optional<UserInfo> user_info_after_double_slash(std::string_view text) {
  const std::size_t slashes = text.find("//");
  if (slashes == std::string_view::npos) return std::nullopt;
  const std::size_t start = slashes + 2;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  return user_info_in(text, start, end);
}

// The authority as the URL parser finds it, which the rule above misses for texts such as
// "http:\\\\user:secret@host" or "http:user:secret@host": tabs and newlines anywhere are
// ignored, a special scheme skips any run of slashes and backslashes before its authority and
// ends it at a backslash too; a text without a scheme may be resolved against a special base.
std::optional<UserInfo> user_info_as_parsed(std::string_view text) {
  auto ignored = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;

  std::string scheme;
  std::size_t j = i;
  for (; j < text.size(); ++j) {
    const char c = text[j];
    if (ignored(c)) continue;
    const bool scheme_char =
        is_ascii_alpha(c) ||
        (!scheme.empty() && (is_ascii_digit(c) || c == '+' || c == '-' || c == '.'));
    if (!scheme_char) break;
    scheme += ascii_lower(c);
  }
  const bool has_scheme = !scheme.empty() && j < text.size() && text[j] == ':';
  const bool special = has_scheme && (scheme == "http" || scheme == "https" || scheme == "ws" ||
                                      scheme == "wss" || scheme == "ftp");
  const bool backslash_is_slash = special || !has_scheme;
  if (has_scheme) i = j + 1;

  std::size_t slashes = 0;
  for (; i < text.size(); ++i) {
    if (ignored(text[i])) continue;
    if (text[i] != '/' && !(backslash_is_slash && text[i] == '\\')) break;
    ++slashes;
  }
  if (!(special || slashes == 2 || (!has_scheme && slashes > 2))) return std::nullopt;
  std::size_t end = i;
  while (end < text.size() && text[end] != '/' && text[end] != '?' && text[end] != '#' &&
         !(backslash_is_slash && text[end] == '\\')) {
    ++end;
  }
  return user_info_in(text, i, end);
}

std::optional<Range> password_of(const std::optional<UserInfo>& info) {
  if (!info || info->colon == info->at) return std::nullopt;
  return Range{info->colon, info->at};
}

}  // namespace

std::string shown_url(std::string_view text) {
  std::optional<Range> first = password_of(user_info_after_double_slash(text));
  std::optional<Range> second = password_of(user_info_as_parsed(text));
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
       {user_info_after_double_slash(text), user_info_as_parsed(text)}) {
    if (!info) continue;
    if (info->colon > info->start) spans.emplace_back(info->start, info->colon);
    if (info->at > info->colon + 1) spans.emplace_back(info->colon + 1, info->at);
  }
  return spans;
}

}  // namespace xqt::url
