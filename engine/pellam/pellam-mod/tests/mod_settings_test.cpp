/*
 * Feeds raw setting values through a LayeredRead into the resolve functions and checks the
 * clamped, rounded record each one returns. Most checks go through one template helper, which
 * binds a single key to slot 0 of a one-value base bank and compares one field of the result.
 * Settings that depend on each other, such as random steps with type or combiner inputs with the
 * op, get banks of several slots instead. The last test skips the bank: it fills an LfoSettings by
 * hand and checks the rate worked out from tempo and bar length.
 */
#include "engine/pellam/pellam-mod/mod_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace pellam {
namespace {

// In an upper layer NaN means that the layer holds no value for the slot. In the base layer
// nothing lies below to fall back on, so the NaN reaches the resolver, which has to turn it into a
// usable number.
constexpr float kSettingsTestNaN = std::numeric_limits<float>::quiet_NaN();

// The literal is 0, so a nonzero result must have come from a layer or from the resolver's own
// limits.
BoundValue settings_test_slot(std::uint16_t slot) { return BoundValue{0.0f, slot}; }

// Every field bound to slot 0 of a one-row base bank holding `value`.
LayeredRead settings_test_read(const std::vector<float>& base) { return LayeredRead{{}, {}, {}, base}; }

// Each slot has one more NaN on top than the slot before it, so slot n must read n + 1. Slot 0
// finds 1 in voice, slot 1 falls through to sound's 2, and slot 3 falls to the base's 4.
TEST(LayeredRead, VoiceThenSoundThenExtraThenBase) {
  const std::vector<float> voice = {1.0f, kSettingsTestNaN, kSettingsTestNaN, kSettingsTestNaN};
  const std::vector<float> sound = {2.0f, 2.0f, kSettingsTestNaN, kSettingsTestNaN};
  const std::vector<float> extra = {3.0f, 3.0f, 3.0f, kSettingsTestNaN};
  const std::vector<float> base = {4.0f, 4.0f, 4.0f, 4.0f};
  const LayeredRead read{voice, sound, extra, base};
  for (std::uint16_t slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(read(settings_test_slot(slot)), static_cast<float>(slot + 1));
  }
  // Empty layers are skipped; an unbound setting is its literal.
  const LayeredRead unmodulated{{}, {}, extra, base};
  // Slot 0 read 1 above because voice held it. With voice and sound empty the same slot must come
  // from extra, which holds 3.
  EXPECT_EQ(unmodulated(settings_test_slot(0)), 3.0f);
  // Without a slot the literal 7.5 comes back although all four layers hold data.
  EXPECT_EQ(read(BoundValue{7.5f, kNoSlot}), 7.5f);
}

// One setting at a time: the raw value read and what the record holds.
struct SettingsFieldCase {
  const char* what;
  float raw;
  float expected;
};

// Checks one key against one record field, both given as member pointers so the same loop serves
// every settings type. Each case starts from a fresh copy of keys, so only the tested key is bound
// to slot 0 and the others stay as passed in, by default as their struct sets them.
template <typename Keys, typename Resolve, typename Field>
void settings_test_field(BoundValue Keys::*key, Resolve resolve, Field field, std::initializer_list<SettingsFieldCase> cases,
                         Keys keys = {}) {
  for (const SettingsFieldCase& c : cases) {
    Keys k = keys;
    k.*key = settings_test_slot(0);
    const std::vector<float> base = {c.raw};
    const auto settings = resolve(k, settings_test_read(base));
    // The cast lets bool and small integer fields share the float comparison, so a switch that is
    // on compares as 1. The raw value is printed because several cases share a label.
    EXPECT_FLOAT_EQ(static_cast<float>(settings.*field), c.expected) << c.what << " raw " << c.raw;
  }
}

TEST(ResolveSettings, EnvelopeClamps) {
  const auto resolve = [](const EnvKeys& k, const LayeredRead& r) { return resolve_env_settings(k, r); };
  // The three times share one range, 0 to 20, so they share one set of cases. The conditional
  // picks the record field that belongs to the key; a key added to this list needs its own branch,
  // or it would be compared with r.
  for (BoundValue EnvKeys::*key : {&EnvKeys::a, &EnvKeys::d, &EnvKeys::r}) {
    float EnvSettings::*field = key == &EnvKeys::a   ? &EnvSettings::a
                                : key == &EnvKeys::d ? &EnvSettings::d
                                                     : &EnvSettings::r;
    settings_test_field(
        key, resolve, field,
        {{"in range", 3.5f, 3.5f}, {"negative", -1.0f, 0.0f}, {"long", 25.0f, 20.0f}, {"NaN", kSettingsTestNaN, 0.0f}});
  }
  settings_test_field(
      &EnvKeys::s, resolve, &EnvSettings::s,
      {{"in range", 0.4f, 0.4f}, {"above", 1.5f, 1.0f}, {"below", -0.5f, 0.0f}, {"NaN", kSettingsTestNaN, 0.0f}});
  // The range is -1 to 1 and NaN gives 0, the middle, where the other envelope fields fall to
  // their lower bound.
  settings_test_field(
      &EnvKeys::curve, resolve, &EnvSettings::curve,
      {{"in range", -0.3f, -0.3f}, {"above", 4.0f, 1.0f}, {"below", -4.0f, -1.0f}, {"NaN", kSettingsTestNaN, 0.0f}});
}

TEST(ResolveSettings, LfoClamps) {
  const auto resolve = [](const LfoKeys& k, const LayeredRead& r) { return resolve_lfo_settings(k, r); };
  // The lower bound is 0.01 and not 0, so a resolved rate stays above zero even for NaN.
  settings_test_field(
      &LfoKeys::rate, resolve, &LfoSettings::rate,
      {{"in range", 5.5f, 5.5f}, {"slow", 0.0f, 0.01f}, {"fast", 1000.0f, 100.0f}, {"NaN", kSettingsTestNaN, 0.01f}});
  // The key is in degrees and the record in turns, wrapped to at least 0 and below 1: 450 / 360 =
  // 1.25 gives 0.25, and -90 gives -0.25 + 1 = 0.75. A tiny negative angle is the hard case, since
  // adding 1 to it in float rounds to exactly 1, which has to become 0. Infinity has no fractional
  // part and also gives 0.
  settings_test_field(&LfoKeys::phase, resolve, &LfoSettings::phase,
                      {{"quarter", 90.0f, 0.25f},
                       {"negative quarter", -90.0f, 0.75f},
                       {"past a turn", 450.0f, 0.25f},
                       {"two turns back", -720.0f, 0.0f},
                       {"a whole turn", 360.0f, 0.0f},
                       {"just below 0", -1e-6f, 0.0f},
                       {"NaN", kSettingsTestNaN, 0.0f},
                       {"infinite", std::numeric_limits<float>::infinity(), 0.0f}});
  settings_test_field(
      &LfoKeys::fade, resolve, &LfoSettings::fade,
      {{"in range", 2.0f, 2.0f}, {"long", 30.0f, 20.0f}, {"negative", -2.0f, 0.0f}, {"NaN", kSettingsTestNaN, 0.0f}});
  settings_test_field(&LfoKeys::smooth, resolve, &LfoSettings::smooth,
                      {{"in range", 0.2f, 0.2f}, {"long", 3.0f, 1.0f}, {"negative", -2.0f, 0.0f}});
  // Rounding comes with halves going away from zero, so 2.5 gives 3 where rounding to even would
  // give 2. The result is an index held within 0 to 11, the divisions that lfo_effective_rate
  // reads below.
  settings_test_field(&LfoKeys::div, resolve, &LfoSettings::div,
                      {{"whole", 6.0f, 6.0f},
                       {"half rounds away", 2.5f, 3.0f},
                       {"below half", 2.49f, 2.0f},
                       {"negative", -1.0f, 0.0f},
                       {"past the end", 20.0f, 11.0f},
                       {"NaN", kSettingsTestNaN, 0.0f}});
  settings_test_field(&LfoKeys::shape, resolve, &LfoSettings::shape,
                      {{"drawn", 7.0f, 7.0f}, {"past", 9.0f, 7.0f}, {"half", 0.5f, 1.0f}});
  settings_test_field(&LfoKeys::mode, resolve, &LfoSettings::mode,
                      {{"loop envelope", 3.0f, 3.0f}, {"past", 4.0f, 3.0f}});
  settings_test_field(&LfoKeys::trig, resolve, &LfoSettings::trig,
                      {{"bar", 2.0f, 2.0f}, {"past", 5.0f, 2.0f}, {"negative", -3.0f, 0.0f}});
  // A switch turns on at 0.5 exactly, the same point where rounding to the nearest whole number
  // would give 1.
  settings_test_field(
      &LfoKeys::sync, resolve, &LfoSettings::sync,
      {{"half is on", 0.5f, 1.0f}, {"below half is off", 0.49f, 0.0f}, {"NaN is off", kSettingsTestNaN, 0.0f}});
  // The key and the field have different names but the same sense: 1 on poly sets global, with no
  // inversion.
  settings_test_field(&LfoKeys::poly, resolve, &LfoSettings::global,
                      {{"global", 1.0f, 1.0f}, {"half", 0.5f, 1.0f}, {"per voice", 0.0f, 0.0f}});
}

TEST(ResolveSettings, RandomClamps) {
  const auto resolve = [](const RandomKeys& k, const LayeredRead& r) { return resolve_random_settings(k, r); };
  settings_test_field(&RandomKeys::rate, resolve, &RandomSettings::rate,
                      {{"in range", 4.0f, 4.0f}, {"slow", -1.0f, 0.01f}, {"fast", 500.0f, 100.0f}});
  settings_test_field(&RandomKeys::chance, resolve, &RandomSettings::chance,
                      {{"in range", 0.3f, 0.3f}, {"above", 2.0f, 1.0f}, {"NaN", kSettingsTestNaN, 0.0f}});
  settings_test_field(&RandomKeys::smooth, resolve, &RandomSettings::smooth,
                      {{"in range", 0.3f, 0.3f}, {"below", -2.0f, 0.0f}});
  // The type is rounded before use, so 1.5 selects 2, and values past the last type stay on 5.
  settings_test_field(
      &RandomKeys::type, resolve, &RandomSettings::type,
      {{"drift", 5.0f, 5.0f}, {"past", 8.0f, 5.0f}, {"half", 1.5f, 2.0f}, {"NaN", kSettingsTestNaN, 0.0f}});

  // Steps: rounded, at least 1, at most 64, at most 8 for Voice step.
  struct StepsCase {
    float type, steps;
    std::uint8_t expected;
  };
  // The type is rounded before it picks the limit: 4.4 counts as 4, so 9 steps become 8, while
  // type 3 keeps 20. NaN ends at 1 and not 0, so the step count stays usable.
  for (const StepsCase c : {StepsCase{3.0f, 20.0f, 20}, StepsCase{3.0f, 100.0f, 64}, StepsCase{4.0f, 20.0f, 8},
                            StepsCase{4.0f, 5.0f, 5}, StepsCase{3.0f, 0.0f, 1}, StepsCase{3.0f, -4.0f, 1},
                            StepsCase{3.0f, kSettingsTestNaN, 1}, StepsCase{3.0f, 2.5f, 3}, StepsCase{4.4f, 9.0f, 8}}) {
    // The limit on steps depends on type, so both keys need a slot of their own here and the
    // one-slot helper does not fit.
    RandomKeys keys;
    keys.type = settings_test_slot(0);
    keys.steps = settings_test_slot(1);
    const std::vector<float> base = {c.type, c.steps};
    EXPECT_EQ(resolve_random_settings(keys, settings_test_read(base)).steps, c.expected) << c.type << " " << c.steps;
  }
}

TEST(ResolveSettings, QuickValuesStayInRange) {
  const auto resolve = [](const QuickKeys& k, const LayeredRead& r) { return resolve_quick_values(k, r); };
  settings_test_field(&QuickKeys::tone, resolve, &QuickValues::tone,
                      {{"in", -0.5f, -0.5f}, {"below", -3.0f, -1.0f}, {"NaN", kSettingsTestNaN, 0.0f}});
  // NaN gives the neutral 1, which leaves times unscaled, and not the lower bound 0.25. Space
  // below does the same with its own neutral 1.
  settings_test_field(
      &QuickKeys::length, resolve, &QuickValues::length,
      {{"in", 2.0f, 2.0f}, {"short", 0.0f, 0.25f}, {"long", 9.0f, 4.0f}, {"NaN", kSettingsTestNaN, 1.0f}});
  settings_test_field(
      &QuickKeys::motion, resolve, &QuickValues::motion,
      {{"in", 0.5f, 0.5f}, {"above", 2.0f, 1.0f}, {"below", -2.0f, -1.0f}, {"NaN", kSettingsTestNaN, 0.0f}});
  settings_test_field(
      &QuickKeys::space, resolve, &QuickValues::space,
      {{"in", 1.5f, 1.5f}, {"above", 3.0f, 2.0f}, {"below", -1.0f, 0.0f}, {"NaN", kSettingsTestNaN, 1.0f}});
}

// Raw input 0 is none, 1 to 55 are sources 0 to 54, and 56 to 58 are layer A, layer B and the
// sidechain, which only input a of op 9 accepts. Combiners are sources 18 to 21, raw 19 to 22, and
// may read only combiners with a lower index. Combiner 1 is raw 20 itself, so it takes 19 and
// refuses 20, 21 and 22.
TEST(ResolveSettings, CombinerInputs) {
  using K = CombinerInputKind;
  struct Case {
    const char* what;
    float op, a, b;
    std::uint8_t combiner;
    CombinerInput expected_a, expected_b;
  };
  const CombinerInput none{};
  const Case cases[] = {
      {"none", 1, 0, 0, 0, none, none},
      {"first and last sources", 1, 1, 55, 0, {K::Source, 0}, {K::Source, 54}},
      {"layer A for the Follower", 9, 56, 0, 0, {K::LayerA, 0}, none},
      {"layer B for the Follower", 9, 57, 0, 0, {K::LayerB, 0}, none},
      {"sidechain for the Follower", 9, 58, 0, 0, {K::Sidechain, 0}, none},
      {"layer B refused by others", 1, 57, 57, 0, none, none},
      {"level inputs never on B", 9, 56, 58, 0, {K::LayerA, 0}, none},
      {"past the inputs", 9, 59, 56, 0, none, none},
      {"op rounded to the Follower", 8.5f, 57, 0, 0, {K::LayerB, 0}, none},
      {"negative is none", 1, -3, -0.2f, 0, none, none},
      {"NaN is none", 1, kSettingsTestNaN, kSettingsTestNaN, 0, none, none},
      {"half rounds away", 1, 0.5f, 1.5f, 0, {K::Source, 0}, {K::Source, 1}},
      {"a lower combiner", 1, 19, 19, 1, {K::Source, 18}, {K::Source, 18}},
      {"itself", 1, 20, 20, 1, none, none},
      {"a later combiner", 1, 21, 22, 1, none, none},
      {"cmb.1 fed by cmb.2", 1, 19, 20, 0, none, none},
      {"cmb.4 takes all three below", 1, 21, 20, 3, {K::Source, 20}, {K::Source, 19}},
      {"sources past the combiners", 1, 23, 55, 0, {K::Source, 22}, {K::Source, 54}},
  };
  // The slots follow the order of the values in the base banks below: op, amount, input a, input
  // b.
  CombinerKeys keys;
  keys.op = settings_test_slot(0);
  keys.amt = settings_test_slot(1);
  keys.srca = settings_test_slot(2);
  keys.srcb = settings_test_slot(3);
  for (const Case& c : cases) {
    const std::vector<float> base = {c.op, 0.5f, c.a, c.b};
    const ResolvedCombiner r = resolve_combiner(keys, settings_test_read(base), c.combiner);
    EXPECT_EQ(r.a.kind, c.expected_a.kind) << c.what;
    EXPECT_EQ(r.b.kind, c.expected_b.kind) << c.what;
    // The source is compared for every kind, so a refused input must go back to the default source
    // as well as the default kind.
    EXPECT_EQ(r.a.source, c.expected_a.source) << c.what;
    EXPECT_EQ(r.b.source, c.expected_b.source) << c.what;
  }

  struct OpCase {
    float op, amount;
    std::uint8_t expected_op;
    float expected_amount;
  };
  // The op is rounded and held within 0 to 9, the amount within 0 to 1, and NaN gives 0 for both.
  // Inputs are left at none, since they are covered above.
  for (const OpCase c : {OpCase{4.0f, 0.25f, 4, 0.25f}, OpCase{12.0f, 3.0f, 9, 1.0f}, OpCase{-1.0f, -1.0f, 0, 0.0f},
                         OpCase{kSettingsTestNaN, kSettingsTestNaN, 0, 0.0f}, OpCase{2.5f, 0.5f, 3, 0.5f}}) {
    const std::vector<float> base = {c.op, c.amount, 0.0f, 0.0f};
    const ResolvedCombiner r = resolve_combiner(keys, settings_test_read(base), 0);
    EXPECT_EQ(r.settings.op, c.expected_op) << c.op;
    EXPECT_EQ(r.settings.amount, c.expected_amount) << c.amount;
  }
}

TEST(LfoEffectiveRate, SyncedAndFree) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    bool sync;
    float rate;
    std::uint8_t div;
    double tempo, beats_per_bar;
    float expected;
  };
  // The result is cycles per second: tempo / 60 gives beats per second, divided by the beats in
  // one cycle. Division 4 is one beat, so 120 gives 2; division 11 is 32 bars, so 2 / (32 * 4) =
  // 1/64. Synced cases ignore the rate and free ones ignore the tempo. A zero bar length or a
  // value that is not finite gives 0.
  const Case cases[] = {
      {"a beat at 120", true, 1.0f, 4, 120.0, 4.0, 2.0f},
      {"a bar of 4/4 at 120", true, 1.0f, 6, 120.0, 4.0, 0.5f},
      {"a bar of 3/4 at 120", true, 1.0f, 6, 120.0, 3.0, 2.0f / 3.0f},
      {"a sixteenth of a beat", true, 1.0f, 0, 120.0, 4.0, 32.0f},
      {"half a beat", true, 1.0f, 3, 60.0, 4.0, 2.0f},
      {"two beats", true, 1.0f, 5, 120.0, 4.0, 1.0f},
      {"32 bars of 4/4", true, 1.0f, 11, 120.0, 4.0, 1.0f / 64.0f},
      {"free", false, 3.5f, 4, 120.0, 4.0, 3.5f},
      {"no bar length", true, 1.0f, 6, 120.0, 0.0, 0.0f},
      {"NaN tempo", true, 1.0f, 4, std::nan(""), 4.0, 0.0f},
      {"infinite tempo", true, 1.0f, 4, kInf, 4.0, 0.0f},
      {"free, not finite", false, std::numeric_limits<float>::infinity(), 4, 120.0, 4.0, 0.0f},
  };
  for (const Case& c : cases) {
    LfoSettings settings;
    settings.sync = c.sync;
    settings.rate = c.rate;
    settings.div = c.div;
    EXPECT_FLOAT_EQ(lfo_effective_rate(settings, c.tempo, c.beats_per_bar), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace pellam
