/*
 * Pins down the key grammar with tables of accepted and near-miss keys: owners of drawn data,
 * points and stages on them, modulation sources with their labels, and route amounts. Parsers
 * answer nullopt for a key they refuse, whereas source_label hands the key back. Matching is exact
 * throughout: case, blanks, leading zeros and number ranges all count. The last source test walks
 * kModSourceKeys itself, so it also covers sources the tables leave out.
 */
#include "engine/pellam/pellam-model/control_keys.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-mod/mod_sources.h"

namespace pellam::control_keys_tests {

using Kind = DrawnKind;

TEST(ControlKeys, KindsKeepTheirNumbers) {
  // Stored and compared by number, so the order is part of the format.
  const Kind in_order[] = {Kind::Lfo,        Kind::Envelope, Kind::Route,    Kind::Shape,   Kind::SampleMask,
                           Kind::Velocity,   Kind::Filter,   Kind::Spectrum, Kind::Combiner};
  // Lfo must be 0 and Combiner 8. A kind inserted between them shifts those after it and fails
  // here, so a new one belongs at the end.
  for (std::size_t n = 0; n < std::size(in_order); ++n) EXPECT_EQ(static_cast<std::size_t>(in_order[n]), n);
}

// A key is under a prefix when it equals it or goes on with a dot right after it. "a.s10" starts
// with "a.s1", but its next character is "0", so it is not under it. "a." does count as under "a",
// with nothing after the dot.
TEST(ControlKeys, PrefixesHoldWholeWords) {
  struct Case {
    std::string key, prefix;
    bool under;
  };
  const Case cases[] = {
      {"a.s1", "a.s1", true},       {"a.s1.lvl", "a.s1", true}, {"a.s10", "a.s1", false},
      {"a.s1x.lvl", "a.s1", false}, {"a.s", "a.s1", false},     {"A.s1", "a.s1", false},
      {"tun", "tun", true},         {"tune", "tun", false},     {"tun.a4", "tun", true},
      {"a", "a", true},             {"a.", "a", true},          {"ab", "a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(key_under_prefix(c.key, c.prefix), c.under) << c.key << " " << c.prefix;
  for (const char* word : {"a", "b"}) EXPECT_TRUE(is_layer_word(word));
  for (const char* word : {"A", "B", "c", "", "a ", "ab"}) EXPECT_FALSE(is_layer_word(word)) << word;
}

// Each numbered owner is tried at its upper limit and one past it: lfo 8, env 4, mod 64, cmb 4,
// and within a layer smp 3, hm 3, f 2, s 3 with sh 2. Being a source is not enough to own drawn
// data: "a.pat" and "mac.m1" give nullopt here, though both count as sources further down.
TEST(ControlKeys, OwnersOfDrawnData) {
  struct Case {
    std::string key;
    std::optional<Kind> want;
  };
  const Case cases[] = {
      {"lfo.1", Kind::Lfo},
      {"lfo.8", Kind::Lfo},
      {"lfo.9", std::nullopt},
      {"lfo.0", std::nullopt},
      {"lfo.08", std::nullopt},
      {"lfo.+1", std::nullopt},
      {"lfo.", std::nullopt},
      {"lfo..1", std::nullopt},
      {"env.4", Kind::Envelope},
      {"env.5", std::nullopt},
      {"mod.1", Kind::Route},
      {"mod.64", Kind::Route},
      {"mod.65", std::nullopt},
      {"mod.4294967297", std::nullopt},  // past 32 bits, not wrapped to 1
      {"cmb.4", Kind::Combiner},
      {"cmb.5", std::nullopt},
      // A numbered owner's word has no other reading.
      {"lfo.aenv", std::nullopt},
      {"mod.f1", std::nullopt},
      {"a.aenv", Kind::Envelope},
      {"b.aenv", Kind::Envelope},
      {"c.aenv", std::nullopt},
      {"A.aenv", std::nullopt},
      {"a.aenv ", std::nullopt},
      {" a.aenv", std::nullopt},
      {"a.smp1", Kind::SampleMask},
      {"b.smp3", Kind::SampleMask},
      {"a.smp4", std::nullopt},
      {"a.smp", std::nullopt},
      {"a.hm3", Kind::Spectrum},
      {"a.hm4", std::nullopt},
      {"a.hm01", std::nullopt},
      {"a.f1", Kind::Filter},
      {"b.f2", Kind::Filter},
      {"a.f3", std::nullopt},
      {"a.f01", std::nullopt},
      {"a.f0", std::nullopt},
      {"a.s1.sh1", Kind::Shape},
      {"a.s3.sh2", Kind::Shape},
      {"a.s4.sh1", std::nullopt},
      {"a.s1.sh3", std::nullopt},
      {"a.s01.sh1", std::nullopt},
      {"a.s1", std::nullopt},
      {"c.s1.sh1", std::nullopt},
      {"a.amp.vel", Kind::Velocity},
      {"b.amp.vel", Kind::Velocity},
      {"c.amp.vel", std::nullopt},
      {"a.amp.vel.x", std::nullopt},
      {"a.amp", std::nullopt},
      {"a.pat", std::nullopt},
      {"mac.m1", std::nullopt},
      {"lfo.1.rate", std::nullopt},
      {"lfo", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
  };
  // The quotes in the message make a leading or trailing blank visible, as in " a.aenv".
  for (const Case& c : cases) EXPECT_EQ(parse_control_key(c.key), c.want) << '"' << c.key << '"';
}

// A key splits into its owner, a number, a flag that is true for pt and false for st, and a final
// letter: "lfo.2.pt5x" gives "lfo.2", 5, true, 'x'. Points run from 1 to 64 and take x or y;
// stages run from 1 to 32 and take t or l. The owner must itself be in range, so "lfo.9.pt1x"
// fails although its point is fine.
TEST(ControlKeys, PointAndStageKeys) {
  struct Case {
    std::string key;
    std::optional<PointKey> want;
  };
  const Case cases[] = {
      {"lfo.2.pt5x", PointKey{"lfo.2", 5, true, 'x'}},
      {"lfo.1.pt64y", PointKey{"lfo.1", 64, true, 'y'}},
      {"a.aenv.st3l", PointKey{"a.aenv", 3, false, 'l'}},
      {"env.4.st32t", PointKey{"env.4", 32, false, 't'}},
      {"b.aenv.st1t", PointKey{"b.aenv", 1, false, 't'}},
      {"a.aenv.st32l", PointKey{"a.aenv", 32, false, 'l'}},
      {"lfo.1.pt65y", std::nullopt},
      {"lfo.1.pt0x", std::nullopt},
      {"lfo.1.pt01x", std::nullopt},
      {"lfo.1.ptx", std::nullopt},
      {"lfo.1.pt1z", std::nullopt},
      {"lfo.1.pt1t", std::nullopt},
      {"a.aenv.st33l", std::nullopt},
      {"a.aenv.st1x", std::nullopt},
      // Points exist only on LFO shapes, stages only on envelopes.
      {"env.1.pt1x", std::nullopt},
      {"lfo.1.st1t", std::nullopt},
      {"mod.1.pt1x", std::nullopt},
      {"lfo.9.pt1x", std::nullopt},
      {"c.aenv.st1t", std::nullopt},
      {"lfo.1.PT1x", std::nullopt},
      {"lfo.1.pt1x.y", std::nullopt},
      {"lfo.1", std::nullopt},
      {"", std::nullopt},
      // Not ASCII anywhere: the key is refused, whatever else fits.
      {"lfo.1.pt1x\xC3\xA9", std::nullopt},
      {"lf\xC3\xB6.1.pt1x", std::nullopt},
      {"lfo.1.pt\xC2\xB9x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_point_key(c.key), c.want) << '"' << c.key << '"';
}

TEST(ControlKeys, SourcesAndTheirLabels) {
  struct Case {
    std::string key;
    bool source;
    // Narrower than source: no row sets this without the other.
    bool macro_or_xy;
    // For a key that is no source this is the key unchanged, even when it is empty.
    std::string label;
  };
  const Case cases[] = {
      {"a.aenv", true, false, "Amp A"},
      {"b.aenv", true, false, "Amp B"},
      {"env.4", true, false, "Mod 4"},
      {"lfo.8", true, false, "LFO 8"},
      {"lfo.9", false, false, "lfo.9"},
      {"rnd.1", true, false, "Random 1"},
      {"cmb.4", true, false, "Combiner 4"},
      {"a.pat", true, false, "Mod lane A"},
      {"b.pat", true, false, "Mod lane B"},
      {"mac.m1", true, true, "Macro 1"},
      {"mac.m8", true, true, "Macro 8"},
      {"mac.m9", false, false, "mac.m9"},
      {"mac.m0", false, false, "mac.m0"},
      {"mac.m10", false, false, "mac.m10"},
      {"xy.x", true, true, "XY X"},
      {"xy.y", true, true, "XY Y"},
      {"xy.z", false, false, "xy.z"},
      {"perf.velocity", true, false, "Velocity"},
      {"perf.mpepitch", true, false, "MPE Pitch"},
      {"perf.ccd", true, false, "CC D"},
      {"perf.voiceindex", true, false, "Voice"},
      {"perf.unisonindex", true, false, "Unison"},
      {"perf.noterandom", true, false, "Note random"},
      {"Perf.velocity", false, false, "Perf.velocity"},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_mod_source(c.key), c.source) << c.key;
    EXPECT_EQ(is_macro_or_xy_key(c.key), c.macro_or_xy) << c.key;
    EXPECT_EQ(source_label(c.key), c.label) << c.key;
  }
}

TEST(ControlKeys, EverySourceHasItsOwnLabel) {
  std::size_t macro_or_xy = 0;
  for (std::size_t n = 0; n < kModSourceKeys.size(); ++n) {
    const std::string_view key = kModSourceKeys[n];
    EXPECT_TRUE(is_mod_source(key)) << key;
    // A label equal to its key is what an unknown key gets, so this catches a source added without
    // a label.
    EXPECT_NE(source_label(key), key) << key;
    // Looking only at earlier entries compares each pair once, 1485 pairs for 55 keys.
    for (std::size_t m = 0; m < n; ++m) EXPECT_NE(source_label(kModSourceKeys[m]), source_label(key)) << key;
    if (is_macro_or_xy_key(key)) ++macro_or_xy;
  }
  // Adding or removing a source means changing this count as well.
  EXPECT_EQ(kModSourceKeys.size(), 55u);
  // Eight macros and the two XY axes.
  EXPECT_EQ(macro_or_xy, 10u);
}

// A slot has a single accepted spelling, so two different keys can't name the same route:
// "mod.7.amount" gives 7, while "07", "+7" and " 7" are refused. The range is 1 to 64, as for the
// route owners, and is checked apart from the type: 100 would fit the 8-bit result and is still
// refused.
TEST(ControlKeys, RouteAmountKeysNameTheirSlotAsItPrints) {
  struct Case {
    std::string_view key;
    std::optional<std::uint8_t> want;
  };
  const Case cases[] = {
      {"mod.7.amount", 7},          {"mod.1.amount", 1},           {"mod.64.amount", 64},
      {"mod.07.amount", std::nullopt}, {"mod.+7.amount", std::nullopt}, {"mod.0.amount", std::nullopt},
      {"mod.65.amount", std::nullopt}, {"mod.100.amount", std::nullopt}, {"mod..amount", std::nullopt},
      {"mod.7.amt", std::nullopt},  {"Mod.7.amount", std::nullopt}, {"mod.7.amount.x", std::nullopt},
      {"mod.7", std::nullopt},      {"mod.amount", std::nullopt},  {"mod. 7.amount", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_mod_amount_key(c.key), c.want) << c.key;
}

}  // namespace pellam::control_keys_tests
