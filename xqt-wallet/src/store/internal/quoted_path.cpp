/*
 * Puts a double quote on each side of the path; text::append_escaped writes what stands between
 * them into the same string.
 */
#include "store/internal/quoted_path.hpp"

#include <string>
#include <string_view>

#include "text/escape.hpp"

namespace xqt::store {

std::string quoted_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 2);
  out += '"';
  text::append_escaped(out, path, text::Escaping::unprintable_and_single_quote);
  out += '"';
  return out;
}

}  // namespace xqt::store
