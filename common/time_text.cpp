#include "common/time_text.h"

#include <array>
#include <charconv>

namespace common {
namespace {

struct CivilDate {
  std::int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
};

// Days since 1970-01-01 to a proleptic Gregorian date. Counting from
// 0000-03-01 puts the leap day at the end of each year, and 400-year eras
// make the leap rules a matter of integer division. Done here rather than
// with gmtime, which is not thread-safe everywhere and differs on Windows.
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;  // 0000-03-01 to 1970-01-01
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<std::uint64_t>(days - era * 146097);  // [0, 146096]
  const std::uint64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;  // [0, 399]
  const std::uint64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::uint64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  CivilDate date;
  date.day = static_cast<unsigned>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  date.month = static_cast<unsigned>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  date.year = static_cast<std::int64_t>(year_of_era) + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void append_padded(std::string& out, std::int64_t value, int width) {
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  std::array<char, 24> digits;
  const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
  for (auto length = end - digits.data(); length < width; ++length) out.push_back('0');
  out.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
}

}  // namespace

std::uint64_t unix_millis_now() {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

std::string rfc3339_utc_micros(std::chrono::system_clock::time_point time) {
  constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
  const std::int64_t micros =
      std::chrono::floor<std::chrono::microseconds>(time.time_since_epoch()).count();
  const std::int64_t days = floor_div(micros, kMicrosPerDay);
  const std::int64_t of_day = micros - days * kMicrosPerDay;
  const std::int64_t seconds = of_day / 1'000'000;
  const CivilDate date = civil_from_days(days);

  std::string text;
  text.reserve(27);
  append_padded(text, date.year, 4);
  text.push_back('-');
  append_padded(text, date.month, 2);
  text.push_back('-');
  append_padded(text, date.day, 2);
  text.push_back('T');
  append_padded(text, seconds / 3600, 2);
  text.push_back(':');
  append_padded(text, seconds / 60 % 60, 2);
  text.push_back(':');
  append_padded(text, seconds % 60, 2);
  text.push_back('.');
  append_padded(text, of_day % 1'000'000, 6);
  text.push_back('Z');
  return text;
}

}  // namespace common
