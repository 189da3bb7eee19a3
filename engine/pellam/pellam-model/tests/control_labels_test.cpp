#include "engine/pellam/pellam-model/control_labels.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace pellam::control_labels_tests {

TEST(ControlLabels, OwnersAndSources) {
  const std::pair<std::string, std::string> cases[] = {
      {"lfo.2", "LFO 2"},
      {"env.3", "Mod 3"},
      {"a.aenv", "Amp A"},
      {"b.aenv", "Amp B"},
      {"mod.3", "Route 3"},
      {"mod.64", "Route 64"},
      {"cmb.4", "Combiner 4"},
      {"a.s1.sh2", "Layer A S1 Shape 2"},
      {"b.s3.sh1", "Layer B S3 Shape 1"},
      {"b.smp3", "Layer B Sample 3 mask"},
      {"a.amp.vel", "Layer A velocity curve"},
      {"a.f1", "Layer A Filter 1 curve"},
      {"b.f2", "Layer B Filter 2 curve"},
      {"a.hm1", "Layer A Harmonic 1 spectrum"},
      {"xy.x", "XY X"},
      {"xy.y", "XY Y"},
      {"mac.m3", "Macro 3"},
      // The source label of these two is "Mod lane A"/"Mod lane B".
      {"a.pat", "Layer A Pattern"},
      {"b.pat", "Layer B Pattern"},
      // Outside the numbers, or sources that are no owners: the key itself.
      {"lfo.9", "lfo.9"},
      {"mod.65", "mod.65"},
      {"perf.velocity", "perf.velocity"},
      {"rnd.1", "rnd.1"},
      {"a.s1", "a.s1"},
      {"mac.m9", "mac.m9"},
      {"", ""},
  };
  for (const auto& [key, label] : cases) EXPECT_EQ(control_label(key), label) << key;
}

TEST(ControlLabels, ParameterPointAndStageKeys) {
  struct Case {
    std::string key;
    std::string plain;    // one layer plays
    std::string layered;  // both layers play
  };
  const Case cases[] = {
      {"a.pat.rate", "Pattern rate", "Layer A Pattern rate"},
      {"b.pat.rate", "Layer B Pattern rate", "Layer B Pattern rate"},
      {"a.f1.cut", "Filter 1 cutoff", "Layer A Filter 1 cutoff"},
      {"b.lay.vol", "Layer B Layer level", "Layer B Layer level"},
      {"lfo.1.rate", "LFO 1 rate", "LFO 1 rate"},
      {"xy.x", "XY pad X", "XY pad X"},
      {"out.vol", "Output volume", "Output volume"},
      {"mod.3.amount", "Route 3 depth", "Route 3 depth"},
      {"lfo.1.pt3x", "LFO 1 point 3 position", "LFO 1 point 3 position"},
      {"lfo.8.pt64y", "LFO 8 point 64 level", "LFO 8 point 64 level"},
      {"env.2.st4l", "Mod 2 stage 4 level", "Mod 2 stage 4 level"},
      {"a.aenv.st3t", "Amp A stage 3 time", "Amp A stage 3 time"},
      {"b.aenv.st32l", "Amp B stage 32 level", "Amp B stage 32 level"},
      {"lfo.1.pt65x", "lfo.1.pt65x", "lfo.1.pt65x"},
      {"a.f1.nothing", "a.f1.nothing", "a.f1.nothing"},
      {"a.f1", "a.f1", "a.f1"},  // an owner of drawn data is no parameter
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(control_label_with_value(c.key, false), c.plain) << c.key;
    EXPECT_EQ(control_label_with_value(c.key, true), c.layered) << c.key;
  }
}

TEST(ControlLabels, Prefixes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a", "Layer A"},
      {"b", "Layer B"},
      {"a.f1", "Layer A Filter 1"},
      {"b.pat", "Layer B Pattern"},
      {"a.s2", "Layer A Source 2"},
      {"a.f1.cut", "Layer A Filter 1"},
      {"lfo.1", "LFO 1"},
      {"out", "Output"},
      {"xy", "XY pad"},
      // Several groups under a prefix outside the layers: the prefix itself.
      {"lfo", "lfo"},
      {"eq1", "eq1"},
      {"sat1.band", "sat1.band"},
      // A capital is no layer word and names no rows.
      {"A", "A"},
      {"B.f1", "B.f1"},
      // Only whole words: "a.f" holds no rows, "a.f1.cu" none either.
      {"a.f", "a.f"},
      {"a.f1.cu", "a.f1.cu"},
      {"nowhere", "nowhere"},
  };
  for (const auto& [prefix, label] : cases) EXPECT_EQ(prefix_label(prefix), label) << prefix;
}

