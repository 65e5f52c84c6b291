// An account of the Xquat network: 32 bytes, shown as Bech32 text with the prefix "xqt".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace xqt {

// Why a text is not well-formed Bech32.
class Bech32Error {
 public:
  enum class Kind {
    SeparatorMissing,  // no "1" in the text
    ChecksumInvalid,   // the checksum is neither Bech32 nor Bech32m
    LengthInvalid,     // prefix not 1 to 83 bytes, or fewer than 6 data characters
    CharacterInvalid,  // a character outside the allowed set; see character()
    PaddingInvalid,    // the data does not regroup into whole bytes
    CaseMixed,         // upper- and lower-case letters together
  };

  constexpr Bech32Error(Kind kind) : kind_(kind) {}  // NOLINT: implicit, reads well at returns
  static constexpr Bech32Error invalid_character(char32_t character) {
    Bech32Error error(Kind::CharacterInvalid);
    error.character_ = character;
    return error;
  }

  Kind kind() const { return kind_; }
  // The offending character of CharacterInvalid (U+FFFD for bytes that are not UTF-8).
  char32_t character() const { return character_; }

  // "invalid checksum", "invalid character (code=b)", ...
  std::string message() const;

  bool operator==(const Bech32Error&) const = default;

 private:
  Kind kind_;
  char32_t character_ = 0;
};

// Why a text was refused as an address, or (never with the prefix "xqt") why an address could
// not be written.
class AddressError {
 public:
  struct InvalidHrp {
    std::string prefix;  // the decoded prefix, lowered if it was all upper case
    bool operator==(const InvalidHrp&) const = default;
  };
  struct InvalidVariant {
    bool operator==(const InvalidVariant&) const = default;
  };
  struct InvalidLength {
    std::size_t count;  // decoded bytes
    bool operator==(const InvalidLength&) const = default;
  };
  using Case = std::variant<InvalidHrp, InvalidVariant, InvalidLength, Bech32Error>;

  AddressError(Case error) : case_(std::move(error)) {}  // NOLINT: implicit, as above

  const Case& error() const { return case_; }

  // "invalid HRP for XQT address: abc", "invalid bech32 variant for XQT address",
  // "invalid XQT address length: expected 32 bytes, got 33", "bech32 error: " + Bech32 message.
  std::string message() const;

  bool operator==(const AddressError&) const = default;

 private:
  Case case_;
};

// 32 bytes; every value is a valid address.
class Address {
 public:
  static constexpr std::size_t kSize = 32;
  using Bytes = std::array<std::uint8_t, kSize>;

  explicit Address(const Bytes& bytes) : bytes_(bytes) {}
  explicit Address(std::span<const std::uint8_t, kSize> bytes);

  const Bytes& bytes() const { return bytes_; }

  bool operator==(const Address&) const = default;

 private:
  Bytes bytes_;
};

// The Bech32 text (prefix "xqt", Bech32 checksum): 62 lower-case characters. Fails only for a
// prefix that breaks the Bech32 rules, which "xqt" does not.
std::expected<std::string, AddressError> to_bech32(const Address& address);

// The text for display: to_bech32, or "<invalid-xqt-address>" should it ever fail.
std::string to_string(const Address& address);

// Parses address text: Bech32 with the prefix "xqt" in either case (not mixed), Bech32
// checksum, exactly 32 bytes. Any text is accepted as input, of any length; the first failing
// check decides the error, in this order: separator, prefix length, prefix characters and case,
// data characters and case, data length, checksum, prefix "xqt", variant, padding, byte count.
std::expected<Address, AddressError> from_bech32(std::string_view text);

}  // namespace xqt
