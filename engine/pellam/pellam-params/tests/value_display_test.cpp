/*
 * Checks the text that format_value produces for each kind of row, comparing whole strings so that
 * sign, decimals and unit are all pinned down. Most tests build small rows with the continuous
 * helper and pass a table of row, value and expected text to expect_cases, while toggle and choice
 * rows are built by hand. The values sit close to the points where the text changes form: rounding
 * ties, unit switches, range ends, and zeros reached from below.
 */
#include "engine/pellam/pellam-params/value_display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace pellam {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The range is more than decoration: infinities are shown as min or max, and the offset displays
// add a plus sign only when min is below zero. A test that omits the range gets 0 to 1.
ParamRow continuous(ValueDisplay display, std::uint8_t digits = 0, double min = 0.0, double max = 1.0,
                    std::string_view unit = {}) {
  ParamRow row = make_param_row("x", "x", RowKind::Continuous, display);
  row.digits = digits;
  row.min = min;
  row.max = max;
  row.unit = unit;
  return row;
}

struct Case {
  ParamRow row;
  double value;
  std::string_view want;
};

// A mismatch does not stop the loop, so one run reports all failing cases. The label and value in
// the message tell them apart, since they share one source line.
void expect_cases(std::string_view what, const std::initializer_list<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(format_value(c.row, c.value), c.want) << what << " value " << c.value;
  }
}

TEST(ValueDisplay, Toggle) {
  ParamRow row = make_param_row("t", "t", RowKind::Toggle, ValueDisplay::Toggle);
  row.default_value = 1.0;
  // The switch point is 0.5 itself, which counts as on. NaN takes the row's default, so the same
  // input reads "On" here and "Off" once the default becomes 0.
  EXPECT_EQ(format_value(row, 0.49), "Off");
  EXPECT_EQ(format_value(row, 0.5), "On");
  EXPECT_EQ(format_value(row, kNaN), "On");
  row.default_value = 0.0;
  EXPECT_EQ(format_value(row, kNaN), "Off");
}

TEST(ValueDisplay, ChoiceRoundsAndClampsToTheLabels) {
  static constexpr std::array<std::string_view, 5> kModes = {"Stack", "Split", "Velocity", "Crossfade", "Cycle"};
  ParamRow row = make_param_row("c", "c", RowKind::Choice, ValueDisplay::Choice);
  row.choices.assign(kModes.begin(), kModes.end());
  row.max = 4.0;
  row.positions = 5;
  row.default_value = 1.0;
  // Halves round away from zero: 2.5 becomes 3, "Crossfade", while 2.49 becomes 2, "Velocity".
  // -0.5 becomes -1 and is held at the first label. Infinities land on the end labels by the same
  // clamping, and NaN takes the default, position 1.
  expect_cases("choice", {{row, 2.5, "Crossfade"},
                          {row, 2.49, "Velocity"},
                          {row, -1.0, "Stack"},
                          {row, -0.5, "Stack"},
                          {row, 99.0, "Cycle"},
                          {row, kInf, "Cycle"},
                          {row, -kInf, "Stack"},
                          {row, kNaN, "Split"}});

  // Positions the labels do not reach show the last label.
  ParamRow slots = row;
  slots.positions = 32;
  slots.max = 31.0;
  // Five labels give a last index of 4, so position 30 shows label 4. The row's max and positions
  // play no part in the lookup.
  EXPECT_EQ(format_value(slots, 30.0), "Cycle");

  ParamRow bare = make_param_row("c", "c", RowKind::Choice, ValueDisplay::Choice);
  // With no labels there is no nearest one, so the text is empty.
  EXPECT_EQ(format_value(bare, 0.0), "");
}

TEST(ValueDisplay, Frequencies) {
  const ParamRow hz = continuous(ValueDisplay::Frequency, 0, 20.0, 20000.0);
  // Unit and decimals follow the rounded text. 999.6 rounds to "1000", four digits, so it is shown
  // as 0.9996 kHz, which rounds to "1.00". 99950 Hz gives 99.95, which becomes "100.0" at one
  // decimal, three whole digits, and so drops to "100". Infinity takes the row's max, 20000.
  expect_cases("frequency", {{hz, 999.4, "999 Hz"},
                             {hz, 999.6, "1.00 kHz"},
                             {hz, 12345.0, "12.3 kHz"},
                             {hz, 99950.0, "100 kHz"},
                             {hz, 150000.0, "150 kHz"},
                             {hz, 440.5, "441 Hz"},
                             {hz, -440.0, "-440 Hz"},
                             {hz, -0.3, "0 Hz"},
                             {hz, kInf, "20.0 kHz"}});

  const ParamRow or_off = continuous(ValueDisplay::FrequencyOrOff, 0, 0.0, 2000.0);
  // Zero and anything below it read "Off", so this display has no negative frequencies.
  expect_cases("frequency or off", {{or_off, 0.0, "Off"}, {or_off, -5.0, "Off"}, {or_off, 40.0, "40 Hz"}});

  const ParamRow fixed = continuous(ValueDisplay::FrequencyFixed, 1, 415.0, 466.0);
  expect_cases("fixed frequency", {{fixed, 440.0, "440.0 Hz"}, {fixed, 0.125, "0.1 Hz"}});

  const ParamRow shift = continuous(ValueDisplay::FrequencySigned, 1, -5000.0, 5000.0);
  // With one decimal, 999.96 rounds to "1000.0" and moves to kHz, whereas -0.04 rounds to "0.0"
  // and loses its sign.
  expect_cases("signed frequency", {{shift, 250.0, "+250.0 Hz"},
                                    {shift, -250.0, "-250.0 Hz"},
                                    {shift, 0.0, "0.0 Hz"},
                                    {shift, -0.04, "0.0 Hz"},
                                    {shift, 999.96, "+1.00 kHz"},
                                    {shift, 1500.0, "+1.50 kHz"},
                                    {shift, -2500.0, "-2.50 kHz"}});
}

