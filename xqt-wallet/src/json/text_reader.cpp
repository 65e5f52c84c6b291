/*
 * Reads one record from JSON text by driving a single parser, which keeps the error of a failed
 * step until failed() copies it into the result. A record goes through open_record, the caller's
 * body, close_record and end_of_input, in that order. The body's calls share first_, which
 * open_record sets so that next_key and next_element can tell the first entry from later ones.
 * Both read_string overloads go through string_value, and a value of the wrong kind ends in
 * invalid_type.
 */
#include "json/text_reader.hpp"

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/error.hpp"
#include "json/internal/found.hpp"
#include "json/internal/parser.hpp"
#include "json/internal/source.hpp"
#include "json/string_out.hpp"

namespace xqt::json {
namespace detail {

// The JSON parser of the text reader, which reads values of the types it expects and reports a
// value of another type.
class TypedJsonParser : public JsonParser<TextSource> {
 public:
  using JsonParser<TextSource>::JsonParser;

  // "invalid type: <found part>, expected <expectation>" for the value that starts with the
  // peeked byte `c`: a scalar is read whole first (its own errors come first), a bracket is
  // left unread.
  bool invalid_type(int c, std::string_view expectation) {
    std::string found;
    if (c == '[') {
      found = "sequence";
    } else if (c == '{') {
      found = "map";
    } else {
      // Emptied so that the text taken below describes this scalar alone.
      tape().clear();
      if (c == '"') {
        source().eat();
        if (!string_value()) return false;
      } else if (!scalar_at(c)) {
        return false;
      }
      found = found_part(tape().take());
    }
    // At::last is the last byte consumed. After `  "name": ` the scalar 5 is reported at column
    // 11, its own digit, but [1] at column 10, the space before the bracket, because the bracket
    // was only peeked.
    return fail("invalid type: " + found + ", expected " + std::string(expectation), At::last);
  }
};

}  // namespace detail

namespace {

// Call this only after a parser step has returned false, since it reads the error that step left.
std::unexpected<JsonError> failed(const detail::TypedJsonParser& parser) {
  return std::unexpected(parser.error());
}

}  // namespace

TextReader::TextReader(std::string_view text)
    : parser_(std::make_unique<detail::TypedJsonParser>(text)) {}

// Defined here because unique_ptr needs the complete TypedJsonParser to delete it, and the header
// only declares that class.
TextReader::~TextReader() = default;

std::expected<TextReader::Form, JsonError> TextReader::open_record(std::string_view expectation) {
  int c = parser_->peek_after_whitespace();
  if (c == detail::kEnd) {
    parser_->fail(detail::kEofValue, detail::At::next);
    return failed(*parser_);
  }
  if (c != '{' && c != '[') {
    // The result is not needed: the parser now holds either the type error or the scalar's own
    // syntax error.
    parser_->invalid_type(c, expectation);
    return failed(*parser_);
  }
  // The level taken here is given back by leave() in close_record, so the two calls must stay
  // paired.
  if (!parser_->enter()) return failed(*parser_);
  parser_->source().eat();
  first_ = true;
  return c == '{' ? Form::object : Form::array;
}

// Runs even when the body failed, because it moves the reader to the position that place() then
// reports. In `{"address":"abc" , "name":"w"}` the body stops after "abc", and the whitespace
// skipped here makes the position column 17.
std::expected<void, JsonError> TextReader::close_record(Form form) {
  parser_->leave();
  const int close = form == Form::object ? '}' : ']';
  int c = parser_->peek_after_whitespace();
  if (c == close) {
    parser_->source().eat();
    return {};
  }
  if (c == detail::kEnd) {
    parser_->fail(form == Form::object ? detail::kEofObject : detail::kEofList, detail::At::next);
  } else if (c != ',') {
    parser_->fail(detail::kTrailingCharacters, detail::At::next);
  } else if (form == Form::object) {
    parser_->fail(detail::kTrailingComma, detail::At::next);
  } else {
    // The comma has to be eaten to see whether a bracket follows it, which decides between the two
    // messages.
    parser_->source().eat();
    bool bracket = parser_->peek_after_whitespace() == ']';
    parser_->fail(bracket ? detail::kTrailingComma : detail::kTrailingCharacters, detail::At::next);
  }
  return failed(*parser_);
}

std::expected<void, JsonError> TextReader::end_of_input() {
  if (!parser_->end_of_input()) return failed(*parser_);
  return {};
}

JsonError TextReader::place(JsonError error) const {
  // Parser errors already point at the offending byte, so only the record's own errors get a
  // position here.
  if (error.has_position()) return error;
  detail::Position p = parser_->source().position(detail::At::last);
  return JsonError(error.reason(), p.line, p.column);
}

std::expected<std::optional<std::string>, JsonError> TextReader::next_key() {
  bool more;
  if (!parser_->next_key(first_, more)) return failed(*parser_);
  // `more` is uninitialised before the call, so it is read only once next_key has succeeded.
  if (!more) return std::nullopt;
  std::string key;
  if (!parser_->string(key)) return failed(*parser_);
  return key;
}

std::expected<void, JsonError> TextReader::colon() {
  if (!parser_->colon()) return failed(*parser_);
  return {};
}

std::expected<bool, JsonError> TextReader::next_element() {
  int c;
  bool more;
  if (!parser_->next_element(first_, c, more)) return failed(*parser_);
  return more;
}

std::expected<std::string, JsonError> TextReader::read_string(std::string_view expectation) {
  std::string text;
  if (!string_value(text, expectation)) return failed(*parser_);
  return text;
}

std::expected<void, JsonError> TextReader::read_string(StringOut& out,
                                                       std::string_view expectation) {
  if (!string_value(out, expectation)) return failed(*parser_);
  return {};
}

// The template can stay in this source file because both of its uses, with std::string and with
// StringOut, are here.
template <class Out>
bool TextReader::string_value(Out& out, std::string_view expectation) {
  int c = parser_->peek_after_whitespace();
  if (c == detail::kEnd) return parser_->fail(detail::kEofValue, detail::At::next);
  if (c != '"') return parser_->invalid_type(c, expectation);
  parser_->source().eat();
  return parser_->string(out);
}

std::expected<void, JsonError> TextReader::skip_value() {
  if (!parser_->skip_value()) return failed(*parser_);
  return {};
}

std::optional<unsigned char> TextReader::peek() {
  int c = parser_->peek_after_whitespace();
  if (c == detail::kEnd) return std::nullopt;
  return static_cast<unsigned char>(c);
}

JsonError TextReader::missing_field(std::string_view name) {
  return JsonError("missing field `" + std::string(name) + "`");
}

JsonError TextReader::duplicate_field(std::string_view name) {
  return JsonError("duplicate field `" + std::string(name) + "`");
}

JsonError TextReader::invalid_length(std::size_t count, std::string_view expectation) {
  return JsonError("invalid length " + std::to_string(count) + ", expected " +
                   std::string(expectation));
}

}  // namespace xqt::json
