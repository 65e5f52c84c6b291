/*
 * Tests the wallet text in both directions. Writing is compared with exact file text; reading is
 * tried on written records, on other accepted forms and on a long table of refused texts whose
 * message and position must match exactly. The helpers build a file from its lines, so that a row
 * can change or drop one line and keep the rest, and kFile is the unedited file that several tests
 * share.
 */
#include "store/wallet_file.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <expected>
#include <string>
#include <string_view>

#include "keys/secret.hpp"
#include "xqt/address.hpp"

namespace xqt::store {
namespace {

// Twelve words with a space between them, as the file holds them. The reader does not check the
// phrase, so many rows use "m" instead.
constexpr std::string_view kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
// The 32 zero bytes, and the same 52 data values under another prefix and with a Bech32m
// checksum.
constexpr std::string_view kZero = "xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc0ag7t";
constexpr std::string_view kZeroAbc =
    "abc1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqpu6d56";
constexpr std::string_view kZeroBech32m =
    "xqt1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqdndymf";
// An address whose bytes are not all alike.
constexpr std::string_view kOther =
    "xqt1q8w4ur23clxd5mzfsh79vn6pg0kaytjeq8w4ur23clxd5mzfsh7s0w3452";

// Bech32 text may be all upper or all lower case but not mixed, so the whole string is changed.
// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// For a text that does not decode, the failure is recorded and an address of zero bytes returned,
// so that the caller goes on without reading a missing value.
Address address_of(std::string_view text) {
  auto address = from_bech32(text);
  EXPECT_TRUE(address) << text;
  return address ? *address : Address(Address::Bytes{});
}

// The file as `new` writes it, with `lines` standing in for lines 2 to 4 (each given without
// its line feed; an empty entry is no line).
std::string file_with(std::string_view name_line, std::string_view mnemonic_line,
                      std::string_view address_line) {
  std::string text = "{\n";
  for (std::string_view line : {name_line, mnemonic_line, address_line}) {
    if (!line.empty()) text.append(line).append("\n");
  }
  return text + "}";
}

// Ends with a comma, and address_line does not, so they fit only in the order in which file_with
// puts them.
std::string mnemonic_line() { return "  \"mnemonic\": \"" + std::string(kPhrase) + "\","; }
std::string address_line(std::string_view address) {
  return "  \"address\": \"" + std::string(address) + "\"";
}
// Built when the program starts. The constants it uses are fixed at compile time, so it does not
// depend on the order in which other globals are set up.
const std::string kFile = file_with("  \"name\": \"w\",", mnemonic_line(), address_line(kZero));

keys::SecretBuffer secret(std::string_view text) {
  keys::SecretBuffer buffer;
  buffer.append(text);
  return buffer;
}

// On failure gives "", so that the comparison in the caller fails too instead of reading a missing
// value.
std::string text_of(const std::expected<keys::SecretBuffer, AddressError>& written) {
  EXPECT_TRUE(written.has_value());
  return written ? std::string(written->view()) : "";
}

TEST(WriteWalletJson, WritesThePrettyRecordInDeclaredOrder) {
  const StoredWallet wallet{"w", secret(kPhrase), address_of(kZero)};
  EXPECT_EQ(text_of(write_wallet_json(wallet)), kFile);

  const StoredWallet escaped{"a\"b\\c\n\x01\xc3\xa9", secret("m"), address_of(kOther)};
  EXPECT_EQ(text_of(write_wallet_json(escaped)),
            "{\n  \"name\": \"a\\\"b\\\\c\\n\\u0001\xc3\xa9\",\n  \"mnemonic\": \"m\",\n"
            "  \"address\": \"" +
                std::string(kOther) + "\"\n}");
}

TEST(ReadWalletJson, ReadsWhatWasWritten) {
  // A plain array, because a vector would copy its elements from the initializer list and a
  // StoredWallet can only be moved. The second record has text in both strings that needs escapes,
  // so the read has to undo them.
  StoredWallet wallets[] = {
      {"main", secret(kPhrase), address_of(kZero)},
      {"q\"uo\tte \xe6\x97\xa5 \x7f", secret("m \\ \"\xc3\xa9\""), address_of(kOther)},
  };
  for (const StoredWallet& wallet : wallets) {
    const std::string text = text_of(write_wallet_json(wallet));
    auto read = read_wallet_json(text);
    // Must stop the test on failure, since the next lines read through `read`. The message is
    // evaluated only then, so error() is not called on a good result.
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->name, wallet.name);
    EXPECT_EQ(read->mnemonic.view(), wallet.mnemonic.view());
    EXPECT_EQ(read->address, wallet.address);
  }
}

TEST(ReadWalletJson, AcceptsEveryFormOfTheRecord) {
  // A value nested 1000 deep; as the value of an unknown member it must be skipped without running
  // into a depth limit.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  const struct {
    const char* what;
    std::string text;
    std::string_view name;
    std::string_view address;
    std::string_view mnemonic = {};  // not checked when empty
  } cases[] = {
      {"as written", kFile, "w", kZero},
      {"address in upper case",
       file_with("  \"name\": \"w\",", mnemonic_line(), address_line(upper(kOther))), "w", kOther},
      {"members in another order, unknown ones skipped, however deep and repeated",
       "{\"note\": {\"a\": [1, {\"b\": null}]}, \"address\": \"" + std::string(kZero) +
           "\", \"Name\": 1, \"mnemonic\": \"m\", \"note\": " + deep + ", \"name\": \"w\"}",
       "w", kZero},
      {"array form", "[\"w\", \"m\", \"" + std::string(kOther) + "\"]", "w", kOther},
      {"whitespace around", " \t\r\n[\"w\",\"m\",\"" + std::string(kZero) + "\"] \n", "w", kZero},
      {"escapes in the name", "[\"\\u00e9\\\"\\n\", \"m\", \"" + std::string(kZero) + "\"]",
       "\xc3\xa9\"\n", kZero},
      {"escapes in the phrase",
       "{\"name\": \"w\", \"mnemonic\": \"a\\u00e9\\ud83d\\ude00\\t\", \"address\": \"" +
           std::string(kZero) + "\"}",
       "w", kZero, "a\xc3\xa9\xf0\x9f\x98\x80\t"},
  };
  for (const auto& c : cases) {
    auto read = read_wallet_json(c.text);
    ASSERT_TRUE(read) << c.what << ": " << read.error().message();
    EXPECT_EQ(read->name, c.name) << c.what;
    if (!c.mnemonic.empty()) {
      EXPECT_EQ(read->mnemonic.view(), c.mnemonic) << c.what;
    }
    EXPECT_EQ(read->address, address_of(c.address)) << c.what;
  }
}