TEST(ValueDisplay, Times) {
  const ParamRow one = continuous(ValueDisplay::Time, 1, 0.0, 20.0);
  const ParamRow none = continuous(ValueDisplay::Time, 0, -1.0, 200.0);
  // Values are in seconds. 0.9996 is 999.6 ms, which rounds to "1000" and is shown as seconds
  // instead, while 0.9994 stays at "999 ms". The digits setting affects only the millisecond form;
  // seconds choose their own decimals, as in "4.00", "20.0" and "150".
  expect_cases("time", {{one, 0.6, "600.0 ms"},
                        {one, 4.0, "4.00 s"},
                        {one, 20.0, "20.0 s"},
                        {one, 0.0, "0.0 ms"},
                        {one, 0.0004, "0.4 ms"},
                        {none, 0.9996, "1.00 s"},
                        {none, 0.9994, "999 ms"},
                        {none, 150.0, "150 s"},
                        {none, -0.25, "-250 ms"},
                        {none, -2.0, "-2.00 s"},
                        {none, -0.0004, "0 ms"}});
}

TEST(ValueDisplay, Decibels) {
  const ParamRow db = continuous(ValueDisplay::Decibel, 0, -144.0, 6.0);
  const ParamRow signed_db = continuous(ValueDisplay::DecibelSigned, 0, -24.0, 24.0);
  const ParamRow tilt = continuous(ValueDisplay::DecibelPerOctave, 0, -12.0, 12.0);
  // Silence is decided on the value before rounding: -144 reads "-inf dB", but -143.99 lies above
  // the floor and rounds to "-144.0 dB". All three rows ask for 0 digits and still show one
  // decimal.
  expect_cases("decibel", {{db, -144.0, "-inf dB"},
                           {db, -200.0, "-inf dB"},
                           {db, -kInf, "-inf dB"},
                           {db, -143.99, "-144.0 dB"},
                           {db, 6.0, "6.0 dB"},
                           {db, -0.04, "0.0 dB"},
                           {signed_db, 6.0, "+6.0 dB"},
                           {signed_db, 0.0, "0.0 dB"},
                           {signed_db, -3.25, "-3.3 dB"},
                           {tilt, 3.0, "+3.0 dB/oct"},
                           {tilt, -1.5, "-1.5 dB/oct"}});
}

TEST(ValueDisplay, Percentages) {
  const ParamRow pct = continuous(ValueDisplay::Percent, 0);
  const ParamRow signed_pct = continuous(ValueDisplay::PercentSigned, 0, -1.0, 1.0);
  const ParamRow fine = continuous(ValueDisplay::Percent, 1);
  // Stored fractions are scaled by 100 before rounding, so 0.995 becomes 99.5 and then "100%". A
  // signed 0.001 becomes 0.1, shows as zero and gets no plus sign.
  expect_cases("percent", {{pct, 0.5, "50%"},
                           {pct, 0.995, "100%"},
                           {pct, kInf, "100%"},
                           {fine, 0.12345, "12.3%"},
                           {signed_pct, -0.3, "-30%"},
                           {signed_pct, 0.3, "+30%"},
                           {signed_pct, 0.001, "0%"},
                           {signed_pct, -0.001, "0%"}});
}

TEST(ValueDisplay, OffsetsSignThePositiveSideOfRangesBelowZero) {
  const ParamRow semi = continuous(ValueDisplay::Semitones, 0, -12.0, 12.0);
  const ParamRow bend = continuous(ValueDisplay::Semitones, 0, 0.0, 48.0);
  const ParamRow cents = continuous(ValueDisplay::Cents, 1, -100.0, 100.0);
  const ParamRow oct = continuous(ValueDisplay::Octaves, 0, -3.0, 3.0);
  // The same 7 reads "+7 st" on a row starting at -12 and "7 st" on one starting at 0.
  expect_cases("offset", {{semi, 7.0, "+7 st"},
                          {semi, -7.0, "-7 st"},
                          {semi, 0.0, "0 st"},
                          {semi, -0.4, "0 st"},
                          {bend, 7.0, "7 st"},
                          {cents, 3.25, "+3.3 ct"},
                          {cents, -3.25, "-3.3 ct"},
                          {oct, 1.0, "+1 oct"}});
}

