/*
 * Turns a parameter value into display text in two stages. format_value first settles missing and
 * infinite values and handles toggles and choices; format_continuous then picks a formatter by the
 * row's display code. The formatters round the magnitude to text first and take later decisions,
 * such as whether to show a sign or change unit, from that text, so that what is shown agrees with
 * itself. They hold no state and depend only on their arguments.
 */
#include "engine/pellam/pellam-params/value_display.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "common/saturating.h"
#include "engine/pellam/pellam-params/decimal_rounding.h"

namespace pellam {
namespace {

struct Decimal {
  std::string text;  // the magnitude, no sign
  bool negative = false;
};

// The sign is taken from the unrounded value, so -0.04 at one place gives the text "0.0" with
// negative set. Callers go through format_sign, which drops the sign of such a zero.
Decimal format_decimal(double x, int places) { return Decimal{round_decimal_places(x, places), x < 0.0}; }

bool shows_nonzero(std::string_view text) { return text.find_first_of("123456789") != std::string_view::npos; }

// Digits before the point. The texts carry no leading zeros, so two whole
// digits means 10 or more, four means 1000 or more.
std::size_t whole_digits(std::string_view text) {
  const std::size_t point = text.find('.');
  return point == std::string_view::npos ? text.size() : point;
}

// A shown zero never gets a sign: no "-0.0", no "+0".
std::string format_sign(const std::string& text, bool negative, bool plus) {
  // This test comes before both signs, because the text may have rounded to zero although the
  // value was not zero.
  if (!shows_nonzero(text)) return text;
  if (negative) return "-" + text;
  if (plus) return "+" + text;
  return text;
}

std::string with_sign(const Decimal& d, bool plus) { return format_sign(d.text, d.negative, plus); }

// Two decimals below 10, one below 100, none above.
std::string format_adaptive(double x) {
  // Each pass rounds x itself again, not the shorter text, so rounding errors do not add up. 9.996
  // gives "10.00", two whole digits, and is redone as "10.0". The sign is dropped here and the
  // caller puts it back.
  std::string text = format_decimal(x, 2).text;
  if (whole_digits(text) >= 2) {
    text = format_decimal(x, 1).text;
    if (whole_digits(text) >= 3) text = format_decimal(x, 0).text;
  }
  return text;
}

std::string format_frequency(double x) {
  const Decimal hz = format_decimal(x, 0);
  // Counting digits of the rounded text keeps "1000 Hz" from appearing: 999.6 rounds to four
  // digits and goes to the kHz branch.
  if (whole_digits(hz.text) < 4) return with_sign(hz, false) + " Hz";
  return format_sign(format_adaptive(std::fabs(x) / 1000.0), hz.negative, false) + " kHz";
}

std::string format_frequency_signed(double x, int places) {
  const Decimal hz = format_decimal(x, places);
  if (whole_digits(hz.text) < 4) return with_sign(hz, true) + " Hz";
  // The kHz form has two decimals whatever the size, unlike format_frequency: 12000 reads "+12.00
  // kHz" here and "12.0 kHz" there.
  return with_sign(format_decimal(x / 1000.0, 2), true) + " kHz";
}

std::string format_seconds(bool negative, double x) {
  return format_sign(format_adaptive(std::fabs(x)), negative, false) + " s";
}

std::string format_time(double x, int places) {
  const bool negative = x < 0.0;
  // Anything from one second up skips the millisecond form. The sign is kept apart because the
  // rounding below works on magnitudes.
  if (std::fabs(x) >= 1.0) return format_seconds(negative, x);
  const Decimal ms = format_decimal(1000.0 * std::fabs(x), places);
  // Just below a second can round up to "1000"; that reads better as seconds.
  if (whole_digits(ms.text) >= 4) return format_seconds(negative, x);
  return format_sign(ms.text, negative, false) + " ms";
}

// The bottom of every decibel range; anything at or below it is silence.
constexpr double kSilenceDb = -144.0;

std::string format_decibel(double x, bool plus) {
  // Tested before rounding, so a value just above the floor still shows its number.
  if (x <= kSilenceDb) return "-inf dB";
  return with_sign(format_decimal(x, 1), plus) + " dB";
}

// A range that reaches below zero shows its positive side signed.
std::string format_offset(double x, double min, int places, std::string_view unit) {
  std::string text = with_sign(format_decimal(x, places), min < 0.0);
  text.push_back(' ');
  text.append(unit);
  return text;
}

std::string format_count(double x, std::string_view unit) {
  // format_value swaps NaN for the row's default, but that default may be NaN as well; it then
  // counts as 0.
  const double whole = std::isnan(x) ? 0.0 : common::round_half_away(x);
  const std::string number = with_sign(format_decimal(whole, 0), false);
  if (unit.empty()) return number;
  if (unit.front() == '^') {
    std::string text(unit.substr(1));
    text.push_back(' ');
    return text + number;
  }
  std::string_view word = unit;
  // The singular only drops a final "s", so a unit must form its plural that way. The length check
  // keeps a unit that is just "s" from vanishing.
  if (word.size() > 1 && word.back() == 's' && std::fabs(whole) == 1.0) word.remove_suffix(1);
  std::string text = number;
  text.push_back(' ');
  text.append(word);
  return text;
}

std::string format_note(double x) {
  static constexpr std::array<std::string_view, 12> kNames = {"C",  "C#", "D",  "D#", "E",  "F",
                                                              "F#", "G",  "G#", "A",  "A#", "B"};
  const double whole = std::isnan(x) ? 0.0 : common::round_half_away(x);
  // Clamped as a double before the cast, since converting an out-of-range double to int is
  // undefined.
  const int note = whole <= 0.0 ? 0 : whole >= 127.0 ? 127 : static_cast<int>(whole);
  std::string text(kNames[static_cast<std::size_t>(note % 12)]);
  // Octaves are numbered from -2: note 69 is index 9, "A", in octave 69 / 12 - 2 = 3.
  text += std::to_string(note / 12 - 2);
  return text;
}

std::string format_choice(const ParamRow& row, double value) {
  if (row.choices.empty()) return {};
  const double position = common::round_half_away(value);
  const std::size_t last = row.choices.size() - 1;
  std::size_t index = 0;
  // Compared as a double, so that a huge or infinite position picks the last label without being
  // converted to an index.
  if (position >= static_cast<double>(last)) {
    index = last;
  } else if (position > 0.0) {
    index = static_cast<std::size_t>(position);
  }
  return std::string(row.choices[index]);
}

std::string format_continuous(const ParamRow& row, double x) {
  const int digits = row.digits;
  switch (row.display) {
    case ValueDisplay::Frequency:
      return format_frequency(x);
    case ValueDisplay::FrequencyFixed:
      return with_sign(format_decimal(x, digits), false) + " Hz";
    case ValueDisplay::FrequencySigned:
      return format_frequency_signed(x, digits);
    case ValueDisplay::FrequencyOrOff:
      return x <= 0.0 ? std::string("Off") : format_frequency(x);
    case ValueDisplay::Time:
      return format_time(x, digits);
    case ValueDisplay::Decibel:
      return format_decibel(x, false);
    case ValueDisplay::DecibelSigned:
      return format_decibel(x, true);
    case ValueDisplay::DecibelPerOctave:
      // A slope shows at least one decimal, even when the row asks for none.
      return with_sign(format_decimal(x, digits < 1 ? 1 : digits), true) + " dB/oct";
    case ValueDisplay::Percent:
      // Percent values are stored as fractions, so 0.5 reads "50%".
      return with_sign(format_decimal(x * 100.0, digits), false) + "%";
    case ValueDisplay::PercentSigned:
      return with_sign(format_decimal(x * 100.0, digits), true) + "%";
    case ValueDisplay::Cents:
      return format_offset(x, row.min, digits, "ct");
    case ValueDisplay::Semitones:
      return format_offset(x, row.min, digits, "st");
    case ValueDisplay::Octaves:
      return format_offset(x, row.min, digits, "oct");
    case ValueDisplay::Multiplier:
      return "x" + format_decimal(x, digits).text;
    case ValueDisplay::Degrees:
      return with_sign(format_decimal(x, digits), false) + "\u00B0";
    case ValueDisplay::Count:
      return format_count(x, row.unit);
    case ValueDisplay::Note:
      return format_note(x);
    case ValueDisplay::Choice:
    case ValueDisplay::Toggle:
    case ValueDisplay::Number:
      break;
  }
  // A plain number, also for continuous rows that carry a choice or toggle
  // display code.
  std::string text = with_sign(format_decimal(x, digits), false);
  if (!row.unit.empty()) {
    text.push_back(' ');
    text.append(row.unit);
  }
  return text;
}

}  // namespace

std::string format_value(const ParamRow& row, double value) {
  // This precedes the switch so that toggles and choices get the default too.
  if (std::isnan(value)) value = row.default_value;
  switch (row.kind) {
    case RowKind::Toggle:
      return value >= 0.5 ? "On" : "Off";
    case RowKind::Choice:
      return format_choice(row, value);
    case RowKind::Continuous:
      break;
  }
  // Only continuous rows need this; toggles and choices already resolve infinities by comparison.
  if (std::isinf(value)) value = value > 0.0 ? row.max : row.min;
  return format_continuous(row, value);
}

}  // namespace pellam
