#pragma once
// The texts a parameter row shows for its values and the typed texts it
// reads back, chosen by the row's unit or by what the row is. Every function
// here is pure and may run on the audio thread (the answers allocate).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace norb44 {

using ToText = std::function<std::string(double)>;
using FromText = std::function<std::optional<double>(std::string_view)>;

// A row's pair of text functions. A from_text answer is a plain value that
// the caller still clamps to the row.
struct TextFunctions {
  ToText to_text;
  FromText from_text;
};

// v with `digits` places, then without trailing zeros after the point (and
// without the point when nothing follows it): 440 "440", 2.45 "2.45".
// NaN and infinities are written "NaN", "inf" and "-inf".
std::string fixed_text(double v, int digits);
// "+" before fixed_text for values above 0; negatives carry their "-".
std::string signed_text(double v, int digits);
// A whole number below a thousand million in magnitude as an integer,
// anything else with three places kept: 60 "60", 0.4 "0.400".
std::string plain_text(double v);

// Trimmed, every trailing repetition of `suffix` cut, trimmed again, every
// "+" removed, then read as a decimal number (sign, point and exponent
// optional; inf, infinity and nan in any case). None when it does not read.
std::optional<double> parse_value_text(std::string_view text, std::string_view suffix);
// parse_value_text without a suffix.
std::optional<double> read_number(std::string_view text);
// Trimmed and lower-cased, the first suffix of the list that ends the text
// cut; a cut suffix that begins with "k", or else a bare trailing "k", means
// thousands. The rest is read as read_number reads it.
std::optional<double> read_suffixed(std::string_view text,
                                    std::initializer_list<std::string_view> suffixes = {});

// Nearest integer, halves away from zero; NaN gives 0 and values past the
// range of the result saturate.
std::int64_t round_saturating(double v);
// Sequencer pitch positions: 0 and below a rest, 1 to 37 a transposition
// of -12 to +24 semitones, 13 none.
inline constexpr std::int32_t kStepPitchHighest = 37;
inline constexpr std::int32_t kStepPitchUnison = 13;
// The pitch position a sequencer pitch value stands for: rounded as a
// 32-bit integer the same way, and at most kStepPitchHighest.
std::int32_t step_pitch(double v);

// By a row's unit, compared exactly; a unit without texts of its own, the
// empty unit among them, gets the plain number functions.
TextFunctions unit_text_functions(std::string_view unit);
// plain_text and read_number: stepped rows and units without texts.
TextFunctions plain_text_functions();

// The plug-in's own rows.
TextFunctions service_toggle_text_functions();
TextFunctions service_trim_text_functions();
TextFunctions service_age_text_functions();

// The step sequencer's rows.
TextFunctions step_pitch_text_functions();
TextFunctions step_flag_text_functions();
TextFunctions sequencer_run_text_functions();

}  // namespace norb44