TEST(ValueDisplay, MultipliersDegreesAndNumbers) {
  const ParamRow ratio = continuous(ValueDisplay::Multiplier, 2, 0.125, 4.0);
  const ParamRow phase = continuous(ValueDisplay::Degrees, 0, 0.0, 360.0);
  const ParamRow q = continuous(ValueDisplay::Number, 2, 0.1, 18.0);
  const ParamRow speed = continuous(ValueDisplay::Number, 1, -10.0, 10.0, "ips");
  // The multiplier puts its mark in front, and a plain number puts its unit after a space. 0.125
  // is an exact binary tie, so it rounds away from zero to "0.13".
  expect_cases("plain", {{ratio, 1.5, "x1.50"},
                         {ratio, 0.125, "x0.13"},
                         {phase, 90.0, "90\u00B0"},
                         {phase, -0.2, "0\u00B0"},
                         {phase, -45.0, "-45\u00B0"},
                         {q, 0.7, "0.70"},
                         {q, -0.004, "0.00"},
                         {q, -1.25, "-1.25"},
                         {speed, 7.5, "7.5 ips"},
                         {speed, -0.5, "-0.5 ips"}});
}

TEST(ValueDisplay, Counts) {
  const ParamRow voices = continuous(ValueDisplay::Count, 0, 1.0, 16.0, "voices");
  const ParamRow frame = continuous(ValueDisplay::Count, 0, 0.0, 255.0, "^frame");
  const ParamRow bare = continuous(ValueDisplay::Count, 0, -8.0, 8.0);
  const ParamRow short_unit = continuous(ValueDisplay::Count, 0, 0.0, 8.0, "s");
  // Singular or plural depends on the rounded count: 0.5 becomes 1 and reads "1 voice", 2.5
  // becomes 3 and keeps the plural. A leading caret moves the word in front of the number, and the
  // one-letter unit "s" is not stripped.
  expect_cases("count", {{voices, 1.0, "1 voice"},
                         {voices, 3.0, "3 voices"},
                         {voices, 0.5, "1 voice"},
                         {voices, 2.5, "3 voices"},
                         {voices, -1.0, "-1 voice"},
                         {frame, 12.0, "frame 12"},
                         {bare, -2.0, "-2"},
                         {bare, -0.4, "0"},
                         {short_unit, 1.0, "1 s"}});
}

TEST(ValueDisplay, Notes) {
  const ParamRow note = continuous(ValueDisplay::Note, 0, 0.0, 127.0);
  // Note 60 is C3, because 60 / 12 - 2 is 3. 59.5 rounds up to 60 first, and values outside 0 to
  // 127 stop at the end notes.
  expect_cases("note", {{note, 60.0, "C3"},
                        {note, 61.0, "C#3"},
                        {note, 69.0, "A3"},
                        {note, 59.5, "C3"},
                        {note, 0.0, "C-2"},
                        {note, -5.0, "C-2"},
                        {note, 127.0, "G8"},
                        {note, 200.0, "G8"}});
}

// Printing to a fixed number of places rounds ties to even; the display
// rounds halves away from zero, judged on the value actually stored.
TEST(ValueDisplay, RoundsHalvesAwayFromZeroOnTheStoredValue) {
  const ParamRow two = continuous(ValueDisplay::Number, 2);
  const ParamRow three = continuous(ValueDisplay::Number, 3);
  const ParamRow whole = continuous(ValueDisplay::Number, 0);
  // 0.125 and 0.375 are exact in binary and so are true ties. 0.99951171875 carries through all
  // its digits to "1.000", and 1e20 must print in full, without an exponent.
  expect_cases("rounding", {{two, 0.125, "0.13"},
                            {two, -0.125, "-0.13"},
                            {two, 0.375, "0.38"},
                            {two, 2.675, "2.67"},  // stored just below 2.675
                            {two, 1.005, "1.00"},  // stored just below 1.005
                            {three, 0.99951171875, "1.000"},
                            {whole, 0.5, "1"},
                            {whole, 2.5, "3"},
                            {whole, 999.5, "1000"},
                            {whole, 1e20, "100000000000000000000"}});
}

TEST(ValueDisplay, ContinuousMissingAndInfiniteValues) {
  ParamRow row = continuous(ValueDisplay::Decibel, 0, -144.0, 6.0);
  row.default_value = -6.0;
  // The substitute is formatted like an ordinary value, so minus infinity becomes min, -144, and
  // then reads as silence.
  EXPECT_EQ(format_value(row, kNaN), "-6.0 dB");
  EXPECT_EQ(format_value(row, kInf), "6.0 dB");
  EXPECT_EQ(format_value(row, -kInf), "-inf dB");
}

}  // namespace
}  // namespace pellam
