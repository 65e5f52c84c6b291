#include "text/escape.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xqt::text {
namespace {

using namespace std::string_view_literals;

// The three forms side by side: the quoted forms escape a superset of what the terminal form
// does, and differ from each other only in the single quote.
TEST(EscapedText, EachFormEscapesItsOwnCharacters) {
  struct Case {
    std::string_view text;
    std::string_view terminal;
    std::string_view unprintable;
    std::string_view with_single_quote;
  };
  const Case cases[] = {
      {"", "", "", ""},
      {"caf\u00e9 \U0001F600 ~", "caf\u00e9 \U0001F600 ~", "caf\u00e9 \U0001F600 ~",
       "caf\u00e9 \U0001F600 ~"},
      {R"(it's "a\b")", R"(it's "a\b")", R"(it's \"a\\b\")", R"(it\'s \"a\\b\")"},
      {"\0\t\r\n"sv, R"(\0\t\r\n)", R"(\0\t\r\n)", R"(\0\t\r\n)"},
      {"\x1b[2J\x7f", R"(\u{1b}[2J\u{7f})", R"(\u{1b}[2J\u{7f})", R"(\u{1b}[2J\u{7f})"},
      {"\u0085\u202e", R"(\u{85}\u{202e})", R"(\u{85}\u{202e})", R"(\u{85}\u{202e})"},
      // Not printable, but nothing a terminal acts on: a combining mark, a zero-width space, a
      // no-break space, private use, an unassigned code point.
      {"e\u0301\u200b\u00a0\ue000\u0378", "e\u0301\u200b\u00a0\ue000\u0378",
       R"(e\u{301}\u{200b}\u{a0}\u{e000}\u{378})", R"(e\u{301}\u{200b}\u{a0}\u{e000}\u{378})"},
      {"\xff\u00e9\xe2\x82", "\\xFF\u00e9\\xE2\\x82", "\\xFF\u00e9\\xE2\\x82",
       "\\xFF\u00e9\\xE2\\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const std::pair<Escaping, std::string_view> forms[] = {
        {Escaping::terminal_controls, c.terminal},
        {Escaping::unprintable, c.unprintable},
        {Escaping::unprintable_and_single_quote, c.with_single_quote},
    };
    for (const auto& [escaping, shown] : forms) {
      std::string out = "<";
      append_escaped(out, c.text, escaping);
      EXPECT_EQ(out, "<" + std::string(shown));
    }
  }
}

// Escaping copies nothing: every piece is a run of the input itself or a short escape.
TEST(EscapedText, PiecesAreViewsOfTheInputOrShortEscapes) {
  struct Case {
    Escaping escaping;
    std::string_view text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {Escaping::terminal_controls,
       "ab\ncd\u202eef\xff",
       {"ab", "\\n", "cd", "\\u{202e}", "ef", "\\xFF"}},
      {Escaping::unprintable_and_single_quote,
       "a\"b\\c'\u00e9\xff",
       {"a", "\\\"", "b", "\\\\", "c", "\\'", "\u00e9", "\\xFF"}},
      {Escaping::terminal_controls, "", {}},
      {Escaping::unprintable, "abandon ability able", {"abandon ability able"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    std::vector<std::string> pieces;
    escape_text(c.text, c.escaping, [&](std::string_view piece) {
      EXPECT_FALSE(piece.empty());
      bool inside = piece.data() >= c.text.data() &&
                    piece.data() + piece.size() <= c.text.data() + c.text.size();
      if (!inside) {
        EXPECT_EQ(piece[0], '\\');
      }
      pieces.emplace_back(piece);
    });
    EXPECT_EQ(pieces, c.pieces);
  }
}

}  // namespace
}  // namespace xqt::text
