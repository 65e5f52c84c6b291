#include "cli/styled.hpp"

#include <cstddef>
#include <string_view>

namespace xqt::cli {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

std::string_view sequences(Style style) {
  switch (style) {
    case Style::kHeading:
      return "\x1b[1m\x1b[4m";
    case Style::kError:
      return "\x1b[1m\x1b[31m";
    case Style::kLiteral:
      return "\x1b[1m";
    case Style::kSuggestion:
      return "\x1b[32m";
    case Style::kOffending:
      return "\x1b[33m";
    case Style::kPlain:
    case Style::kPlaceholder:
      break;
  }
  return {};
}

}  // namespace

StyledText& StyledText::styled(Style style, std::string_view text) {
  std::string_view start = sequences(style);
  if (start.empty()) return plain(text);
  text_ += start;
  text_ += text;
  text_ += kReset;
  return *this;
}

std::string StyledText::plain_text() const { return strip_escapes(text_); }

void StyledText::trim_end() {
  // Trailing white space may sit before a reset sequence; styled spans never end in white
  // space here, so trimming the bytes is enough.
  while (!text_.empty() && (text_.back() == ' ' || text_.back() == '\n' || text_.back() == '\t')) {
    text_.pop_back();
  }
}

std::string strip_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\x1b') {
      out += text[i++];
      continue;
    }
    ++i;
    if (i >= text.size()) break;
    const char kind = text[i++];
    if (kind == '[') {  // CSI: parameters and intermediates up to a final byte @ to ~
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
      if (i < text.size()) ++i;
    } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
      // String sequences end with BEL or ST (ESC \).
      while (i < text.size() && text[i] != '\a' &&
             !(text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\')) {
        ++i;
      }
      if (i < text.size()) i += text[i] == '\a' ? 1 : 2;
    }
  }
  return out;
}

}  // namespace xqt::cli