TEST(ControlLabels, AmountsInTheControlsUnit) {
  struct Case {
    std::string key;
    double amount;
    std::string want;
  };
  const Case cases[] = {
      // Switches, choices and keys that name no parameter: a whole percent.
      {"a.f1.on", 0.25, "+25%"},
      {"a.f1.type", 0.25, "+25%"},
      {"not.a.param", -0.5, "-50%"},
      // The logarithmic laws count octaves over the range, before any unit.
      {"a.f1.cut", 0.5, "+4.98 oct"},        // 20 Hz .. 20 kHz
      {"lfo.1.rate", -0.5, "-6.64 oct"},     // Hz unit, 0.01 .. 100
      {"env.1.a", 0.1, "+1.43 oct"},         // off-law time, 0.001 .. 20 s
      {"a.smp1.gsize", 0.25, "+1.91 oct"},   // time unit, 0.005 .. 1 s
      {"a.s1.fine", 0.25, "+50 ct"},         // -100 .. 100
      {"a.s1.fine", -0.3, "-60 ct"},
      {"vox.bend", 0.5, "+12.0 st"},         // 0 .. 24
      {"a.s1.oct", 0.1, "+0.80 oct"},        // -4 .. 4
      // The decibel law spans from -60 dB to its top: 66 dB for out.vol.
      {"out.vol", 0.5, "+33.0 dB"},
      {"shift1.freq", 0.001, "+4.00 Hz"},    // -2000 .. 2000
      {"lim1.hold", 0.5, "+25 ms"},          // 0 .. 0.05 s
      {"a.drv.amt", 0.25, "+6.0 dB"},        // 0 .. 24, linear law
      {"eq1.out.gain", -0.25, "-9.0 dB"},    // -18 .. 18
      {"a.s1.lvl", 0.333, "+33%"},           // fraction 0 .. 1
      {"a.lay.pan", 0.25, "+50%"},           // signed fraction -1 .. 1
      // Other units: the amount itself in percent, not the span.
      {"lfo.1.phase", 0.25, "+25%"},         // 0 .. 360 degrees
      {"rnd.1.steps", 0.5, "+50%"},          // a count
      {"a.f1.cut", 0.0, "0.00 oct"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_control_value(c.key, c.amount), c.want) << c.key << " " << c.amount;
}

TEST(ControlLabels, SignedAmounts) {
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    int decimals;
    std::string suffix;
    std::string want;
  };
  const Case cases[] = {
      {0.125, 2, " Hz", "+0.13 Hz"},   // a true half rounds away from zero
      {2.675, 2, " Hz", "+2.67 Hz"},   // stored just below 2.675
      {9.996, 2, " st", "+10.00 st"},  // every kept digit carries
      {-0.004, 2, " Hz", "0.00 Hz"},   // a shown zero has no sign
      {kNan, 1, " dB", "0.0 dB"},
      {kInf, 1, " dB", "0.0 dB"},
      {-kInf, 2, " oct", "0.00 oct"},
      {-0.0, 0, "", "0"},
      {0.0, 0, "%", "0%"},
      {-2.675, 2, " Hz", "-2.67 Hz"},
      {-0.125, 2, "", "-0.13"},
      {-0.005, 2, " Hz", "-0.01 Hz"},  // stored just above the half
      {0.5, 0, "%", "+1%"},
      {2.5, 0, "%", "+3%"},            // not to even
      {-1.5, 0, " ct", "-2 ct"},
      {999.96, 1, " dB", "+1000.0 dB"},
      {0.49999999999999994, 0, "", "0"},
      {12.0, 1, " st", "+12.0 st"},
      {1e20, 0, "", "+100000000000000000000"},
      {1e-300, 2, " Hz", "0.00 Hz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_signed_amount(c.value, c.decimals, c.suffix), c.want) << c.value << " " << c.decimals;
  }
}

}  // namespace pellam::control_labels_tests
