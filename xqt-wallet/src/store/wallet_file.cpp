#include "store/wallet_file.hpp"

#include <optional>
#include <span>

#include "json/text_reader.hpp"
#include "json/writer.hpp"
#include "text/terminal.hpp"

namespace xqt::store {
namespace {

using json::JsonError;
using json::TextReader;
using Failure = std::unexpected<JsonError>;

constexpr std::string_view kExpectation = "struct StoredWallet";
constexpr std::string_view kArrayExpectation = "struct StoredWallet with 3 elements";

// The address member: a JSON string holding the address text.
std::expected<Address, JsonError> read_address(TextReader& reader) {
  std::expected<std::string, JsonError> text = reader.read_string();
  if (!text) return Failure(std::move(text.error()));
  std::expected<Address, AddressError> address = from_bech32(*text);
  // The message may show a character of the file: its controls are shown as escapes.
  if (!address) return Failure(JsonError(xqt::text::terminal_text(address.error().message())));
  return *address;
}

std::expected<StoredWallet, JsonError> read_object_form(TextReader& reader) {
  std::optional<std::string> name;
  std::optional<std::string> mnemonic;
  std::optional<Address> address;
  for (;;) {
    std::expected<std::optional<std::string>, JsonError> key = reader.next_key();
    if (!key) return Failure(std::move(key.error()));
    if (!*key) break;
    const std::string& member = **key;
    // A repeated member is refused before its colon.
    if (member == "name" || member == "mnemonic") {
      std::optional<std::string>& slot = member == "name" ? name : mnemonic;
      if (slot) return Failure(TextReader::duplicate_field(member));
      if (auto colon = reader.colon(); !colon) return Failure(std::move(colon.error()));
      std::expected<std::string, JsonError> text = reader.read_string();
      if (!text) return Failure(std::move(text.error()));
      slot = std::move(*text);
    } else if (member == "address") {
      if (address) return Failure(TextReader::duplicate_field(member));
      if (auto colon = reader.colon(); !colon) return Failure(std::move(colon.error()));
      std::expected<Address, JsonError> decoded = read_address(reader);
      if (!decoded) return Failure(std::move(decoded.error()));
      address = *decoded;
    } else {
      if (auto colon = reader.colon(); !colon) return Failure(std::move(colon.error()));
      if (auto skipped = reader.skip_value(); !skipped) return Failure(std::move(skipped.error()));
    }
  }
  if (!name) return Failure(TextReader::missing_field("name"));
  if (!mnemonic) return Failure(TextReader::missing_field("mnemonic"));
  if (!address) return Failure(TextReader::missing_field("address"));
  return StoredWallet{std::move(*name), std::move(*mnemonic), *address};
}

std::expected<StoredWallet, JsonError> read_array_form(TextReader& reader) {
  // Each element is announced by next_element(); a closing bracket instead is a short array.
  size_t count = 0;
  const auto next = [&]() -> std::expected<void, JsonError> {
    std::expected<bool, JsonError> more = reader.next_element();
    if (!more) return Failure(std::move(more.error()));
    if (!*more) return Failure(TextReader::invalid_length(count, kArrayExpectation));
    ++count;
    return {};
  };
  std::string texts[2];
  for (std::string& text : texts) {
    if (auto announced = next(); !announced) return Failure(std::move(announced.error()));
    std::expected<std::string, JsonError> read = reader.read_string();
    if (!read) return Failure(std::move(read.error()));
    text = std::move(*read);
  }
  if (auto announced = next(); !announced) return Failure(std::move(announced.error()));
  std::expected<Address, JsonError> address = read_address(reader);
  if (!address) return Failure(std::move(address.error()));
  return StoredWallet{std::move(texts[0]), std::move(texts[1]), *address};
}

}  // namespace

std::expected<std::string, AddressError> write_wallet_json(const StoredWallet& wallet) {
  std::expected<std::string, AddressError> address = to_bech32(wallet.address);
  if (!address) return std::unexpected(std::move(address.error()));
  const json::JsonField record[] = {
      {"name", json::JsonValue(wallet.name)},
      {"mnemonic", json::JsonValue(wallet.mnemonic)},
      {"address", json::JsonValue(*address)},
  };
  return json::write_json_pretty(std::span<const json::JsonField>(record));
}

std::expected<StoredWallet, JsonError> read_wallet_json(std::string_view text) {
  TextReader reader(text);
  return reader.read_record<StoredWallet>(kExpectation, [&](TextReader::Form form) {
    return form == TextReader::Form::object ? read_object_form(reader) : read_array_form(reader);
  });
}

}  // namespace xqt::store
