/*
 * Checks which texts a record reader built on TextReader accepts, and the exact message and
 * position it gives for the others. read_wallet plays the part of a real record reader: its body
 * takes members by key or by order, passes the third through convert_address, and leaves opening,
 * closing and error placement to read_record. Many inputs are made by editing kFile with
 * replaced(), so the expected line numbers depend on its layout.
 */
#include "json/text_reader.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/error.hpp"

namespace xqt::json {
namespace {

// A record like the wallet file's, read the way a record reader uses TextReader. Its third
// member goes through a conversion that may fail: it must start with "xqt1".
struct Wallet {
  std::string name;
  std::string mnemonic;
  std::string address;
};

std::expected<std::string, JsonError> convert_address(std::string text) {
  // With a start of 0, rfind can match only at the front, so this is a prefix test: "xqt1" alone
  // passes and "abc1q" fails. The error has no position, which leaves it to read_record to add
  // one.
  if (text.rfind("xqt1", 0) != 0) return std::unexpected(JsonError("invalid HRP: " + text));
  return text;
}

std::expected<Wallet, JsonError> read_wallet(std::string_view text) {
  TextReader reader(text);
  return reader.read_record<Wallet>(
      "struct Wallet", [&](TextReader::Form form) -> std::expected<Wallet, JsonError> {
        // This order is used three times: as the array form's element order, as the index into
        // members, and as the order in which missing members are reported.
        static constexpr std::string_view kNames[] = {"name", "mnemonic", "address"};
        // An empty optional means not seen yet, which keeps an absent member apart from one whose
        // value is "".
        std::optional<std::string> members[3];
        if (form == TextReader::Form::array) {
          // Takes exactly three elements. A fourth is left for close_record, which reports it as
          // trailing characters.
          for (std::size_t i = 0; i < 3; ++i) {
            auto more = reader.next_element();
            if (!more) return std::unexpected(more.error());
            // Here i equals the number of elements already read, so `["w","m" ]` stops at i = 2
            // and reports invalid length 2.
            if (!*more) {
              return std::unexpected(
                  TextReader::invalid_length(i, "struct Wallet with 3 elements"));
            }
            auto value = reader.read_string();
            if (!value) return std::unexpected(value.error());
            // The index test comes first, so the assignment, which replaces value with the
            // converted text or its error, happens for the address only.
            if (i == 2 && !(value = convert_address(std::move(*value)))) {
              return std::unexpected(value.error());
            }
            members[i] = std::move(*value);
          }
        } else {
          for (;;) {
            auto key = reader.next_key();
            if (!key) return std::unexpected(key.error());
            if (!*key) break;
            // Ends at 3 when no name matches, which marks the key as unknown.
            std::size_t index = 0;
            while (index < 3 && kNames[index] != **key) ++index;
            if (index < 3 && members[index]) {
              return std::unexpected(TextReader::duplicate_field(kNames[index]));
            }
            if (auto colon = reader.colon(); !colon) return std::unexpected(colon.error());
            if (index == 3) {
              if (auto skipped = reader.skip_value(); !skipped) {
                return std::unexpected(skipped.error());
              }
              // Unknown keys are not recorded, so repeating one is no error.
              continue;
            }
            auto value = reader.read_string();
            if (!value) return std::unexpected(value.error());
            if (index == 2 && !(value = convert_address(std::move(*value)))) {
              return std::unexpected(value.error());
            }
            members[index] = std::move(*value);
          }
          // Stops at the first gap in declared order, so `{}` complains about `name` although all
          // three are missing.
          for (std::size_t i = 0; i < 3; ++i) {
            if (!members[i]) return std::unexpected(TextReader::missing_field(kNames[i]));
          }
        }
        // Both forms reach this point only with all three members set, which the dereferences rely
        // on.
        return Wallet{std::move(*members[0]), std::move(*members[1]), std::move(*members[2])};
      });
}

const std::string kFile =
    "{\n"
    "  \"name\": \"w\",\n"
    "  \"mnemonic\": \"a b c\",\n"
    "  \"address\": \"xqt1q\"\n"
    "}";

// Changes the first occurrence only. `from` must occur in the text, otherwise find gives npos and
// replace throws std::out_of_range.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

TEST(TextReaderTest, ReadsBothFormsAndIgnoresUnknownMembers) {
  // Besides the plain object and array, these cover members in reverse order with whitespace
  // around the record, an unknown key given twice with a nested value, and a key that equals
  // "name" only after unescaping.
  const std::string accepted[] = {
      kFile,
      "[\"w\", \"a b c\", \"xqt1q\"]",
      " {\"address\":\"xqt1q\",\"mnemonic\":\"a b c\",\"name\":\"w\"} \n",
      replaced(kFile, "\"name\"",
               "\"note\": {\"x\": [1, {\"y\": []}, -2.5e3, \"s\\u00e9\"]}, "
               "\"note\": null, \"name\""),
      "{\"n\\u0061me\": \"w\", \"mnemonic\": \"a b c\", \"address\": \"xqt1q\"}",
  };
  for (const auto& text : accepted) {
    auto wallet = read_wallet(text);
    ASSERT_TRUE(wallet) << text << "\n" << wallet.error().message();
    EXPECT_EQ(wallet->name, "w");
    EXPECT_EQ(wallet->mnemonic, "a b c");
    EXPECT_EQ(wallet->address, "xqt1q");
  }
}

TEST(TextReaderTest, RecordErrorsAndTheirPositions) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      // Conversion and record-level errors are placed after closing the record.
      {replaced(kFile, "xqt1q", "abc1q"), "invalid HRP: abc1q at line 5 column 1"},
      {replaced(kFile, "  \"mnemonic\": \"a b c\",\n", ""),
       "missing field `mnemonic` at line 4 column 1"},
      {replaced(kFile, "  \"mnemonic\"", "  \"name\": \"v\",\n  \"mnemonic\""),
       "duplicate field `name` at line 3 column 8"},
      {"{\"address\":\"abc\" , \"name\":\"w\"}", "invalid HRP: abc at line 1 column 17"},
      {"{}", "missing field `name` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Wallet with 3 elements at line 1 column 2"},
      {"[\"w\",\"m\" ]",
       "invalid length 2, expected struct Wallet with 3 elements at line 1 column 10"},
      {"[\"w\", \"m\", \"abc\" , ", "invalid HRP: abc at line 1 column 19"},
      // Wrong kinds, placed after a scalar or before a bracket.
      {replaced(kFile, "\"w\"", "5"),
       "invalid type: integer `5`, expected a string at line 2 column 11"},
      {replaced(kFile, "\"w\"", "[1]"),
       "invalid type: sequence, expected a string at line 2 column 10"},
      {replaced(kFile, "\"w\"", "{}"), "invalid type: map, expected a string at line 2 column 10"},
      {"{\"name\": -1.5e300}",
       "invalid type: floating point `-1.5e300`, expected a string at line 1 column 17"},
      {"{\"name\": null}", "invalid type: null, expected a string at line 1 column 13"},
      {"{\"name\": true}", "invalid type: boolean `true`, expected a string at line 1 column 13"},
      {"5", "invalid type: integer `5`, expected struct Wallet at line 1 column 1"},
      {" -7 ", "invalid type: integer `-7`, expected struct Wallet at line 1 column 3"},
      {"\"a'\\\"\\u0000\\u00ad\\u0301\\u2028\\ue000 \\u00e9\\n\"",
       "invalid type: string \"a'\\\"\\0\\u{ad}\\u{301}\\u{2028}\\u{e000} \u00e9\\n\", expected "
       "struct Wallet at line 1 column 45"},
      // A scalar's own errors come first.
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"{\"name\": 01}", "invalid number at line 1 column 11"},
      {"{\"name\": 1e400}", "number out of range at line 1 column 14"},
      // Syntax around the record.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"x", "expected value at line 1 column 1"},
      {kFile + "\nx", "trailing characters at line 6 column 1"},
      {"[\"w\", \"m\", \"xqt1q\"", "EOF while parsing a list at line 1 column 18"},
      {"[\"w\", \"m\", \"xqt1q\",]", "trailing comma at line 1 column 20"},
      {"[\"w\", \"m\", \"xqt1q\", \"x\"]", "trailing characters at line 1 column 21"},
      {"[\"w\", \"m\", \"xqt1q\",", "trailing characters at line 1 column 19"},
      {"[\"w\", \"m\", \"xqt1q\" 1]", "trailing characters at line 1 column 20"},
      {"[\"w\" \"m\"]", "expected `,` or `]` at line 1 column 6"},
      {"[\"w\",]", "trailing comma at line 1 column 6"},
      {"{\"name\" \"w\"}", "expected `:` at line 1 column 9"},
      {"{\"name\"", "EOF while parsing an object at line 1 column 7"},
      {"{\"name\":", "EOF while parsing a value at line 1 column 8"},
      {"{\"name\":\"w\",}", "trailing comma at line 1 column 13"},
      {"{\"name\":\"w\",", "EOF while parsing a value at line 1 column 12"},
      {"{\"name\":\"w\" 1", "expected `,` or `}` at line 1 column 13"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"name\":\"w\\x\"}", "invalid escape at line 1 column 12"},
      // Skipping an unknown member's value: the three differences from reading.
      {"{\"x\": [1,]}", "expected value at line 1 column 10"},
      {"{\"x\": {\"a\":1,}}", "key must be a string at line 1 column 14"},
      {"{\"x\": {\"a\":1,", "EOF while parsing an object at line 1 column 13"},
      {"{\"x\": \"\\ud800\", \"x\": 1e999999}", "missing field `name` at line 1 column 30"},
      // ...and what it shares with reading.
      {"{\"x\": [1 2]}", "expected `,` or `]` at line 1 column 10"},
      {"{\"x\": {\"a\" 1}}", "expected `:` at line 1 column 12"},
      {"{\"x\": {\"a\":1 \"b\"}}", "expected `,` or `}` at line 1 column 14"},
      {"{\"x\": [", "EOF while parsing a list at line 1 column 7"},
      {"{\"x\": [1,", "EOF while parsing a value at line 1 column 9"},
      {"{\"x\": tru}", "expected ident at line 1 column 10"},
      {"{\"x\": -}", "invalid number at line 1 column 8"},
      {"{\"x\": 1.}", "invalid number at line 1 column 9"},
      {"{\"x\": \"\\u12\"}", "invalid escape at line 1 column 13"},
      {"{\"x\": \"a\nb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
  };
  for (const auto& c : cases) {
    auto wallet = read_wallet(c.text);
    // Must stop the test here, since error() may be read only when there is no value.
    ASSERT_FALSE(wallet) << c.text;
    // Compares the whole message, position included, so a shift of one column fails the case.
    EXPECT_EQ(wallet.error().message(), c.error) << c.text;
  }
}

TEST(TextReaderTest, SkipsValuesNestedBeyondTheReadersBudget) {
  // Opens 100,000 arrays inside one another. The members placed after them show that skipping ends
  // exactly at the matching last bracket, and the address is the bare prefix, the shortest one
  // convert_address accepts.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto wallet = read_wallet("{\"x\": " + deep +
                            ", \"name\": \"w\", \"mnemonic\": \"m\", "
                            "\"address\": \"xqt1\"}");
  ASSERT_TRUE(wallet) << wallet.error().message();
  EXPECT_EQ(wallet->name, "w");
}

}  // namespace
}  // namespace xqt::json
