// ASCII letter case, as protocols compare names (header names, schemes, percent escapes): only
// A-Z and a-z are folded, whatever the locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace xqt {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

// Whether `a` and `b` are equal when ASCII letter case is ignored.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace xqt
