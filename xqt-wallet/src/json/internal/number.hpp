// The number forms of JSON text: composing a read number, writing a double.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace xqt::json {

// The double of the number read as `significand` times 10 to the power `exponent`, by the
// reader's fixed procedure (not a correctly rounded conversion): the significand converted to the
// nearest double, then multiplied or divided by the double nearest to a power of ten, dividing by
// 1e308 first while the exponent is below -308. Empty when the result would be infinite.
std::optional<double> compose_double(bool negative, std::uint64_t significand,
                                     std::int32_t exponent);

// The longest text write_double writes ("-2.2250738585072014e-308").
inline constexpr std::size_t kLongestDouble = 24;

// Writes `value` at `out` as the writer shows a double: the shortest digits that read back to the
// same double, laid out as "0.0", "100.0", "123.456", "0.0001" or "1.5e300"; "null" if not finite.
// Returns the end of the text; `out` has room for kLongestDouble bytes.
char* write_double(char* out, double value);

// The same, appended to `out`.
void append_double(std::string& out, double value);

// A decimal whose double compose_double makes exactly, as the nearest double: a significand below
// kExactSignificand (at most 15 digits, each exact in a double) times a power of ten up to
// kExactExponent (each exact in a double too), in one rounded operation. The shortest digits that
// read back to that double are then the decimal's own: no other decimal of at most 15 digits
// reads as the same double.
inline constexpr std::uint64_t kExactSignificand = std::uint64_t{1} << 48;
inline constexpr std::int32_t kExactExponent = 22;

// The double of such a decimal, not zero; empty for any other.
std::optional<double> exact_decimal(bool negative, std::uint64_t significand,
                                    std::int32_t exponent);

// Writes a decimal for which exact_decimal gives a double, as write_double writes that double,
// without working its digits out again; the same room.
char* write_decimal(char* out, bool negative, std::uint64_t significand, std::int32_t exponent);

}  // namespace xqt::json
