/*
 * Drives ModPlan::eval_global one pass at a time and checks what it leaves in the plan: tempo and
 * bar position, LFO states, source values, route scopes and the sound-wide layer. A test builds a
 * GlobalRig, installs routes, edits base values or the block input, then calls pass with sample
 * positions; the distance between two positions is the time step. State carries over between
 * passes inside the plan, so the order of set, begin_note, release_note and pass is part of what
 * is expected. The expected numbers follow from the ranges and defaults in global_table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-mod/route_compiler.h"
#include "engine/pellam/pellam-mod/tests/route_rig.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

using route_rig::RigTable;
using route_rig::route;

constexpr float kGlobalNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kGlobalRate = 48000.0f;

// A layer row, two sound-wide rows (one sample-accurate) and the settings
// the pass reads, each with a plain default.
RigTable global_table() {
  RigTable table;
  // Expected values below lean on these ranges and defaults. A route adds source x depth x range
  // to the base, so mac.m1 at 0.5 into fx.mix gives 20 + 0.5 x 1 x 100 = 70. fx.pitch spans 200
  // and moves twice as far for the same source.
  table.add("a.f1.cut", 0, 0.0, 100.0).default_value = 20.0;
  table.add("fx.mix", 0, 0.0, 100.0).default_value = 20.0;
  table.add("fx.pitch", param_flags::kLevelPitch, -100.0, 100.0).default_value = 0.0;
  // At the default 1 Hz a pass 4800 samples after the last one moves an LFO by 0.1 cycle at 48
  // kHz, a step many tests use.
  for (const std::string lfo : {"lfo.1", "lfo.2", "lfo.3"}) {
    table.add(lfo + ".rate", 0, 0.01, 100.0).default_value = 1.0;
    table.add(lfo + ".sync", 0, 0.0, 1.0);
    table.add(lfo + ".div", 0, 0.0, 11.0).default_value = 4.0;
    table.add(lfo + ".poly", 0, 0.0, 1.0).default_value = 1.0;  // Global
    table.add(lfo + ".trig", 0, 0.0, 2.0).default_value = 1.0;  // Note
  }
  table.add("rnd.1.type", 0, 0.0, 5.0);
  for (const std::string cmb : {"cmb.1", "cmb.2"}) {
    table.add(cmb + ".op", 0, 0.0, 9.0).default_value = 0.0;  // Add
    table.add(cmb + ".amt", 0, 0.0, 1.0).default_value = 0.5;
    table.add(cmb + ".srca", 0, 0.0, 58.0);
    table.add(cmb + ".srcb", 0, 0.0, 58.0);
  }
  table.add("mac.m1", 0, 0.0, 1.0).default_value = 0.5;
  table.add("mac.m2", 0, 0.0, 1.0).default_value = 0.5;
  table.add("xy.x", 0, 0.0, 1.0).default_value = 0.5;
  table.add("xy.y", 0, 0.0, 1.0).default_value = 0.5;
  table.add("qc.motion", 0, -1.0, 1.0);
  // Depth defaults to 1, so a route works at full strength unless a test sets its slot's amount.
  // These rows are also targets: a route may move another route's depth.
  for (int slot = 1; slot <= 8; ++slot) {
    table.add("mod." + std::to_string(slot) + ".amount", 0, -1.0, 1.0).default_value = 1.0;
  }
  return table;
}

// The table must stay declared before the plan, because the plan's initializer reads the table's
// view and members are initialized in declaration order.
struct GlobalRig {
  RigTable table = global_table();
  ModPlan plan = build_mod_plan(table.view(), kGlobalRate, 1);
  std::vector<float> base;
  GlobalBlockInput input;

  GlobalRig() {
    // One value per row in row order, so a slot number from the table indexes both this bank and
    // the plan's layer values.
    for (const ParamRow& row : table.rows) base.push_back(static_cast<float>(row.default_value));
  }

  std::uint16_t slot(std::string_view key) const { return table.slot_of(key); }
  void set(std::string_view key, float value) { base[slot(key)] = value; }
  float layer(std::string_view key) const { return plan.layer.values[slot(key)]; }

  void routes(const std::vector<SoundRoute>& routes) {
    // A failed assertion here ends this helper but not the calling test, which would go on with
    // the plan as it was before.
    auto compiled = compile_mod_plan(routes, table.view(), CurveSet{});
    ASSERT_TRUE(compiled.has_value());
    plan.install(std::move(*compiled));
  }

  void pass(std::uint64_t position) {
    // The bank is assigned again before the pass, so a changed value, a dropped last entry or an
    // empty bank reaches the next evaluation.
    input.base = base;
    plan.eval_global(position, input);
  }
};

SoundRoute global_bi(SoundRoute r) {
  r.pol = 1;
  return r;
}

SoundRoute global_via(SoundRoute r, std::string via) {
  r.via = std::move(via);
  return r;
}

// ------------------------------------------------------------ tempo and bar

TEST(GlobalPass, TempoAndBarFromTheTransport) {
  struct Case {
    const char* name;
    bool valid;
    bool playing;
    double tempo;
    std::uint8_t numerator;
    std::uint8_t denominator;
    double position_beats;
    double bar_start;
    std::uint64_t position;
    double want_tempo;
    double want_bar_beats;
    double want_bar_seconds;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Tempos 1 and 1000 are kept; 0, 1001 and NaN give 120. Beats per bar is numerator x 4 /
  // denominator, so 6/8 gives 3, and a zero in either gives 4. Bar seconds is the beats since the
  // bar start x 60 / tempo: (10.5 - 8) x 60 / 120 = 1.25. With a NaN bar start, bars are counted
  // from beat 0: 10.5 in 3/4 is 1.5 beats into its bar, 1.5 s at 60 bpm. A position before the bar
  // start is held at 0.
  const Case cases[] = {
      {"transport invalid", false, true, 90.0, 4, 4, 10.5, 8.0, 0, 120.0, 4.0, 0.0},
      {"tempo 0", true, false, 0.0, 4, 4, 0.0, 0.0, 0, 120.0, 4.0, 0.0},
      {"tempo 1001", true, false, 1001.0, 4, 4, 0.0, 0.0, 0, 120.0, 4.0, 0.0},
      {"tempo NaN", true, false, nan, 4, 4, 0.0, 0.0, 0, 120.0, 4.0, 0.0},
      {"tempo 1000 kept", true, false, 1000.0, 4, 4, 0.0, 0.0, 0, 1000.0, 4.0, 0.0},
      {"tempo 1 kept", true, false, 1.0, 4, 4, 0.0, 0.0, 0, 1.0, 4.0, 0.0},
      {"3/4", true, false, 120.0, 3, 4, 0.0, 0.0, 0, 120.0, 3.0, 0.0},
      {"6/8", true, false, 120.0, 6, 8, 0.0, 0.0, 0, 120.0, 3.0, 0.0},
      {"numerator 0", true, false, 120.0, 0, 4, 0.0, 0.0, 0, 120.0, 4.0, 0.0},
      {"denominator 0", true, false, 120.0, 3, 0, 0.0, 0.0, 0, 120.0, 4.0, 0.0},
      {"playing, host bar start", true, true, 120.0, 4, 4, 10.5, 8.0, 0, 120.0, 4.0, 1.25},
      {"playing, bar start NaN", true, true, 120.0, 4, 4, 10.5, nan, 0, 120.0, 4.0, 1.25},
      {"playing 3/4, bar start NaN", true, true, 60.0, 3, 4, 10.5, nan, 0, 60.0, 3.0, 1.5},
      {"playing before the bar start", true, true, 120.0, 4, 4, 7.0, 8.0, 0, 120.0, 4.0, 0.0},
      // 5 s at 60 bpm: beat 5 of the clock, beat 1 of its second bar.
      {"stopped: the clock", true, false, 60.0, 4, 4, 10.5, 8.0, 240000, 60.0, 4.0, 1.0},
      {"playing, position NaN: the clock", true, true, 60.0, 4, 4, nan, 8.0, 240000, 60.0, 4.0, 1.0},
      // 3 s at the fallback 120 bpm: beat 6, beat 2 of the second bar.
      {"invalid: the clock at 120", false, false, 60.0, 4, 4, 0.0, 0.0, 144000, 120.0, 4.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalRig rig;
    rig.input.transport_valid = c.valid;
    rig.input.playing = c.playing;
    rig.input.tempo = c.tempo;
    rig.input.signature_numerator = c.numerator;
    rig.input.signature_denominator = c.denominator;
    rig.input.position_beats = c.position_beats;
    rig.input.bar_start_beats = c.bar_start;
    rig.pass(c.position);
    EXPECT_EQ(rig.plan.tempo, c.want_tempo);
    EXPECT_EQ(rig.plan.beats_per_bar, c.want_bar_beats);
    EXPECT_DOUBLE_EQ(rig.plan.bar_seconds, c.want_bar_seconds);
    // The clock comes from the sample position alone, also while a valid transport is playing.
    EXPECT_DOUBLE_EQ(rig.plan.clock_seconds, static_cast<double>(c.position) / kGlobalRate);
  }
}

TEST(GlobalPass, FirstPassAndAPositionGoingBackHoldTheLfos) {
  GlobalRig rig;
  // The route is needed for the LFO to run, since a source that nothing reads is not evaluated.
  rig.routes({route(1, "lfo.1", "fx.mix")});
  const LfoState& lfo = rig.plan.lfo_states[0];

  // The first pass has no step, wherever it lands.
  rig.pass(96000);
  EXPECT_EQ(lfo.position, 0.0);
  rig.pass(96000 + 4800);  // 0.1 s at 1 Hz
  EXPECT_DOUBLE_EQ(lfo.position, 0.1);
  const float value = rig.plan.source_values[kSourceLfo1];
  // sin(0.2 pi) is about 0.59. A value other than 0 gives the equality after the jump something to
  // hold: a source reset to 0 would fail there.
  EXPECT_NE(value, 0.0f);

  // A host relocation backwards: nothing moves, and the next step counts
  // from the new position.
  rig.pass(2400);
  EXPECT_DOUBLE_EQ(lfo.position, 0.1);
  EXPECT_EQ(rig.plan.source_values[kSourceLfo1], value);
  EXPECT_EQ(rig.plan.last_position, 2400u);
  // The step is 7200 - 2400 = 4800 samples, again 0.1 cycle. Measured from the old position 100800
  // it would still be negative and the LFO would stand still.
  rig.pass(2400 + 4800);
  EXPECT_DOUBLE_EQ(lfo.position, 0.2);
}

TEST(GlobalPass, SyncedRatesFollowTempoAndBar) {
  struct Case {
    const char* name;
    float sync;
    float div;
    double tempo;
    std::uint8_t numerator;
    double cycles_per_second;
  };
  // A synced rate is tempo / 60 / beats per cycle. At 120 bpm there are 2 beats a second, so a 3/4
  // bar turns at 2/3 Hz and 32 bars of 4 beats at 2/128 Hz. The sync length replaces the 1 Hz rate
  // row; with sync at 0 the div has no effect.
  const Case cases[] = {
      {"div 4 (a beat) at 120", 1.0f, 4.0f, 120.0, 4, 2.0},
      {"div 6 (a bar) in 4/4 at 120", 1.0f, 6.0f, 120.0, 4, 0.5},
      {"div 6 (a bar) in 3/4 at 120", 1.0f, 6.0f, 120.0, 3, 2.0 / 3.0},
      {"div 0 (1/16 beat) at 60", 1.0f, 0.0f, 60.0, 4, 16.0},
      {"div 11 (32 bars) at 120", 1.0f, 11.0f, 120.0, 4, 2.0 / 128.0},
      {"div rounded, 3.5 is 4", 1.0f, 3.5f, 120.0, 4, 2.0},
      {"not synced: the rate", 0.0f, 6.0f, 120.0, 4, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalRig rig;
    rig.routes({route(1, "lfo.1", "fx.mix")});
    rig.set("lfo.1.sync", c.sync);
    rig.set("lfo.1.div", c.div);
    // Without a valid transport the pass falls back to 120 bpm and 4 beats a bar, and the cases at
    // 60 bpm and in 3/4 would come out wrong.
    rig.input.transport_valid = true;
    rig.input.tempo = c.tempo;
    rig.input.signature_numerator = c.numerator;
    // The first pass places the LFO at phase 0 and the second moves it by 0.1 s, so the position
    // read is a tenth of the cycles per second.
    rig.pass(0);
    rig.pass(4800);
    EXPECT_NEAR(rig.plan.lfo_states[0].position, c.cycles_per_second * 0.1, 1e-6);
  }
}

// ------------------------------------------------------------------ scopes

TEST(GlobalPass, ScopesOfSourcesTargetsAndRoutes) {
  struct Setting {
    const char* key;
    float value;
  };
  struct Case {
    const char* name;
    std::vector<SoundRoute> routes;
    std::vector<Setting> settings;
    std::vector<std::uint8_t> scopes;  // by route, in the order given
    std::vector<std::pair<std::uint8_t, bool>> per_voice;
  };
  const std::uint8_t lfo1 = kSourceLfo1;
  // Combiner inputs are picked by number: in the cases below 3 is env.1, 7 is lfo.1, 19 is cmb.1
  // and 20 is cmb.2. cmb.2 may read cmb.1 but not the reverse, and the refused input leaves cmb.1
  // sound-wide although cmb.2 itself is per voice.
  const std::uint8_t cmb1 = kSourceCombiner1;
  const std::uint8_t cmb2 = kSourceCombiner1 + 1;
  // Scope 0 is a sound-wide source into a sound-wide row, 1 is a route that the voices work out,
  // and 2 is a per-voice source or via into a sound-wide row, taken from the focus voice. A layer
  // row gives 1 even from a Global LFO. The settings of a per-voice LFO count as per voice too,
  // while an envelope on a Global LFO's rate is a focus route and leaves that LFO Global.
  const std::vector<Case> cases = {
      {"Global LFO into a layer row", {route(1, "lfo.1", "a.f1.cut")}, {}, {1}, {{lfo1, false}}},
      {"per-voice LFO into a sound row", {route(1, "lfo.1", "fx.mix")}, {{"lfo.1.poly", 0.0f}}, {2}, {{lfo1, true}}},
      {"envelope into a sound row", {route(1, "env.1", "fx.mix")}, {}, {2}, {}},
      {"macro into a sound row", {route(1, "mac.m1", "fx.mix")}, {}, {0}, {}},
      {"per-voice via", {global_via(route(1, "mac.m1", "fx.mix"), "perf.velocity")}, {}, {2}, {}},
      {"depth of a per-voice slot",
       {route(1, "mac.m1", "mod.5.amount"), route(5, "env.1", "a.f1.cut")}, {}, {1, 1}, {}},
      {"depth of a focus slot", {route(1, "mac.m1", "mod.5.amount"), route(5, "env.1", "fx.mix")}, {}, {0, 2}, {}},
      {"depth of a sound-wide slot",
       {route(1, "mac.m1", "mod.5.amount"), route(5, "mac.m2", "fx.mix")}, {}, {0, 0}, {}},
      {"depth of an empty slot", {route(1, "mac.m1", "mod.5.amount")}, {}, {0}, {}},
      // Each round settles one link of the chain.
      {"chain of depths",
       {route(1, "mac.m1", "mod.3.amount"), route(3, "mac.m1", "mod.5.amount"), route(5, "env.1", "a.f1.cut")},
       {}, {1, 1, 1}, {}},
      {"cmb.2 fed by cmb.1 fed by env.1",
       {route(1, "cmb.2", "fx.mix")}, {{"cmb.1.srca", 3.0f}, {"cmb.2.srca", 19.0f}}, {2},
       {{cmb1, true}, {cmb2, true}}},
      {"cmb.1 fed by cmb.2: refused",
       {route(1, "cmb.1", "fx.mix")}, {{"cmb.1.srca", 20.0f}, {"cmb.2.srca", 3.0f}}, {0},
       {{cmb1, false}, {cmb2, true}}},
      {"per-voice input B", {route(1, "cmb.1", "fx.mix")}, {{"cmb.1.srcb", 35.0f}}, {2}, {{cmb1, true}}},
      {"combiner fed by a Global LFO", {route(1, "cmb.1", "a.f1.cut")}, {{"cmb.1.srca", 7.0f}}, {1},
       {{cmb1, false}, {lfo1, false}}},
      {"LFO setting moved by an envelope", {route(1, "env.1", "lfo.1.rate")}, {}, {2}, {{lfo1, false}}},
      {"per-voice LFO's setting", {route(1, "mac.m1", "lfo.1.rate")}, {{"lfo.1.poly", 0.0f}}, {1}, {{lfo1, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalRig rig;
    rig.routes(c.routes);
    // Settings change after the routes are compiled, so a scope that hangs on poly or on a
    // combiner input has to be worked out by the pass and not by the compiler.
    for (const Setting& s : c.settings) rig.set(s.key, s.value);
    rig.pass(0);
    const CompiledRoutes& compiled = *rig.plan.compiled;
    // Stops the test before the loop below can index past the compiled routes.
    ASSERT_EQ(compiled.routes.size(), c.scopes.size());
    // In the chain of depths, slot 5 has scope 1 through its layer row. That makes mod.5.amount
    // per voice and so slot 3, and then mod.3.amount and slot 1.
    for (std::size_t r = 0; r < c.scopes.size(); ++r) {
      EXPECT_EQ(rig.plan.route_scope[r], c.scopes[r]) << "route " << r;
      // A row is per voice exactly when its route has scope 1. A focus route still writes a
      // sound-wide row, so scope 2 must leave this flag false.
      EXPECT_EQ(rig.plan.target_scope[compiled.routes[r].target], c.scopes[r] == 1) << "route " << r;
    }
    for (const auto& [source, per_voice] : c.per_voice) {
      EXPECT_EQ(rig.plan.per_voice[source], per_voice) << "source " << int{source};
    }
  }
}

TEST(GlobalPass, GlobalLfoIntoALayerRowRunsHereOnceAndWritesNoSoundWideValue) {
  GlobalRig rig;
  rig.routes({route(1, "lfo.1", "a.f1.cut")});
  rig.pass(0);
  rig.pass(4800);
  // One step of 0.1 s at 1 Hz. Stepping the LFO a second time for the layer route would give 0.2.
  EXPECT_DOUBLE_EQ(rig.plan.lfo_states[0].position, 0.1);
  EXPECT_FLOAT_EQ(rig.plan.source_values[kSourceLfo1], static_cast<float>(std::sin(0.2 * std::numbers::pi)));
  // NaN marks a row without a sound-wide value. The source value above is there for the voices,
  // which apply the route themselves.
  EXPECT_TRUE(std::isnan(rig.layer("a.f1.cut")));
  EXPECT_TRUE(rig.plan.layer.touched.empty());
}

TEST(GlobalPass, FocusRoutesArriveOnePeriodLateAndNotAfterSilence) {
  GlobalRig rig;
  rig.routes({route(1, "env.1", "fx.mix"), route(2, "env.1", "fx.pitch")});
  rig.pass(0);
  EXPECT_EQ(rig.layer("fx.mix"), 20.0f);  // base: nothing cached yet

  // What the focus voice left in the previous period.
  rig.plan.route_cache[0].fill(0.25f);
  for (std::size_t i = 0; i < kControlPeriod; ++i) rig.plan.route_cache[1][i] = 0.01f * static_cast<float>(i);
  // Tells the pass that a voice ran, without which it would drop the cache. The pass also uses the
  // count up: it is set once here, yet the pass at 32 already sees silence.
  rig.plan.voices_passed = 1;
  rig.pass(16);
  EXPECT_FLOAT_EQ(rig.layer("fx.mix"), 45.0f);
  ASSERT_EQ(rig.plan.layer.sample_rows.size(), 1u);
  EXPECT_EQ(rig.plan.layer.sample_rows[0], rig.slot("fx.pitch"));
  for (std::size_t i = 0; i < kControlPeriod; ++i) {
    EXPECT_NEAR(rig.plan.layer.sample_values[0][i], 2.0f * static_cast<float>(i), 1e-4f) << "lane " << i;
  }

  // No voice ran since: the cache is dropped and the base comes back.
  rig.pass(32);
  EXPECT_EQ(rig.layer("fx.mix"), 20.0f);
  for (const ControlLanes& group : rig.plan.route_cache) {
    for (float v : group) EXPECT_EQ(v, 0.0f);
  }
}

TEST(GlobalPass, CombinersReadSourcesAndOnlyAFollowerReadsTheLevels) {
  struct Case {
    const char* name;
    float op;
    float input_a;
    float input_b;
    float want;
  };
  // Operator 9 is the Follower and inputs 56 to 58 are the levels of layer A, layer B and the
  // sidechain. Any other operator reads them as 0, as does input B.
  const Case cases[] = {
      {"Follower of layer A", 9.0f, 56.0f, 0.0f, 0.2f},
      {"Follower of layer B", 9.0f, 57.0f, 0.0f, 0.8f},
      {"Follower of the sidechain (clamped to 1)", 9.0f, 58.0f, 0.0f, 1.0f},
      {"Add refuses layer B", 0.0f, 57.0f, 0.0f, 0.0f},
      {"Follower with input 59", 9.0f, 59.0f, 0.0f, 0.0f},
      {"input B is never a level", 0.0f, 0.0f, 57.0f, 0.0f},
      // 0.3 + 0.6 x 0.5 from two macros no route reads.
      {"Add of two macros", 0.0f, 25.0f, 26.0f, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalRig rig;
    rig.routes({route(1, "cmb.1", "fx.mix")});
    rig.set("cmb.1.op", c.op);
    rig.set("cmb.1.srca", c.input_a);
    rig.set("cmb.1.srcb", c.input_b);
    rig.set("mac.m1", 0.3f);
    rig.set("mac.m2", 0.6f);
    rig.input.layer_a_level = 0.2f;
    rig.input.layer_b_level = 0.8f;
    rig.input.sidechain_level = 1.7f;
    // 200 periods of 16 samples are about 67 ms, which lets the Follower settle to within the
    // tolerance.
    for (std::uint64_t p = 0; p < 200; ++p) rig.pass(p * kControlPeriod);
    EXPECT_NEAR(rig.plan.source_values[kSourceCombiner1], c.want, 1e-4f);
  }
  // NaN and negative levels count as silence.
  GlobalRig rig;
  rig.input.layer_a_level = kGlobalNaN;
  rig.input.layer_b_level = -0.5f;
  rig.pass(0);
  EXPECT_EQ(rig.plan.layer_a_level, 0.0f);
  EXPECT_EQ(rig.plan.layer_b_level, 0.0f);
}

TEST(GlobalPass, OnlyNeededSourcesAreEvaluated) {
  GlobalRig rig;
  // lfo.3 feeds no route but the combiner that one route uses; lfo.2 feeds
  // nothing.
  rig.routes({route(1, "lfo.1", "fx.mix"), route(2, "cmb.1", "fx.mix")});
  // Input 9 is lfo.3.
  rig.set("cmb.1.srca", 9.0f);
  // A copy, not a reference, so that the position and the random generator can be compared with
  // their values before the passes.
  const LfoState idle = rig.plan.lfo_states[1];
  for (std::uint64_t p = 0; p < 10; ++p) rig.pass(p * kControlPeriod);

  // Need spreads backwards from the routes: lfo.1 is read directly, and lfo.3 through cmb.1. An
  // LFO outside that set is not even started, so its generator draws nothing.
  EXPECT_TRUE(rig.plan.needed[kSourceLfo1]);
  EXPECT_FALSE(rig.plan.needed[kSourceLfo1 + 1]);
  EXPECT_TRUE(rig.plan.needed[kSourceLfo1 + 2]);
  EXPECT_TRUE(rig.plan.lfo_states[0].started);
  EXPECT_TRUE(rig.plan.lfo_states[2].started);
  const LfoState& lfo2 = rig.plan.lfo_states[1];
  EXPECT_FALSE(lfo2.started);
  EXPECT_EQ(lfo2.position, idle.position);
  EXPECT_EQ(lfo2.rng, idle.rng);
  EXPECT_EQ(rig.plan.source_values[kSourceLfo1 + 1], 0.0f);
}

// ------------------------------------------------------- sound-wide sources

TEST(GlobalPass, SoundWideSourcesAreClampedIntoTheLayer) {
  struct Case {
    const char* name;
    const char* source;
    std::uint8_t number;
    std::uint8_t polarity;
    std::function<void(GlobalRig&)> setup;
    float want_source;
  };
  // Macros, XY and most performance inputs are held to 0..1, the pattern lanes and pitch bend to
  // -1..1, and NaN counts as 0. The perf array starts at source number 34, hence the index of
  // number - 34.
  const std::vector<Case> cases = {
      {"macro above 1", "mac.m1", kSourceMacro1, 0, [](GlobalRig& r) { r.set("mac.m1", 1.7f); }, 1.0f},
      {"macro below 0", "mac.m1", kSourceMacro1, 0, [](GlobalRig& r) { r.set("mac.m1", -0.2f); }, 0.0f},
      {"macro NaN", "mac.m1", kSourceMacro1, 0, [](GlobalRig& r) { r.set("mac.m1", kGlobalNaN); }, 0.0f},
      {"XY x", "xy.x", kSourceXyX, 0, [](GlobalRig& r) { r.set("xy.x", 0.25f); }, 0.25f},
      {"XY y above 1", "xy.y", kSourceXyY, 0, [](GlobalRig& r) { r.set("xy.y", 1.5f); }, 1.0f},
      {"lane A above 1", "a.pat", kSourceLaneA, 1, [](GlobalRig& r) { r.input.lane_a = 2.0f; }, 1.0f},
      {"lane B", "b.pat", kSourceLaneB, 1, [](GlobalRig& r) { r.input.lane_b = -0.5f; }, -0.5f},
      {"lane A NaN", "a.pat", kSourceLaneA, 1, [](GlobalRig& r) { r.input.lane_a = kGlobalNaN; }, 0.0f},
      {"mod wheel above 1", "perf.modwheel", 37, 0, [](GlobalRig& r) { r.input.perf[37 - 34] = 1.5f; }, 1.0f},
      {"pressure below 0", "perf.pressure", 39, 0, [](GlobalRig& r) { r.input.perf[39 - 34] = -1.0f; }, 0.0f},
      {"expression NaN", "perf.expression", 45, 0, [](GlobalRig& r) { r.input.perf[45 - 34] = kGlobalNaN; }, 0.0f},
      {"pitch bend below -1", "perf.pitchbend", 38, 1, [](GlobalRig& r) { r.input.perf[38 - 34] = -3.0f; }, -1.0f},
      {"pitch bend", "perf.pitchbend", 38, 1, [](GlobalRig& r) { r.input.perf[38 - 34] = 0.25f; }, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalRig rig;
    SoundRoute r = route(1, c.source, "fx.mix");
    r.pol = c.polarity;
    rig.routes({r});
    // Base 50 with depth 0.5 over a range of 100 lets a source from -1 to 1 land between 0 and
    // 100. The row's own limits therefore cannot hide a source that was not held to its range.
    rig.set("fx.mix", 50.0f);
    rig.set("mod.1.amount", 0.5f);
    c.setup(rig);
    rig.pass(0);
    EXPECT_EQ(rig.plan.source_values[c.number], c.want_source);
    EXPECT_NEAR(rig.layer("fx.mix"), 50.0f + 50.0f * c.want_source, 1e-4f);
  }
}

TEST(GlobalPass, SampleAccurateTargetsGetTheLfoPerSample) {
  GlobalRig rig;
  SoundRoute r = global_bi(route(1, "lfo.1", "fx.pitch"));
  rig.routes({r});
  // At 100 Hz a period of 16 samples covers 1/30 of a cycle, enough for a value held over the
  // whole period to miss the tolerance.
  rig.set("lfo.1.rate", 100.0f);
  rig.set("mod.1.amount", 0.25f);
  const std::uint16_t row = rig.slot("fx.pitch");
  for (std::uint64_t period = 0; period < 40; ++period) {
    rig.pass(period * kControlPeriod);
    ASSERT_EQ(rig.plan.layer.sample_rows.size(), 1u);
    ASSERT_EQ(rig.plan.layer.sample_rows[0], row);
    const ControlLanes& lanes = rig.plan.layer.sample_values[0];
    for (std::size_t i = 0; i < kControlPeriod; ++i) {
      // The LFO starts at phase 0 on the first pass.
      const double turns = 100.0 * static_cast<double>(period * kControlPeriod + i) / kGlobalRate;
      const double want = std::sin(2.0 * std::numbers::pi * turns);
      ASSERT_NEAR(rig.plan.source_samples[kSourceLfo1][i], want, 2e-5) << "period " << period << " lane " << i;
      // Bipolar, depth 0.25 over a range of 200.
      ASSERT_NEAR(lanes[i], 50.0 * want, 2e-3) << "period " << period << " lane " << i;
    }
    // The row's single value is that of the period's first sample, for readers that do not take
    // the lanes.
    EXPECT_EQ(rig.plan.layer.values[row], lanes[0]);
  }
  // The lanes were worked out on a copy: the state itself moved one period.
  EXPECT_NEAR(rig.plan.lfo_states[0].position, 100.0 * 39.0 * 16.0 / kGlobalRate, 1e-9);
}

TEST(GlobalPass, MotionIsReadBeforeTheLayerIsCleared) {
  GlobalRig rig;
  rig.routes({route(1, "mac.m1", "qc.motion")});
  rig.set("mac.m1", 0.25f);
  rig.set("qc.motion", -0.5f);
  // Nothing has been written yet, so motion is the base -0.5. The same pass then writes -0.5 +
  // 0.25 x 2 = 0 into the layer, and that is what the next pass reads as motion.
  rig.pass(0);
  EXPECT_EQ(rig.plan.motion, -0.5f);
  EXPECT_FLOAT_EQ(rig.layer("qc.motion"), 0.0f);
  // The modulated value is heard one period late.
  rig.pass(16);
  EXPECT_FLOAT_EQ(rig.plan.motion, 0.0f);
  // The pass at 32 still reads 0 from the layer and then writes 3 + 0.5, held to the row's top of
  // 1. The pass at 48 picks up that 1.
  rig.set("qc.motion", 3.0f);
  rig.pass(32);
  EXPECT_FLOAT_EQ(rig.plan.motion, 0.0f);
  rig.pass(48);
  EXPECT_FLOAT_EQ(rig.plan.motion, 1.0f);
}

// --------------------------------------------------------- restart, release

TEST(GlobalPass, NoteTriggeredGlobalLfosRestartAfterSilence) {
  struct Case {
    const char* name;
    float trig;
    bool voices_before;
    double want_position;
  };
  const Case cases[] = {
      {"Note after silence", 1.0f, false, 0.0},
      {"Note while voices ran", 1.0f, true, 0.2},
      {"Free after silence", 0.0f, false, 0.2},
      {"Bar after silence", 2.0f, false, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalRig rig;
    rig.routes({route(1, "lfo.1", "fx.mix")});
    rig.set("lfo.1.trig", c.trig);
    VoiceModContext voice;
    // The restart that this first note asks for is used up by the pass at 0, so all four cases
    // stand at 0.1 after 4800 samples.
    rig.plan.begin_note(voice, NoteStart{});
    rig.pass(0);
    // What decides is whether voices ran in the period before the next note: with a voice
    // sounding, a new note must not pull a shared LFO back to its start.
    if (c.voices_before) rig.plan.voices_passed = 1;
    rig.pass(4800);
    EXPECT_NEAR(rig.plan.lfo_states[0].position, 0.1, 1e-12);

    rig.plan.begin_note(voice, NoteStart{.note_id = 1});
    rig.pass(9600);
    EXPECT_NEAR(rig.plan.lfo_states[0].position, c.want_position, 1e-12);
    // The request is cleared by the pass even when no LFO acted on it. Left standing, it would
    // restart the LFO in a later period.
    EXPECT_FALSE(rig.plan.restart_pending);
  }
}

TEST(GlobalPass, GlobalLfosAreReleasedWhenTheLastNoteEnds) {
  GlobalRig rig;
  rig.routes({route(1, "lfo.1", "fx.mix")});
  const LfoState& lfo = rig.plan.lfo_states[0];

  rig.pass(0);  // no note held: released at once
  EXPECT_TRUE(lfo.released);

  VoiceModContext first;
  VoiceModContext second;
  rig.plan.begin_note(first, NoteStart{.note_id = 1});
  rig.plan.begin_note(second, NoteStart{.note_id = 2});
  rig.pass(16);  // the restart after silence takes the release back
  EXPECT_FALSE(lfo.released);
  EXPECT_EQ(lfo.end, std::numeric_limits<double>::infinity());

  // The second note is still held, so the LFO must stay unreleased over the next 998 passes.
  rig.plan.release_note(first, 0.5f);
  for (std::uint64_t p = 2; p < 1000; ++p) rig.pass(p * kControlPeriod);
  EXPECT_FALSE(lfo.released);

  rig.plan.release_note(second, 0.5f);
  const double before = lfo.position;
  rig.pass(1000 * kControlPeriod);
  EXPECT_TRUE(lfo.released);
  // The LFO restarted at sample 16 and has moved 998 periods since, 998 x 16 / 48000 = 0.33 cycle,
  // so the release sets its end at 1, the close of the running cycle.
  EXPECT_EQ(lfo.end, std::ceil(before));
}

// ------------------------------------------------------------- depth, faults

TEST(GlobalPass, ADepthChangeIsHeardNextPeriodWithoutARecompile) {
  GlobalRig rig;
  rig.routes({route(1, "mac.m1", "fx.mix")});
  const CompiledRoutes* compiled = rig.plan.compiled.get();
  rig.pass(0);
  EXPECT_FLOAT_EQ(rig.layer("fx.mix"), 70.0f);
  struct Step {
    float depth;
    float want;
  };
  // mac.m1 stands at 0.5, so the result is 20 + 50 x depth: 0.5 gives 45 and -0.3 gives 5. At -1
  // the sum of -30 is held to the row's bottom. Depth 2 counts as 1, since otherwise the row would
  // reach 100, and a NaN depth adds nothing.
  const Step steps[] = {{0.5f, 45.0f}, {-0.3f, 5.0f}, {-1.0f, 0.0f}, {2.0f, 70.0f}, {kGlobalNaN, 20.0f}};
  std::uint64_t position = 0;
  for (const Step& s : steps) {
    rig.set("mod.1.amount", s.depth);
    rig.pass(position += kControlPeriod);
    EXPECT_FLOAT_EQ(rig.layer("fx.mix"), s.want) << "depth " << s.depth;
    // The same compiled object is still installed, so the depth was read from the base bank during
    // the pass.
    EXPECT_EQ(rig.plan.compiled.get(), compiled);
  }
}

TEST(GlobalPass, AShortBaseBankLeavesEverythingUntouched) {
#ifndef NDEBUG
  GTEST_SKIP() << "a debug build stops at the assertion";
#endif
  GlobalRig rig;
  rig.routes({route(1, "lfo.1", "fx.mix"), route(2, "mac.m1", "fx.pitch")});
  rig.pass(0);
  rig.pass(4800);
  // These are copies taken after two good passes, so the refused passes below can be compared with
  // them.
  const float mix = rig.layer("fx.mix");
  const LfoState lfo = rig.plan.lfo_states[0];
  const auto sources = rig.plan.source_values;
  const auto touched = rig.plan.layer.touched;

  const std::vector<float> full = rig.base;
  // One value short is enough for the pass to be refused as a whole: the new performance value is
  // not taken over either, and the position stays at 4800.
  rig.base.pop_back();
  rig.input.perf[0] = 1.0f;
  rig.pass(9600);
  EXPECT_EQ(rig.plan.last_position, 4800u);
  EXPECT_EQ(rig.layer("fx.mix"), mix);
  EXPECT_EQ(rig.plan.layer.touched, touched);
  EXPECT_EQ(rig.plan.lfo_states[0].position, lfo.position);
  EXPECT_EQ(rig.plan.lfo_states[0].output, lfo.output);
  EXPECT_EQ(rig.plan.source_values, sources);
  EXPECT_EQ(rig.plan.perf[0], 0.0f);

  // An empty bank as well; the full one works again.
  rig.base.clear();
  rig.pass(9600);
  EXPECT_EQ(rig.plan.last_position, 4800u);
  rig.base = full;
  // The refused passes left no trace in the position, so this one makes a full step of 4800
  // samples and the LFO moves on.
  rig.pass(9600);
  EXPECT_EQ(rig.plan.last_position, 9600u);
  EXPECT_NE(rig.plan.lfo_states[0].position, lfo.position);
}

TEST(GlobalPass, TenThousandPassesAllocateNothing) {
  GlobalRig rig;
  // The routes cover a sample-accurate target, a focus route, a layer row, a combiner, a modulated
  // depth and a modulated LFO setting.
  rig.routes({global_bi(route(1, "lfo.1", "fx.pitch")), route(2, "env.1", "fx.mix"), route(3, "mac.m1", "a.f1.cut"),
              route(4, "cmb.1", "fx.mix"), route(5, "lfo.2", "mod.3.amount"), route(6, "perf.modwheel", "lfo.1.rate"),
              route(7, "xy.x", "fx.pitch")});
  rig.set("cmb.1.srca", 8.0f);
  rig.input.transport_valid = true;
  rig.input.playing = true;
  std::vector<VoiceModContext> voices(4);
  // Setup and the first pass run before the counter exists, so what they allocate is not counted.
  rig.pass(0);

  engine::test::CountedHeapCalls heap;
  // Notes start and end, depth and performance values change, and voices_passed alternates between
  // 0 and 1. Restarts, releases and both the kept and the dropped route cache are thus met while
  // the heap is counted.
  for (std::uint64_t p = 1; p <= 10000; ++p) {
    if (p % 50 == 0) rig.plan.begin_note(voices[p % 4], NoteStart{.note_id = static_cast<std::uint32_t>(p)});
    if (p % 70 == 0) rig.plan.release_note(voices[p % 4], 0.5f);
    rig.base[rig.slot("mod.1.amount")] = static_cast<float>(p % 7) / 7.0f;
    rig.input.position_beats = static_cast<double>(p) * 0.01;
    rig.input.perf[37 - 34] = static_cast<float>(p % 3) / 3.0f;
    rig.plan.voices_passed = static_cast<std::uint32_t>(p % 2);
    rig.pass(p * kControlPeriod);
  }
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace pellam
