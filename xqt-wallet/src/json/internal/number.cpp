/*
 * Turns decimal numbers (a sign, an integer significand and a power of ten) into doubles, and
 * writes doubles or such decimals as JSON text. compose_double does the arithmetic with a table of
 * powers of ten, and exact_decimal hands it only numbers within set bounds. write_double and
 * write_decimal each reduce their number to bare digits and the place of the decimal point, which
 * lay_out turns into text, so both follow one layout. They write into the caller's buffer, without
 * a terminating NUL, and return the end of the text.
 */
#include "json/internal/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace xqt::json {
namespace {

// The doubles nearest to 1e0 ... 1e308.
constexpr double kPowersOfTen[309] = {
    1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,
    1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,
    1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,
    1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47,  1e48,  1e49,  1e50,  1e51,
    1e52,  1e53,  1e54,  1e55,  1e56,  1e57,  1e58,  1e59,  1e60,  1e61,  1e62,  1e63,  1e64,
    1e65,  1e66,  1e67,  1e68,  1e69,  1e70,  1e71,  1e72,  1e73,  1e74,  1e75,  1e76,  1e77,
    1e78,  1e79,  1e80,  1e81,  1e82,  1e83,  1e84,  1e85,  1e86,  1e87,  1e88,  1e89,  1e90,
    1e91,  1e92,  1e93,  1e94,  1e95,  1e96,  1e97,  1e98,  1e99,  1e100, 1e101, 1e102, 1e103,
    1e104, 1e105, 1e106, 1e107, 1e108, 1e109, 1e110, 1e111, 1e112, 1e113, 1e114, 1e115, 1e116,
    1e117, 1e118, 1e119, 1e120, 1e121, 1e122, 1e123, 1e124, 1e125, 1e126, 1e127, 1e128, 1e129,
    1e130, 1e131, 1e132, 1e133, 1e134, 1e135, 1e136, 1e137, 1e138, 1e139, 1e140, 1e141, 1e142,
    1e143, 1e144, 1e145, 1e146, 1e147, 1e148, 1e149, 1e150, 1e151, 1e152, 1e153, 1e154, 1e155,
    1e156, 1e157, 1e158, 1e159, 1e160, 1e161, 1e162, 1e163, 1e164, 1e165, 1e166, 1e167, 1e168,
    1e169, 1e170, 1e171, 1e172, 1e173, 1e174, 1e175, 1e176, 1e177, 1e178, 1e179, 1e180, 1e181,
    1e182, 1e183, 1e184, 1e185, 1e186, 1e187, 1e188, 1e189, 1e190, 1e191, 1e192, 1e193, 1e194,
    1e195, 1e196, 1e197, 1e198, 1e199, 1e200, 1e201, 1e202, 1e203, 1e204, 1e205, 1e206, 1e207,
    1e208, 1e209, 1e210, 1e211, 1e212, 1e213, 1e214, 1e215, 1e216, 1e217, 1e218, 1e219, 1e220,
    1e221, 1e222, 1e223, 1e224, 1e225, 1e226, 1e227, 1e228, 1e229, 1e230, 1e231, 1e232, 1e233,
    1e234, 1e235, 1e236, 1e237, 1e238, 1e239, 1e240, 1e241, 1e242, 1e243, 1e244, 1e245, 1e246,
    1e247, 1e248, 1e249, 1e250, 1e251, 1e252, 1e253, 1e254, 1e255, 1e256, 1e257, 1e258, 1e259,
    1e260, 1e261, 1e262, 1e263, 1e264, 1e265, 1e266, 1e267, 1e268, 1e269, 1e270, 1e271, 1e272,
    1e273, 1e274, 1e275, 1e276, 1e277, 1e278, 1e279, 1e280, 1e281, 1e282, 1e283, 1e284, 1e285,
    1e286, 1e287, 1e288, 1e289, 1e290, 1e291, 1e292, 1e293, 1e294, 1e295, 1e296, 1e297, 1e298,
    1e299, 1e300, 1e301, 1e302, 1e303, 1e304, 1e305, 1e306, 1e307, 1e308,
};

}  // namespace

