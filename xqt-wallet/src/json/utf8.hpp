// UTF-8, as the JSON module reads and writes it; also for callers that must check bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/utf8.hpp"

namespace xqt::json {

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty) and its code
// point, or 0 when there is none.
using text::decode_utf8;
// True when every byte is part of well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool is_utf8(std::string_view bytes);
using text::append_utf8;

}  // namespace xqt::json