TEST(ReadWalletJson, RefusesWithTheMessageAndPosition) {
  const std::string name_line = "  \"name\": \"w\",";
  const std::string zero(kZero);
  // ["w","m","<62 characters>" puts the closing quote of the address in column 73.
  const std::string array3 = "[\"w\",\"m\",\"" + zero + "\"";
  const struct {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      // The wallet file as written, edited.
      {"foreign prefix", file_with(name_line, mnemonic_line(), address_line(kZeroAbc)),
       "invalid HRP for XQT address: abc at line 5 column 1"},
      {"foreign prefix in upper case",
       file_with(name_line, mnemonic_line(), address_line(upper(kZeroAbc))),
       "invalid HRP for XQT address: abc at line 5 column 1"},
      {"Bech32m checksum", file_with(name_line, mnemonic_line(), address_line(kZeroBech32m)),
       "invalid bech32 variant for XQT address at line 5 column 1"},
      {"mixed case address",
       file_with(name_line, mnemonic_line(), address_line("X" + zero.substr(1))),
       "bech32 error: mixed-case strings not allowed at line 5 column 1"},
      {"mnemonic line deleted", file_with(name_line, "", address_line(kZero)),
       "missing field `mnemonic` at line 4 column 1"},
      {"second name member",
       file_with(name_line, "  \"name\": \"x\",\n" + mnemonic_line(), address_line(kZero)),
       "duplicate field `name` at line 3 column 8"},
      {"number for the name", file_with("  \"name\": 5,", mnemonic_line(), address_line(kZero)),
       "invalid type: integer `5`, expected a string at line 2 column 11"},
      {"byte after the record", kFile + "\nx", "trailing characters at line 6 column 1"},
      // Whole texts.
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"only whitespace", " \n ", "EOF while parsing a value at line 2 column 1"},
      {"byte-order mark", "\xef\xbb\xbf" + kFile, "expected value at line 1 column 1"},
      {"number", "5", "invalid type: integer `5`, expected struct StoredWallet at line 1 column 1"},
      {"null", "null", "invalid type: null, expected struct StoredWallet at line 1 column 4"},
      {"string", "\"w\"",
       "invalid type: string \"w\", expected struct StoredWallet at line 1 column 3"},
      {"misspelt literal", "nul", "EOF while parsing a value at line 1 column 3"},
      {"empty object", "{}", "missing field `name` at line 1 column 2"},
      {"name in another case", "{\"Name\":\"w\",\"mnemonic\":\"m\",\"address\":\"" + zero + "\"}",
       "missing field `name` at line 1 column 102"},
      {"no address", "{\"name\":\"w\",\"mnemonic\":\"m\"}",
       "missing field `address` at line 1 column 27"},
      {"second address", "{\"address\":\"" + zero + "\",\"address\":1}",
       "duplicate field `address` at line 1 column 85"},
      {"array for the name", "{\"name\": [\"w\"]}",
       "invalid type: sequence, expected a string at line 1 column 9"},
      {"object for the address", "[\"w\",\"m\",{}]",
       "invalid type: map, expected a string at line 1 column 9"},
      {"null for the mnemonic", "{\"mnemonic\":null}",
       "invalid type: null, expected a string at line 1 column 16"},
      {"end inside the object", "{\"name\": \"w\"",
       "EOF while parsing an object at line 1 column 12"},
      {"no colon", "{\"name\" \"w\"}", "expected `:` at line 1 column 9"},
      {"trailing comma in the object", "{\"name\":\"w\",}", "trailing comma at line 1 column 13"},
      {"empty array", "[]",
       "invalid length 0, expected struct StoredWallet with 3 elements at line 1 column 2"},
      {"one element", "[\"w\"]",
       "invalid length 1, expected struct StoredWallet with 3 elements at line 1 column 5"},
      {"two elements", "[\"w\", \"m\"\n]",
       "invalid length 2, expected struct StoredWallet with 3 elements at line 2 column 1"},
      {"four elements", array3 + ",1]", "trailing characters at line 1 column 75"},
      {"comma before the bracket", array3 + ",]", "trailing comma at line 1 column 75"},
      {"comma at the end", array3 + ",", "trailing characters at line 1 column 74"},
      {"other byte after three", array3 + "x", "trailing characters at line 1 column 74"},
      {"end after three", array3, "EOF while parsing a list at line 1 column 73"},
      {"foreign prefix in the array form", "[\"w\",\"m\",\"" + std::string(kZeroAbc) + "\"]",
       "invalid HRP for XQT address: abc at line 1 column 74"},
      {"foreign prefix before a comma", "[\"w\",\"m\",\"" + std::string(kZeroAbc) + "\", 5]",
       "invalid HRP for XQT address: abc at line 1 column 75"},
      {"nested beyond the limit in a known member", "{\"name\": " + std::string(200, '['),
       "invalid type: sequence, expected a string at line 1 column 9"},
  };
  for (const auto& c : cases) {
    auto read = read_wallet_json(c.text);
    // Stops at the first row that is accepted, since error() may only be called on a failure.
    ASSERT_FALSE(read) << c.what;
    EXPECT_EQ(read.error().message(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace xqt::store
