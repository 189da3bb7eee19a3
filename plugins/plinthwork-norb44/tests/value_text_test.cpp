#include "plugins/plinthwork-norb44/value_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace norb44 {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(DecimalForms, FixedSignedAndPlain) {
  EXPECT_EQ(fixed_text(440.0, 1), "440");
  EXPECT_EQ(fixed_text(2.45, 2), "2.45");
  EXPECT_EQ(fixed_text(20.0, 2), "20");
  EXPECT_EQ(fixed_text(0.0996, 2), "0.1");
  EXPECT_EQ(fixed_text(1e20, 1), "100000000000000000000");
  EXPECT_EQ(fixed_text(kNaN, 1), "NaN");
  EXPECT_EQ(fixed_text(-kInf, 1), "-inf");

  EXPECT_EQ(signed_text(6.0, 1), "+6");
  EXPECT_EQ(signed_text(-3.5, 1), "-3.5");
  EXPECT_EQ(signed_text(0.0, 1), "0");

  EXPECT_EQ(plain_text(0.4), "0.400");
  EXPECT_EQ(plain_text(60.0), "60");
  EXPECT_EQ(plain_text(-7.0), "-7");
  EXPECT_EQ(plain_text(999999999.0), "999999999");
  EXPECT_EQ(plain_text(2e9), "2000000000.000");
  EXPECT_EQ(plain_text(kNaN), "NaN");
  EXPECT_EQ(plain_text(kInf), "inf");
}

TEST(DecimalForms, NumbersReadLikeDecimalFloats) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1e3", 1000.0},
      {" 2.5 ", 2.5},
      {"+4", 4.0},
      {"1+2", 12.0},
      {"-0.25", -0.25},
      {"1.", 1.0},
      {".5", 0.5},
      {"1E-2", 0.01},
      {"-Infinity", -kInf},
      {"INF", kInf},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0.0},
      {"0.0001e310", 1e306},
      {"", std::nullopt},
      {".", std::nullopt},
      {"1e", std::nullopt},
      {"e5", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {"nan(1)", std::nullopt},
      {"--1", std::nullopt},
      {"1 2", std::nullopt},
      {"five", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_number(c.text), c.value) << c.text;
  }
  const std::optional<double> nan = read_number("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(DecimalForms, ParseValueTextCutsEveryTrailingSuffix) {
  EXPECT_EQ(parse_value_text("+12.5 dB", "dB"), 12.5);
  EXPECT_EQ(parse_value_text("+12.5 dB", "Hz"), std::nullopt);
  EXPECT_EQ(parse_value_text("3stst", "st"), 3.0);
  EXPECT_EQ(parse_value_text("\u00A04 st\u3000", "st"), 4.0);
}

struct UnitCase {
  const char* unit;
  double value;
  const char* text;
};

TEST(UnitTexts, ShowValuesByUnit) {
  const UnitCase cases[] = {
      {"Hz", 999.96, "1000 Hz"},
      {"Hz", 1000.0, "1 kHz"},
      {"Hz", 2400.0, "2.4 kHz"},
      {"Hz", 20000.0, "20 kHz"},
      {"Hz", 440.0, "440 Hz"},
      {"Hz", -1500.0, "-1.5 kHz"},
      {"Hz", kNaN, "NaN Hz"},
      {"s", 0.01, "10 ms"},
      {"s", 1.5, "1.5 s"},
      {"s", 0.0, "0 ms"},
      {"s", 10.0, "10 s"},
      {"ms", 250.0, "250 ms"},
      {"ms", 1500.0, "1.5 s"},
      {"dB", 6.0, "+6 dB"},
      {"dB", -3.5, "-3.5 dB"},
      {"dB", 0.0, "0 dB"},
      {"BPM", 120.0, "120 BPM"},
      {"quarter notes per minute", 90.5, "90.5 BPM"},
      {"cents", 5.0, "+5 ct"},
      {"cents", -12.3, "-12.3 ct"},
      {"semitones", 7.0, "+7 st"},
      {"semitones", 1.234, "+1.23 st"},
      {"0 to 1", 0.5, "50%"},
      {"0 to 1", 0.123, "12.3%"},
      // Units match exactly: these all take the plain form.
      {"", 0.4, "0.400"},
      {"ct", 5.0, "5"},
      {"st", 2.0, "2"},
      {"hz", 2400.0, "2400"},
      {"positions", 3.0, "3"},
      {"note", 60.0, "60"},
  };
  for (const UnitCase& c : cases) {
    EXPECT_EQ(unit_text_functions(c.unit).to_text(c.value), c.text) << c.unit << " " << c.value;
  }
}

