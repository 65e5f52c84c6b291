// The layout of the pretty text and the deepest nesting a read document reaches, in one value
// that the writer, the size count and the reader all read, so that they cannot drift apart.
// Internal to the json module.
#pragma once

#include <cstddef>

namespace xqt::json::detail {

struct Layout {
  // Spaces of indentation per level of nesting.
  std::size_t indent_width;
  // The containers a document read may have open at once: one more is refused.
  std::size_t nesting_limit;
};

inline constexpr Layout kLayout{.indent_width = 2, .nesting_limit = 128};

}  // namespace xqt::json::detail
