// Styled text: the command line's own output (help, usage lines, usage errors) as plain text
// with spans marked by a style role, written with or without its colours.
#pragma once

#include <string>
#include <string_view>

namespace xqt::cli {

enum class Style {
  kPlain,
  kHeading,      // bold, underline: "Usage:", section headings
  kError,        // bold, red: "error:"
  kLiteral,      // bold: command paths, subcommand names, flag and option names
  kPlaceholder,  // no effects: <NAME>, [OPTIONS], <COMMAND>
  kSuggestion,   // green: "tip:", suggested names
  kOffending,    // yellow: the word a usage error complains about
};

// Text with its escape sequences inline: a span is the role's SGR sequences, the text and the
// reset sequence; a role without effects writes the bare text.
class StyledText {
 public:
  StyledText() = default;

  StyledText& plain(std::string_view text) {
    text_ += text;
    return *this;
  }
  StyledText& styled(Style style, std::string_view text);
  StyledText& append(const StyledText& other) {
    text_ += other.text_;
    return *this;
  }
  bool empty() const { return text_.empty(); }

  // With colour: the text exactly as built.
  const std::string& ansi() const { return text_; }
  // Without colour: every escape sequence removed.
  std::string plain_text() const;
  void trim_end();

 private:
  std::string text_;
};

// `text` with every escape sequence (CSI, OSC, and two-byte ESC sequences) removed.
std::string strip_escapes(std::string_view text);

}  // namespace xqt::cli
