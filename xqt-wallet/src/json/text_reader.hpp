// TextReader: the pieces a reader of a fixed record (a struct with named members) needs over JSON
// text in memory, with the same rules, messages and positions as read_json_text.
//
// A record is read from an object whose members it matches by key, or from an array whose
// elements it takes in declared order. A record reader looks like this:
//
//   json::TextReader reader(text);
//   return reader.read_record<Pair>("struct Pair", [&](TextReader::Form form)
//       -> std::expected<Pair, json::JsonError> {
//     if (form == TextReader::Form::array) {
//       // for each member: next_element() (false: invalid_length(i, "struct Pair with 2
//       // elements")), then read_string() or another value reader
//     } else {
//       // loop: next_key() until empty; a known key seen before gives duplicate_field(key)
//       // before its colon(); else colon() and read_string(); an unknown key: colon() and
//       // skip_value(); at the end a member not seen gives missing_field(name)
//     }
//   });
//
// Errors from the record's own rules (missing_field, duplicate_field, invalid_length, or a
// member's conversion failing, made with JsonError(message)) carry no position when the body
// returns them; read_record places them. Any step that failed leaves the reader unusable except
// for returning that error.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/error.hpp"
#include "json/string_out.hpp"

namespace xqt::json {

namespace detail {
class TypedJsonParser;
}

class TextReader {
 public:
  // `text` is expected to be UTF-8; strings that are not are refused.
  explicit TextReader(std::string_view text);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  enum class Form { object, array };

  // Reads the whole text as one record:
  // 1. opens it: after whitespace, "{" gives the object form and "[" the array form (each uses a
  //    level of nesting); a scalar is read whole and gives "invalid type: <found part>, expected
  //    <expectation>" after it; the end gives "EOF while parsing a value", another byte
  //    "expected value";
  // 2. calls body(form), which reads the members or elements and returns the record or an error;
  // 3. closes the record: "}" for an object; for an array "]", where a comma followed by "]"
  //    gives "trailing comma" and anything else "trailing characters". When the body failed
  //    with an error without a position, the closing goes only as far as it can (whitespace, then
  //    the closing bracket or, in an array, a comma and whitespace), its own errors are dropped,
  //    and the body's error takes the last position reached;
  // 4. checks that only whitespace follows ("trailing characters").
  template <class T, class Body>
  std::expected<T, JsonError> read_record(std::string_view expectation, Body&& body) {
    auto form = open_record(expectation);
    if (!form) return std::unexpected(std::move(form.error()));
    std::expected<T, JsonError> record = body(*form);
    auto closed = close_record(*form);
    if (!record) return std::unexpected(place(std::move(record.error())));
    if (!closed) return std::unexpected(std::move(closed.error()));
    if (auto end = end_of_input(); !end) return std::unexpected(std::move(end.error()));
    return record;
  }

  // Object form: the next member's key, unescaped, with its separator before it consumed; empty
  // when the closing "}" comes next.
  std::expected<std::optional<std::string>, JsonError> next_key();
  // Object form: the ":" after a key.
  std::expected<void, JsonError> colon();
  // Array form: true when another element follows (its separator consumed), false when the
  // closing "]" comes next.
  std::expected<bool, JsonError> next_element();

  // A value that must be a JSON string; another kind of value gives "invalid type: <found part>,
  // expected <expectation>", placed after a scalar or before a bracket.
  std::expected<std::string, JsonError> read_string(std::string_view expectation = "a string");
  // The same, with the string's text put into `out` (emptied first) instead of a std::string.
  std::expected<void, JsonError> read_string(StringOut& out,
                                             std::string_view expectation = "a string");
  // Skips a value of any kind and depth (for unknown members).
  std::expected<void, JsonError> skip_value();

  // Skips whitespace and returns the next byte without consuming it; empty at the end.
  std::optional<unsigned char> peek();

  // The record-level errors, without a position.
  static JsonError missing_field(std::string_view name);
  static JsonError duplicate_field(std::string_view name);
  // An array form that closes after `count` elements; `expectation` such as
  // "struct Pair with 2 elements".
  static JsonError invalid_length(std::size_t count, std::string_view expectation);

 private:
  std::expected<Form, JsonError> open_record(std::string_view expectation);
  std::expected<void, JsonError> close_record(Form form);
  std::expected<void, JsonError> end_of_input();
  // Gives an error without a position the last position of the reader.
  JsonError place(JsonError error) const;
  // A value that must be a string, unescaped into `out`; false on failure.
  template <class Out>
  bool string_value(Out& out, std::string_view expectation);

  std::unique_ptr<detail::TypedJsonParser> parser_;
  bool first_ = true;  // no member or element of the record read yet
};

}  // namespace xqt::json
