#include "store/quoted_path.hpp"

#include <unicode/uchar.h>

#include "store/utf8.hpp"

namespace xqt::store {
namespace {

constexpr char kHexLower[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

bool needs_code_point_escape(char32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(code)) {
    case U_CONTROL_CHAR:         // Cc
    case U_FORMAT_CHAR:          // Cf
    case U_SURROGATE:            // Cs
    case U_PRIVATE_USE_CHAR:     // Co
    case U_UNASSIGNED:           // Cn
    case U_LINE_SEPARATOR:       // Zl
    case U_PARAGRAPH_SEPARATOR:  // Zp
    case U_SPACE_SEPARATOR:      // Zs (the ASCII space never gets here)
      return true;
    default:
      return false;
  }
}

void append_code_point_escape(std::string& out, char32_t c) {
  out += "\\u{";
  int shift = 20;
  while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kHexLower[(c >> shift) & 0xF];
  out += '}';
}

}  // namespace

std::string quoted_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 2);
  out += '"';
  size_t pos = 0;
  while (pos < path.size()) {
    const Utf8Char ch = decode_utf8(path, pos);
    if (ch.length == 0) {
      const auto byte = static_cast<unsigned char>(path[pos]);
      out += "\\x";
      out += kHexUpper[byte >> 4];
      out += kHexUpper[byte & 0xF];
      ++pos;
      continue;
    }
    switch (ch.code_point) {
      case U'\0':
        out += "\\0";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\'':
        out += "\\'";
        break;
      default:
        if (needs_code_point_escape(ch.code_point)) {
          append_code_point_escape(out, ch.code_point);
        } else {
          out.append(path, pos, ch.length);
        }
    }
    pos += ch.length;
  }
  out += '"';
  return out;
}

}  // namespace xqt::store
