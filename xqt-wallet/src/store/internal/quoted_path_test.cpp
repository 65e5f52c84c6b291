/*
 * A table test of quoted_path: each row gives the bytes of a path and the escaped form expected,
 * and one loop compares them. The rows run from text that stays as it is, through characters shown
 * as escapes, to bytes that are not valid UTF-8.
 */
#include "store/internal/quoted_path.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace xqt::store {
namespace {

// `what` labels the row in a failure message. A path that holds NUL is given with its length,
// since a view made from the bare literal would end at the first NUL.
struct Case {
  const char* what;
  std::string_view path;
  std::string_view quoted;
};

// The quotes around each expected form are left out.
constexpr Case kCases[] = {
    {"plain path", "/home/user/.xqt-wallet", "/home/user/.xqt-wallet"},
    {"empty", "", ""},
    {"quotes and backslash", "a\"b'c\\d", "a\\\"b\\'c\\\\d"},
    {"named control characters", std::string_view("\0\t\r\n", 4), "\\0\\t\\r\\n"},
    {"other controls", "\x01\x1f\x7f", "\\u{1}\\u{1f}\\u{7f}"},
    {"C1 control", "\xc2\x85", "\\u{85}"},
    {"letters stay", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
     "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
    {"combining mark (Grapheme_Extend)", "e\xcc\x81", "e\\u{301}"},
    {"Grapheme_Extend outside Mn", "\xef\xbe\x9e", "\\u{ff9e}"},
    {"format character", "\xe2\x80\x8b", "\\u{200b}"},
    {"no-break space", "\xc2\xa0", "\\u{a0}"},
    {"line and paragraph separators", "\xe2\x80\xa8\xe2\x80\xa9", "\\u{2028}\\u{2029}"},
    {"private use", "\xee\x80\x80", "\\u{e000}"},
    {"unassigned", "\xcd\xb8 \xf4\x8f\xbf\xbf", "\\u{378} \\u{10ffff}"},
    {"lone byte", "/home/\xff", "/home/\\xFF"},
    {"truncated sequence",
     "a\xe2\x82"
     "A",
     "a\\xE2\\x82A"},
    {"sequence cut by the end", "a\xc3", "a\\xC3"},
    {"overlong form", "\xc0\xaf", "\\xC0\\xAF"},
    {"encoded surrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    {"valid after invalid", "\xff\xc3\xa9", "\\xFF\xc3\xa9"},
};

TEST(QuotedPath, WritesEachCharacterByItsRule) {
  for (const Case& c : kCases) {
    // Adds the quotes the table leaves out, so the empty path is expected as two quotes.
    EXPECT_EQ(quoted_path(c.path), "\"" + std::string(c.quoted) + "\"") << c.what;
  }
}

}  // namespace
}  // namespace xqt::store
