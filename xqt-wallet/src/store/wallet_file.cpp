/*
 * Converts a StoredWallet to the text of its file and back. Writing turns the address into text
 * first, then puts the members one by one into a secret buffer. Reading lets a TextReader tell the
 * object form from the array form and hands the same reader to the matching function, so that each
 * step takes up where the last one stopped. A failure is returned at once, and a StoredWallet is
 * built only after all three values have been read.
 */
#include "store/wallet_file.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/error.hpp"
#include "json/string_out.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"
#include "keys/secret.hpp"
#include "text/terminal.hpp"
#include "xqt/address.hpp"

namespace xqt::store {
namespace {

using json::JsonError;
using json::TextReader;
using Failure = std::unexpected<JsonError>;

// What a message says was expected: this one for a value that is neither object nor array, the
// next for an array that ends too soon.
constexpr std::string_view kExpectation = "struct StoredWallet";
constexpr std::string_view kArrayExpectation = "struct StoredWallet with 3 elements";
// Room for a phrase of 24 words of 8 letters, so that reading one never moves it.
constexpr std::size_t kPhraseRoom = 24 * 9;

// The JSON reader's string destination for the phrase.
class SecretOut final : public json::StringOut {
 public:
  // Holds a reference, so the buffer must outlive the object. What the reader appends goes
  // straight into that buffer.
  explicit SecretOut(keys::SecretBuffer& secret) : secret_(secret) {}
  void clear() override { secret_.clear(); }
  void append(const char* data, std::size_t size) override { secret_.append(data, size); }
  std::string_view view() const override { return secret_.view(); }

 private:
  keys::SecretBuffer& secret_;
};

// On failure the content of `phrase` is not to be used: both callers return at once and let it go.
std::expected<void, JsonError> read_phrase(TextReader& reader, keys::SecretBuffer& phrase) {
  phrase.reserve(kPhraseRoom);
  SecretOut out(phrase);
  return reader.read_string(out);
}

// The address member: a JSON string holding the address text.
std::expected<Address, JsonError> read_address(TextReader& reader) {
  std::expected<std::string, JsonError> text = reader.read_string();
  if (!text) return Failure(std::move(text.error()));
  std::expected<Address, AddressError> address = from_bech32(*text);
  // The message may show a character of the file: its controls are shown as escapes.
  if (!address) return Failure(JsonError(xqt::text::terminal_text(address.error().message())));
  return *address;
}

// Each optional has two tasks: it holds the value, and it tells whether the member has been seen.
// Members can therefore come in any order, and what is missing is known only once the object has
// ended.
std::expected<StoredWallet, JsonError> read_object_form(TextReader& reader) {
  std::optional<std::string> name;
  std::optional<keys::SecretBuffer> mnemonic;
  std::optional<Address> address;
  for (;;) {
    std::expected<std::optional<std::string>, JsonError> key = reader.next_key();
    if (!key) return Failure(std::move(key.error()));
    // A result without a key is the end of the object, which differs from a failure to read one.
    if (!*key) break;
    const std::string& member = **key;
    // A repeated member is refused before its colon.
    if (member == "name") {
      if (name) return Failure(TextReader::duplicate_field(member));
      if (auto colon = reader.colon(); !colon) return Failure(std::move(colon.error()));
      std::expected<std::string, JsonError> text = reader.read_string();
      if (!text) return Failure(std::move(text.error()));
      name = std::move(*text);
    } else if (member == "mnemonic") {
      if (mnemonic) return Failure(TextReader::duplicate_field(member));
      if (auto colon = reader.colon(); !colon) return Failure(std::move(colon.error()));
      // emplace engages the optional before the phrase is read. The later test for a missing
      // member still holds, because a failed read returns here.
      if (auto read = read_phrase(reader, mnemonic.emplace()); !read) {
        return Failure(std::move(read.error()));
      }
    } else if (member == "address") {
      if (address) return Failure(TextReader::duplicate_field(member));
      if (auto colon = reader.colon(); !colon) return Failure(std::move(colon.error()));
      std::expected<Address, JsonError> decoded = read_address(reader);
      if (!decoded) return Failure(std::move(decoded.error()));
      address = *decoded;
    } else {
      // An unknown member may repeat: it is skipped without being remembered.
      if (auto colon = reader.colon(); !colon) return Failure(std::move(colon.error()));
      if (auto skipped = reader.skip_value(); !skipped) return Failure(std::move(skipped.error()));
    }
  }
  // Tested in declared order, so "{}" is reported as missing `name` and not the others.
  if (!name) return Failure(TextReader::missing_field("name"));
  if (!mnemonic) return Failure(TextReader::missing_field("mnemonic"));
  if (!address) return Failure(TextReader::missing_field("address"));
  return StoredWallet{std::move(*name), std::move(*mnemonic), *address};
}

std::expected<StoredWallet, JsonError> read_array_form(TextReader& reader) {
  // Each element is announced by next_element(); a closing bracket instead is a short array.
  size_t count = 0;
  // `count` is the number of elements announced so far: for ["w"] the first call raises it to 1,
  // and the second finds the bracket and reports invalid length 1.
  const auto next = [&]() -> std::expected<void, JsonError> {
    std::expected<bool, JsonError> more = reader.next_element();
    if (!more) return Failure(std::move(more.error()));
    if (!*more) return Failure(TextReader::invalid_length(count, kArrayExpectation));
    ++count;
    return {};
  };
  if (auto announced = next(); !announced) return Failure(std::move(announced.error()));
  std::expected<std::string, JsonError> name = reader.read_string();
  if (!name) return Failure(std::move(name.error()));
  if (auto announced = next(); !announced) return Failure(std::move(announced.error()));
  keys::SecretBuffer mnemonic;
  if (auto read = read_phrase(reader, mnemonic); !read) return Failure(std::move(read.error()));
  if (auto announced = next(); !announced) return Failure(std::move(announced.error()));
  std::expected<Address, JsonError> address = read_address(reader);
  if (!address) return Failure(std::move(address.error()));
  // The closing bracket is not read here: next() runs three times, and what follows the address is
  // left to the caller.
  return StoredWallet{std::move(*name), std::move(mnemonic), *address};
}

}  // namespace

std::expected<keys::SecretBuffer, AddressError> write_wallet_json(const StoredWallet& wallet) {
  // Comes first, so a failure returns before any copy of the phrase is made.
  std::expected<std::string, AddressError> address = to_bech32(wallet.address);
  if (!address) return std::unexpected(std::move(address.error()));
  // The pretty layout of a record of three string members, written piece by piece so that the
  // phrase goes from secret memory to secret memory only.
  keys::SecretBuffer text(wallet.name.size() + wallet.mnemonic.size() + address->size() + 256);
  const auto put = [&](std::string_view piece) { text.append(piece); };
  put("{\n  \"name\": ");
  json::write_json_string(wallet.name, put);
  put(",\n  \"mnemonic\": ");
  json::write_json_string(wallet.mnemonic.view(), put);
  put(",\n  \"address\": ");
  json::write_json_string(*address, put);
  put("\n}");
  return text;
}

std::expected<StoredWallet, JsonError> read_wallet_json(std::string_view text) {
  TextReader reader(text);
  return reader.read_record<StoredWallet>(kExpectation, [&](TextReader::Form form) {
    return form == TextReader::Form::object ? read_object_form(reader) : read_array_form(reader);
  });
}

}  // namespace xqt::store