TEST(UnitTexts, ReadTypedTextsByUnit) {
  const struct {
    const char* unit;
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"Hz", "2.4k", 2400.0},
      {"Hz", "2.4 kHz", 2400.0},
      {"Hz", "2400 Hz", 2400.0},
      {"Hz", "  440HZ ", 440.0},
      {"Hz", "1k hz", 1000.0},
      {"Hz", "kHz", std::nullopt},
      {"Hz", "loud", std::nullopt},
      {"s", "250ms", 0.25},
      {"s", "2 s", 2.0},
      {"s", "1.5", 1.5},
      {"s", "0.5 S", 0.5},
      {"s", "ms", std::nullopt},
      {"ms", "250 ms", 250.0},
      {"ms", "1.5 s", 1500.0},
      {"ms", "40", 40.0},
      {"dB", "+3 dB", 3.0},
      {"dB", "3db", 3.0},
      {"dB", "-6", -6.0},
      {"dB", "3 dBx", std::nullopt},
      {"BPM", "120 bpm", 120.0},
      {"cents", "5 cents", 5.0},
      {"cents", "-3 ct", -3.0},
      {"cents", "1 cent", 1.0},
      {"semitones", "+2 st", 2.0},
      {"semitones", "3 Semitones", 3.0},
      {"0 to 1", "50%", 0.5},
      {"0 to 1", " +25 % ", 0.25},
      {"0 to 1", "0.3", 0.3},
      {"", "12", 12.0},
      {"ct", "5 ct", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unit_text_functions(c.unit).from_text(c.text), c.value)
        << c.unit << " '" << c.text << "'";
  }
}

struct SpecialCase {
  TextFunctions (*functions)();
  const char* name;
};
const SpecialCase toggle{&service_toggle_text_functions, "toggle"};
const SpecialCase trim{&service_trim_text_functions, "trim"};
const SpecialCase age{&service_age_text_functions, "age"};
const SpecialCase pitch{&step_pitch_text_functions, "pitch"};
const SpecialCase flag{&step_flag_text_functions, "flag"};
const SpecialCase run{&sequencer_run_text_functions, "run"};

TEST(SpecialTexts, ServiceAndSequencerRowsShowTheirValues) {
  const struct {
    const SpecialCase* kind;
    double value;
    const char* text;
  } cases[] = {
      {&toggle, 0.5, "On"},     {&toggle, 0.49, "Off"},  {&toggle, kNaN, "Off"},
      {&trim, 1.0, "100%"},     {&trim, 0.125, "13%"},   {&trim, kNaN, "0%"},
      {&age, 0.5, "25 yr"},     {&age, 1.0, "50 yr"},    {&pitch, 0.0, "rest"},
      {&pitch, 13.0, "0 st"},   {&pitch, 14.0, "+1 st"}, {&pitch, 1.0, "-12 st"},
      {&pitch, 40.0, "+24 st"}, {&pitch, kNaN, "rest"},  {&pitch, 1e12, "+24 st"},
      {&pitch, -1e12, "rest"},  {&flag, 0.5, "on"},      {&flag, 0.2, "off"},
      {&run, 0.0, "Stop"},      {&run, 1.0, "Sync"},     {&run, 2.0, "Run"},
      {&run, 1.4, "Sync"},      {&run, kNaN, "Stop"},    {&run, 7.0, "Run"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.kind->functions().to_text(c.value), c.text) << c.kind->name << " " << c.value;
  }
}

TEST(SpecialTexts, ServiceAndSequencerRowsReadTypedTexts) {
  const struct {
    const SpecialCase* kind;
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {&toggle, "ON", 1.0},
      {&toggle, "  yes ", 1.0},
      {&toggle, "1", 1.0},
      {&toggle, "Off", 0.0},
      {&toggle, "false", 0.0},
      {&toggle, "0.7", 0.7},
      {&toggle, "maybe", std::nullopt},
      {&trim, "50%", 0.5},
      {&trim, "-20 %", -0.2},
      {&trim, "0.8", 0.8},
      {&trim, "%", std::nullopt},
      {&age, "25 years", 0.5},
      {&age, "75 yr", 1.0},
      {&age, "-10yr", 0.0},
      {&age, "0.25", 0.25},
      {&age, "2", 1.0},
      {&age, "old", std::nullopt},
      {&pitch, "rest", 0.0},
      {&pitch, "-", 0.0},
      {&pitch, "OFF", 0.0},
      {&pitch, "+7", 20.0},
      {&pitch, "-30", 1.0},
      {&pitch, "5 st", 18.0},
      {&pitch, "2.6", 16.0},
      {&pitch, "99", 37.0},
      {&pitch, "high", std::nullopt},
      {&flag, "yes", 1.0},
      {&flag, "0", 0.0},
      {&flag, "TRUE", 1.0},
      {&flag, "0.7", std::nullopt},
      {&run, "host", 1.0},
      {&run, "free", 2.0},
      {&run, " Stop ", 0.0},
      {&run, "on", 2.0},
      {&run, "3", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.kind->functions().from_text(c.text), c.value)
        << c.kind->name << " '" << c.text << "'";
  }
}

TEST(SpecialTexts, StepPitchRoundsAndSaturates) {
  EXPECT_EQ(step_pitch(2.5), 3);
  EXPECT_EQ(step_pitch(-2.5), -3);
  EXPECT_EQ(step_pitch(kNaN), 0);
  EXPECT_EQ(step_pitch(kInf), kStepPitchHighest);
  EXPECT_EQ(step_pitch(-kInf), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(round_saturating(1e300), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(round_saturating(-1e300), std::numeric_limits<std::int64_t>::min());
}

}  // namespace
}  // namespace norb44