// The conversion of a significand above 2^53 and each multiplication or division may round, so the
// result can miss the nearest double slightly. A number too large gives nothing; one too small
// becomes a zero that keeps its sign.
std::optional<double> compose_double(bool negative, std::uint64_t significand,
                                     std::int32_t exponent) {
  double x = static_cast<double>(significand);
  // Widened so that lifting a very negative exponent by 308 cannot overflow.
  std::int64_t e = exponent;
  // For 123 and -310, one round leaves x = 1.23e-306 and e = -2. Stopping once x is zero keeps a
  // hugely negative exponent from looping long.
  while (e < -308 && x != 0.0) {
    x /= 1e308;
    e += 308;
  }
  if (e > 308) {
    // A nonzero significand is at least 1, so beyond 1e308 it must overflow, while zero stays zero
    // whatever its exponent.
    if (x != 0.0) return std::nullopt;
  } else if (e >= 0) {
    x *= kPowersOfTen[e];
    if (std::isinf(x)) return std::nullopt;
  } else if (e >= -308) {
    // Divides because powers up to 1e22 are exact doubles, while negative powers of ten are not.
    // An e still below -308 means x is already zero, and skipping it keeps the index inside the
    // table.
    x /= kPowersOfTen[-e];
  }
  return negative ? -x : x;
}

namespace {

// Writes the number 0.`digits` times 10 to the power `k` (digits without a leading or trailing
// zero), after a minus sign when `negative`, laid out as write_double shows a double.
char* lay_out(char* out, bool negative, std::string_view d, int k) {
  auto put = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  if (negative) *out++ = '-';
  const auto n = static_cast<int>(d.size());
  // A whole number: "12" with k = 4 gives 1200.0. The ".0" keeps it readable as floating point.
  if (n <= k && k <= 16) {
    put(d);
    std::memset(out, '0', static_cast<std::size_t>(k - n));
    out += k - n;
    put(".0");
  } else if (0 < k && k <= 16) {
    // The point falls inside the digits: "1234" with k = 2 gives 12.34.
    put(d.substr(0, static_cast<std::size_t>(k)));
    *out++ = '.';
    put(d.substr(static_cast<std::size_t>(k)));
  } else if (-5 < k && k <= 0) {
    // At most four zeros follow the point: "12" with k = -3 gives 0.00012.
    put("0.");
    std::memset(out, '0', static_cast<std::size_t>(-k));
    out += -k;
    put(d);
  } else {
    *out++ = d[0];
    if (n > 1) {
      *out++ = '.';
      put(d.substr(1));
    }
    *out++ = 'e';
    // One digit stands before the point here, so the exponent is one less than k: "15" with k = 17
    // gives 1.5e16.
    out = std::to_chars(out, out + 8, k - 1).ptr;
  }
  return out;
}

}  // namespace

char* write_double(char* out, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(out, "null", 4);
    return out + 4;
  }
  // Zero is written apart, since lay_out needs digits that neither start nor end with a zero.
  if (value == 0.0) {
    if (std::signbit(value)) *out++ = '-';
    std::memcpy(out, "0.0", 3);
    return out + 3;
  }
  // The shortest round-trip digits in scientific form: d[.ddd]e(+|-)x.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific);
  char digits[24];
  int n = 0;
  const char* p = buffer;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  // value = 0.d1...dn * 10^k
  int k = 0;
  // from_chars rejects a leading plus sign, so it is skipped.
  std::from_chars(p + 1 + (p[1] == '+'), end, k);
  // Moving the point before the first digit adds one to the exponent: 1234.5 arrives as 1.2345e+03
  // and leaves as "12345" with k = 4.
  return lay_out(out, std::signbit(value), std::string_view(digits, static_cast<std::size_t>(n)),
                 k + 1);
}

// When the significand and the power of ten are both exact doubles, compose_double rounds only
// once, which yields the nearest double. The significand's bound is exclusive, the exponent's
// inclusive.
std::optional<double> exact_decimal(bool negative, std::uint64_t significand,
                                    std::int32_t exponent) {
  if (significand == 0 || significand >= kExactSignificand || exponent < -kExactExponent ||
      exponent > kExactExponent) {
    return std::nullopt;
  }
  return compose_double(negative, significand, exponent);
}

char* write_decimal(char* out, bool negative, std::uint64_t significand, std::int32_t exponent) {
  // The significand must not be zero, or this loop would never end. 1200 with exponent -1 becomes
  // 12 with exponent 1, then k = 3, written as 120.0.
  while (significand % 10 == 0) {
    significand /= 10;
    ++exponent;
  }
  char digits[20];
  const char* end = std::to_chars(digits, digits + sizeof digits, significand).ptr;
  const auto n = static_cast<int>(end - digits);
  return lay_out(out, negative, std::string_view(digits, static_cast<std::size_t>(n)),
                 n + exponent);
}

void append_double(std::string& out, double value) {
  char text[kLongestDouble];
  out.append(text, write_double(text, value));
}

}  // namespace xqt::json
