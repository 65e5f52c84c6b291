#include "store/quoted_path.hpp"

#include "json/found.hpp"

namespace xqt::store {

std::string quoted_path(std::string_view path) {
  // The escapes are those with which JSON error messages show a string, and the single quote
  // besides. A "'" byte is never part of a longer UTF-8 sequence, so the pieces between them
  // are escaped exactly as the whole would be.
  std::string out;
  out.reserve(path.size() + 2);
  out += '"';
  for (size_t quote; (quote = path.find('\'')) != path.npos; path.remove_prefix(quote + 1)) {
    json::append_escaped_text(out, path.substr(0, quote));
    out += "\\'";
  }
  json::append_escaped_text(out, path);
  out += '"';
  return out;
}

}  // namespace xqt::store
