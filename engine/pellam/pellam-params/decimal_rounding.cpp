#include "engine/pellam/pellam-params/decimal_rounding.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <system_error>

namespace pellam {
namespace {

// Places of the exact expansion looked at when rounding. Printing straight
// to d places would round ties to even; rounding from the (correctly rounded)
// long expansion gives halves away from zero on the value actually stored.
constexpr int kExactPlaces = 80;

}  // namespace

std::string round_decimal_places(double x, int places) {
  const double magnitude = std::fabs(x);
  if (!std::isfinite(magnitude)) return std::isnan(magnitude) ? "nan" : "inf";
  // Largest double: 309 whole digits, then the point and the places.
  std::array<char, 309 + 1 + kExactPlaces + 8> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::fixed, kExactPlaces);
  std::string_view exact(buffer.data(),
                         result.ec == std::errc{} ? static_cast<std::size_t>(result.ptr - buffer.data()) : 0);
  const std::size_t point = exact.find('.');
  const std::string_view whole = exact.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : exact.substr(point + 1);

  std::string digits(whole.empty() ? std::string_view("0") : whole);
  const auto kept = static_cast<std::size_t>(places < 0 ? 0 : places);
  for (std::size_t i = 0; i < kept; ++i) digits.push_back(i < fraction.size() ? fraction[i] : '0');
  if (kept < fraction.size() && fraction[kept] >= '5') {
    std::size_t i = digits.size();
    bool carry = true;
    while (carry && i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        carry = false;
      }
    }
    if (carry) digits.insert(digits.begin(), '1');
  }
  if (kept > 0) digits.insert(digits.size() - kept, 1, '.');
  return digits;
}

}  // namespace pellam
