// Whether bytes are UTF-8.
#pragma once

#include <string_view>

namespace xqt::store {

// Whether all of `text` is valid UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool is_utf8(std::string_view text);

}  // namespace xqt::store
