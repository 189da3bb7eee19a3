/*
 * Runs the per-voice modulation pass on small hand-made parameter tables and compares the voice
 * contexts, the target accumulators, the route cache and the output layer with values worked out
 * independently. A test adds rows, compiles routes into a fresh plan, starts notes and then
 * evaluates voices one control period of 16 samples at a time. The plan is shared by the voices of
 * a test, while each context carries one note's state between passes. What the sound-wide pass
 * would normally have prepared is written into the plan by hand, after building and before the
 * first pass.
 */
#include "engine/pellam/pellam-mod/voice_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-core/stream_constants.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-mod/mod_settings.h"
#include "engine/pellam/pellam-mod/route_compiler.h"
#include "engine/pellam/pellam-mod/tests/route_rig.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

using route_rig::RigTable;

// At this rate a period of 16 samples lasts a third of a millisecond, so 3000 periods make one
// second.
constexpr float vp_rate = 48000.0f;
constexpr double vp_step = 1.0 / 48000.0;
constexpr float vp_nan = std::numeric_limits<float>::quiet_NaN();

// What the sound-wide pass decides before the voices run, set by hand so
// that each test states the scopes it relies on: the default per-voice and
// bipolar tables, the routes' sources needed, a layer row or a per-voice
// source's row written per voice, and each route's scope from its target
// and sources.
void vp_scopes(ModPlan& plan) {
  // The compiled routes must already be installed. The tables are filled in dependency order:
  // target scopes read per_voice, and route scopes read the target scopes.
  const CompiledRoutes& routes = *plan.compiled;
  plan.per_voice.fill(false);
  plan.bipolar.fill(false);
  for (std::uint8_t n = 0; n < kModSourceCount; ++n) {
    const bool perf_voice = n == 34 || n == 35 || n == 36 || (n >= 40 && n <= 43) || n >= 51;
    // Below lane A everything but the combiners runs per voice. From lane A on, just the listed
    // indices do, so macros count as sound-wide.
    plan.per_voice[n] = n < kSourceLaneA ? !is_combiner_source(n) : perf_voice;
    plan.bipolar[n] = (n >= kSourceLfo1 && n <= kSourceLaneB) || n == 36 || n == 38 || n == 41 || n == 53;
    plan.needed[n] = (routes.used_sources >> n & 1u) != 0;
  }
  plan.target_scope.fill(false);
  for (std::size_t j = 0; j < routes.targets.size(); ++j) {
    const MatrixTarget& target = routes.targets[j];
    // The owner is tested before the lookup because owner_index refers to a source only when the
    // owner is Source; for a route or layer row it would pick an unrelated entry.
    plan.target_scope[j] = target.owner == RowOwner::Layer ||
                           (target.owner == RowOwner::Source && plan.per_voice[target.owner_index]);
  }
  plan.route_scope.fill(0);
  for (std::size_t r = 0; r < routes.routes.size(); ++r) {
    const CompiledRoute& route = routes.routes[r];
    // Indices at or past kModSourceCount count as not per-voice, and the comparison keeps them
    // from reading beyond the table.
    const auto voiced = [&](std::uint8_t s) { return s < kModSourceCount && plan.per_voice[s]; };
    if (plan.target_scope[route.target]) {
      // Scope 1 means the target is written per voice, scope 2 a sound-wide target fed by some
      // per-voice source, and 0 the rest. The target is tested first, so a per-voice source into a
      // layer row is 1, not 2.
      plan.route_scope[r] = 1;
    } else if (voiced(route.source) || voiced(route.second_source) || voiced(route.via)) {
      plan.route_scope[r] = 2;
    }
  }
}

// Holds what one voice pass needs: the table, the plan, one base value per row and an output layer
// of the same length. Changes to defaults belong before build(), which copies them into the base.
// Changes to the plan or through set() belong after it, because build() replaces the plan and
// refills the base.
struct VoiceRig {
  RigTable table;
  ModPlan plan;
  std::vector<float> base;
  BankLayer layer;

  // Rows are added first; then the routes are compiled into a fresh plan.
  void build(const std::vector<SoundRoute>& routes, const CurveSet& curves = {}) {
    plan = build_mod_plan(table.view(), vp_rate, 11);
    auto compiled = compile_mod_plan(routes, table.view(), curves);
    // A failed ASSERT in a helper returns from the helper alone. The calling test would carry on
    // with a plan that has no compiled routes, an empty base and no scopes, so look at this
    // message first when later checks fail too.
    ASSERT_TRUE(compiled.has_value()) << compiled.error().text;
    plan.install(std::move(*compiled));
    base.clear();
    for (const ParamRow& row : table.rows) base.push_back(static_cast<float>(row.default_value));
    layer = BankLayer(table.rows.size());
    vp_scopes(plan);
  }

  std::uint16_t row(std::string_view key) const { return table.slot_of(key); }
  // Turns a row into its index in target_state. The tests ask for it on rows that a route writes
  // to.
  std::uint16_t target(std::string_view key) const { return plan.compiled->row_targets[row(key)]; }
  void set(std::string_view key, float value) { base[row(key)] = value; }

  void start(VoiceModContext& context, std::uint32_t id, float note = 60.0f, std::uint8_t voice = 0,
             std::uint8_t part = 0) {
    plan.begin_note(context, NoteStart{.velocity = 1.0f, .note = note, .note_id = id, .voice_index = voice,
                                       .part = part});
  }

  void pass(VoiceModContext& context, std::uint64_t period, BankLayer& into) {
    // The pass copies the input's note and velocity into the context, so handing back the
    // context's own values leaves them as they are. Positions are in samples: period 3 is position
    // 48.
    const VoiceBlockInput input{base, {}, context.velocity, context.note};
    plan.eval_voice(period * kControlPeriod, context, input, into);
  }
  void pass(VoiceModContext& context, std::uint64_t period) { pass(context, period, layer); }

  float value(std::string_view key) const { return layer.values[row(key)]; }
};

// A pol of 0 makes the route unipolar and 1 makes it bipolar.
SoundRoute vp_route(std::uint8_t slot, std::string_view src, std::string_view dst, std::uint8_t pol = 0) {
  SoundRoute r = route_rig::route(slot, src, dst);
  r.pol = pol;
  return r;
}

// The key source gives 1 at note 127 and -1 at note 0, so the cached sign tells which voice wrote
// it. The note started last takes the focus, here the low one. Without a focus each voice
// overwrites the cache in turn, and the high voice, passed second, leaves 1.
TEST(VoicePass, OnlyTheFocusVoiceFillsTheRouteCacheAndWithoutFocusTheLastOneDoes) {
  VoiceRig rig;
  rig.table.add("fx.mix");
  rig.build({vp_route(1, "perf.key", "fx.mix", 1)});
  ASSERT_EQ(rig.plan.route_scope[0], 2);

  VoiceModContext high;
  VoiceModContext low;
  rig.start(high, 1, 127.0f);
  rig.start(low, 2, 0.0f);
  ASSERT_TRUE(rig.plan.focus_valid);
  ASSERT_EQ(rig.plan.focus_note, 2u);

  // 9 lies outside the -1..1 the route can produce, so any write to the cache would be visible.
  ControlLanes untouched;
  untouched.fill(9.0f);
  rig.plan.route_cache[0] = untouched;
  rig.pass(high, 0);
  EXPECT_EQ(rig.plan.route_cache[0], untouched) << "a voice that is not the focus leaves the cache";
  rig.pass(low, 0);
  for (const float v : rig.plan.route_cache[0]) EXPECT_FLOAT_EQ(v, -1.0f);
  EXPECT_EQ(rig.plan.voices_passed, 2u);
  EXPECT_EQ(rig.plan.latest_note, 2u);

  rig.plan.focus_valid = false;
  rig.pass(low, 1);
  rig.pass(high, 1);
  for (const float v : rig.plan.route_cache[0]) EXPECT_FLOAT_EQ(v, 1.0f);
  // A sound-wide target is never written into the voice layer.
  EXPECT_TRUE(std::isnan(rig.value("fx.mix")));
}

// The key maps as note / 127 * 2 - 1, so 63.5 gives 0, and the voice number as index / 31, so 15
// gives 15/31. Both stop at 1 for larger input. For the pressure and MPE sources a NaN in the
// note's own expression means no value, and the sound-wide one is used; if that is NaN as well,
// the result is 0.
TEST(VoicePass, PerformanceSourcesFollowTheNoteAndFallBackToTheSoundWideValues) {
  struct Case {
    const char* name;
    std::uint8_t source;
    std::function<void(VoiceModContext&, ModPlan&)> setup;
    float expected;
  };
  // Sources from 34 on read perf at source - 34, so 40 reads perf[6], and the note's own value for
  // sources 40 to 43 sits in expression at source - 40. Cases that set perf alone rely on a
  // started note having no expression of its own.
  const std::vector<Case> cases = {
      {"key 127", 36, [](VoiceModContext& c, ModPlan&) { c.note = 127.0f; }, 1.0f},
      {"key 0", 36, [](VoiceModContext& c, ModPlan&) { c.note = 0.0f; }, -1.0f},
      {"key 63.5", 36, [](VoiceModContext& c, ModPlan&) { c.note = 63.5f; }, 0.0f},
      {"key NaN", 36, [](VoiceModContext& c, ModPlan&) { c.note = vp_nan; }, 0.0f},
      {"key past the top", 36, [](VoiceModContext& c, ModPlan&) { c.note = 300.0f; }, 1.0f},
      {"voice 0", 51, [](VoiceModContext& c, ModPlan&) { c.voice_index = 0; }, 0.0f},
      {"voice 15", 51, [](VoiceModContext& c, ModPlan&) { c.voice_index = 15; }, 15.0f / 31.0f},
      {"voice 31", 51, [](VoiceModContext& c, ModPlan&) { c.voice_index = 31; }, 1.0f},
      {"voice 200", 51, [](VoiceModContext& c, ModPlan&) { c.voice_index = 200; }, 1.0f},
      {"velocity below", 34, [](VoiceModContext& c, ModPlan&) { c.velocity = -0.5f; }, 0.0f},
      {"velocity NaN", 34, [](VoiceModContext& c, ModPlan&) { c.velocity = vp_nan; }, 0.0f},
      {"velocity above", 34, [](VoiceModContext& c, ModPlan&) { c.velocity = 1.5f; }, 1.0f},
      {"velocity", 34, [](VoiceModContext& c, ModPlan&) { c.velocity = 0.25f; }, 0.25f},
      {"release velocity unclamped", 35, [](VoiceModContext& c, ModPlan&) { c.release_velocity = 1.75f; }, 1.75f},
      {"poly pressure own", 40,
       [](VoiceModContext& c, ModPlan& p) {
         c.expression[0] = 0.7f;
         p.perf[6] = 0.3f;
       },
       0.7f},
      {"poly pressure NaN takes the sound-wide one", 40,
       [](VoiceModContext& c, ModPlan& p) {
         c.expression[0] = vp_nan;
         p.perf[6] = 0.3f;
       },
       0.3f},
      {"poly pressure both NaN", 40, [](VoiceModContext&, ModPlan& p) { p.perf[6] = vp_nan; }, 0.0f},
      {"poly pressure clamped", 40, [](VoiceModContext& c, ModPlan&) { c.expression[0] = 1.5f; }, 1.0f},
      {"MPE pitch sound-wide", 41, [](VoiceModContext&, ModPlan& p) { p.perf[7] = -0.4f; }, -0.4f},
      {"MPE pitch NaN", 41, [](VoiceModContext&, ModPlan& p) { p.perf[7] = vp_nan; }, 0.0f},
      {"MPE pitch clamped", 41, [](VoiceModContext& c, ModPlan&) { c.expression[1] = -3.0f; }, -1.0f},
      {"MPE slide sound-wide clamped", 42, [](VoiceModContext&, ModPlan& p) { p.perf[8] = 2.0f; }, 1.0f},
      {"MPE press own", 43, [](VoiceModContext& c, ModPlan&) { c.expression[3] = 0.6f; }, 0.6f},
      {"MPE press negative", 43, [](VoiceModContext& c, ModPlan&) { c.expression[3] = -0.6f; }, 0.0f},
      {"alternate", 52, [](VoiceModContext& c, ModPlan&) { c.alternate = 1.0f; }, 1.0f},
      {"note random", 54, [](VoiceModContext& c, ModPlan&) { c.note_random = 0.375f; }, 0.375f},
      {"unison has no value", 53, [](VoiceModContext&, ModPlan&) {}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceRig rig;
    rig.table.add("a.s1.level");
    rig.build({});
    VoiceModContext context;
    rig.start(context, 1);
    // No route uses the source, so it must be marked needed by hand, and after build(), which
    // derives the flags from the routes.
    rig.plan.needed[c.source] = true;
    // Runs after the note has started, since starting sets the note, velocity and voice index that
    // a case overrides. The input below is built later still, because it carries the context's
    // note and velocity into the pass and would otherwise undo the change.
    c.setup(context, rig.plan);
    const VoiceBlockInput input{rig.base, {}, context.velocity, context.note};
    rig.plan.eval_voice(0, context, input, rig.layer);
    EXPECT_FLOAT_EQ(context.sources[c.source], c.expected);
  }
}

TEST(VoicePass, PerformanceSourcesArriveThroughRoutesFromTheBlockInput) {
  VoiceRig rig;
  rig.table.add("a.s1.level", 0, -1.0, 1.0);
  rig.table.add("a.s2.level", 0, 0.0, 1.0);
  rig.table.add("a.s3.level", 0, 0.0, 1.0);
  rig.build({vp_route(1, "perf.key", "a.s1.level", 1), vp_route(2, "perf.velocity", "a.s2.level"),
             vp_route(3, "perf.alternate", "a.s3.level")});
  VoiceModContext first;
  VoiceModContext second;
  // The order of these two starts matters: the alternate value is 0 for the first note and 1 for
  // the second.
  rig.start(first, 1);
  rig.start(second, 2);
  // Differs from the note's starting values of 60 and 1, so the results show that the pass uses
  // the block input and not what begin_note stored.
  const VoiceBlockInput input{rig.base, {}, 0.5f, 127.0f};
  rig.plan.eval_voice(0, first, input, rig.layer);
  EXPECT_EQ(first.note, 127.0f);
  EXPECT_EQ(first.velocity, 0.5f);
  // Base 0 of a -1..1 row sits at the middle; +1 of the key takes it to the top.
  EXPECT_FLOAT_EQ(rig.value("a.s1.level"), 1.0f);
  EXPECT_FLOAT_EQ(rig.value("a.s2.level"), 0.5f);
  // The first note draws alternate 0, which moves nothing: the base stays.
  EXPECT_EQ(rig.value("a.s3.level"), 0.0f);
  rig.pass(second, 0);
  EXPECT_FLOAT_EQ(rig.value("a.s3.level"), 1.0f);
}

// A period advances the phase by 5.5 * 16 / 48000, about 0.00183 turns, so the 3000 periods cover
// five and a half cycles and reach both extremes. The swing is motion * 50 either way, so Motion
// 0.5 moves the row between -25 and 25.
TEST(VoicePass, MotionSwingsTheFineRowsAtFiveAndAHalfHertz) {
  for (const float motion : {0.5f, 1.0f, 0.0f, -0.5f}) {
    SCOPED_TRACE(motion);
    VoiceRig rig;
    route_rig::add_fine_rows(rig.table);
    rig.build({});
    rig.plan.motion = motion;
    VoiceModContext context;
    rig.start(context, 1);
    const std::uint16_t fine = rig.row("a.s1.fine");
    const std::uint16_t other = rig.row("b.s3.fine");
    float top = -1000.0f;
    float bottom = 1000.0f;
    const std::uint64_t periods = 3000;  // one second
    for (std::uint64_t p = 0; p < periods; ++p) {
      // Taken before the pass, because the pass advances it. Subtracting the floor below mirrors
      // the wrap into 0..1.
      const double phase = context.vibrato_phase;
      rig.pass(context, p);
      const double expected_phase = p == 0 ? 0.0 : phase + 5.5 * 16.0 * vp_step;
      ASSERT_NEAR(context.vibrato_phase, expected_phase - std::floor(expected_phase), 1e-9);
      // The phase check above still applies here: the phase keeps running without Motion, while
      // the fine rows stay unwritten, which reads as NaN.
      if (motion <= 0.0f) {
        ASSERT_TRUE(std::isnan(rig.layer.values[fine])) << "no Motion, no vibrato";
        continue;
      }
      const float swing = motion * 50.0f * sin_turns_f32(static_cast<float>(context.vibrato_phase));
      ASSERT_NEAR(rig.layer.values[fine], swing, 1e-3);
      ASSERT_EQ(rig.layer.values[other], rig.layer.values[fine]);
      ASSERT_EQ(rig.layer.sample_rows.size(), kFineTargetCount);
      // The vibrato is evaluated once per period, so its 16 lanes are equal and match the block
      // value.
      for (const float lane : rig.layer.sample_values[0]) ASSERT_EQ(lane, rig.layer.values[fine]);
      top = std::max(top, rig.layer.values[fine]);
      bottom = std::min(bottom, rig.layer.values[fine]);
    }
    if (motion > 0.0f) {
      // The nearest pass misses the true peak by at most half a phase step, which costs less than
      // 0.001 at full Motion, well inside the tolerance.
      EXPECT_NEAR(top, motion * 50.0f, 0.05f);
      EXPECT_NEAR(bottom, -motion * 50.0f, 0.05f);
    }
  }
}

// The block part is the middle of the route's output range and the spread is half its width, with
// the sign of the depth. Unipolar at depth -0.5 runs from 0 to -0.5, giving -0.25 for both. The
// drawn curve runs from 0.2 to 0.6, giving 0.4 and 0.2, while its bipolar form is mirrored to
// -0.6..0.6, giving 0 and 0.6.
TEST(VoicePass, UnisonRoutesSpreadOverTheirOutputRange) {
  CurveSet curves;
  // A drawn curve from 0.2 at 0 to 0.6 at 1.
  curves.points["mod.1"] = {CurvePoint{0.0f, 0.2f, 0.0f}, CurvePoint{1.0f, 0.6f, 0.0f}};
  struct Case {
    const char* name;
    std::uint8_t pol;
    std::uint8_t curve;
    const char* dst;
    float depth;
    std::optional<float> via;  // mac.m1's value
    // A middle of 0 leaves the block sum untouched instead of adding nothing to it, which is why
    // the bipolar cases and a via of 0 expect false here.
    bool block_touched;
    float block;
    float spread;
  };
  const std::vector<Case> cases = {
      {"bi", 1, kRouteCurveLinear, "a.s1.level", 1.0f, {}, false, 0.0f, 1.0f},
      {"uni", 0, kRouteCurveLinear, "a.s1.level", 1.0f, {}, true, 0.5f, 0.5f},
      {"uni half depth negative", 0, kRouteCurveExp, "a.s1.level", -0.5f, {}, true, -0.25f, -0.25f},
      {"depth past 1 clamps", 1, kRouteCurveS, "a.s1.level", 3.0f, {}, false, 0.0f, 1.0f},
      {"drawn uni", 0, kRouteCurveDrawn, "a.s1.level", 1.0f, {}, true, 0.4f, 0.2f},
      {"drawn bi", 1, kRouteCurveDrawn, "a.s1.level", 1.0f, {}, false, 0.0f, 0.6f},
      {"via halves", 1, kRouteCurveLinear, "a.s1.level", 1.0f, 0.5f, false, 0.0f, 0.5f},
      {"via at 0 silences", 0, kRouteCurveLinear, "a.s1.level", 1.0f, 0.0f, false, 0.0f, 0.0f},
      {"discrete target gets no centre", 0, kRouteCurveLinear, "a.s1.on", 1.0f, {}, false, 0.0f, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VoiceRig rig;
    rig.table.add("a.s1.level");
    rig.table.add("a.s1.on", param_flags::kToggleRow);
    rig.table.add("mod.1.amount", 0, -1.0, 1.0);
    rig.table.add("mac.m1");
    SoundRoute route = vp_route(1, "perf.unisonindex", c.dst, c.pol);
    route.curve = c.curve;
    if (c.via) route.via = "mac.m1";
    rig.build({route}, curves);
    // Follows build(), which would otherwise overwrite it with the row's default.
    rig.set("mod.1.amount", c.depth);
    // A macro is sound-wide, so the voice pass reads it from the plan and not from the voice's own
    // sources.
    if (c.via) rig.plan.source_values[kSourceMacro1] = *c.via;
    VoiceModContext context;
    rig.start(context, 1);
    rig.pass(context, 0);
    const TargetAccumulator& target = rig.plan.target_state[rig.target(c.dst)];
    EXPECT_EQ(target.block_touched, c.block_touched);
    if (c.block_touched) {
      EXPECT_FLOAT_EQ(target.block_sum, c.block);
    }
    // Holds even for a via of 0: the route is still recorded as spreading, with a sum of 0.
    EXPECT_TRUE(target.spread_touched);
    EXPECT_NEAR(target.spread_sum, c.spread, 1e-6f);
    // A discrete target takes no spread.
    EXPECT_EQ(rig.layer.spread_count, std::string_view(c.dst) == "a.s1.on" ? 0u : 1u);
  }
}

// The lone voice is the focus and the route has scope 2, which would normally fill the cache. A
// unison source has no single value to store there, so the marker must survive and neither part of
// the accumulator may be touched.
TEST(VoicePass, UnisonRoutesToASoundWideTargetAreLeftAlone) {
  VoiceRig rig;
  rig.table.add("fx.mix");
  rig.build({vp_route(1, "perf.unisonindex", "fx.mix", 1)});
  ASSERT_EQ(rig.plan.route_scope[0], 2);
  ControlLanes marked;
  marked.fill(3.0f);
  rig.plan.route_cache[0] = marked;
  VoiceModContext context;
  rig.start(context, 1);
  rig.pass(context, 0);
  const TargetAccumulator& target = rig.plan.target_state[rig.target("fx.mix")];
  EXPECT_FALSE(target.spread_touched);
  EXPECT_FALSE(target.block_touched);
  EXPECT_EQ(rig.plan.route_cache[0], marked);
}

// The monitored envelope stepped as the voice steps it: the period's step,
// then 15 one-sample steps on a copy.
ControlLanes vp_step_envelope(EnvState& state, const EnvShape& shape, const EnvSettings& settings, double dt) {
  ControlLanes lanes{};
  // Advances the real state by the whole period; its output becomes lane 0.
  envelope_step(state, shape, settings, nullptr, dt);
  lanes[0] = state.output;
  // The remaining lanes are looked ahead on a copy. Stepping the state itself would add 15 more
  // samples to each period, and the next period would start too late in the envelope.
  EnvState copy = state;
  for (std::size_t i = 1; i < kControlPeriod; ++i) {
    envelope_step(copy, shape, settings, nullptr, vp_step);
    lanes[i] = copy.output;
  }
  return lanes;
}

TEST(VoicePass, TheMonitoredEnvelopeIsRefreshedEveryPassWithoutRoutes) {
  // The part number is also the index of its amp envelope, which the monitor follows. The two
  // attack times differ, so following the wrong envelope would not match the reference.
  for (const std::uint8_t part : {std::uint8_t{0}, std::uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(part));
    VoiceRig rig;
    rig.table.add("a.aenv.a", 0, 0.0, 20.0).default_value = 0.002;
    rig.table.add("b.aenv.a", 0, 0.0, 20.0).default_value = 0.004;
    rig.build({});
    ASSERT_EQ(rig.plan.compiled->used_sources, 0u);
    VoiceModContext context;
    rig.start(context, 1, 60.0f, 0, part);
    ASSERT_EQ(context.monitor_source, part);

    const LayeredRead read{{}, {}, {}, rig.base};
    const EnvSettings settings = resolve_env_settings(rig.plan.envelopes[part], read);
    const EnvShape& shape = rig.plan.compiled->env_shapes[part];
    EnvState reference;
    // A started note's envelope is already running, so the reference has to begin in the same
    // stage.
    reference.stage_state = EnvStageState::Running;
    for (std::uint64_t p = 0; p < 200; ++p) {
      if (p == 120) rig.plan.release_note(context, 0.5f);
      // Set before the step of the same period, as the voice handles a release in the first pass
      // after release_note.
      if (p == 120) reference.release_pending = true;
      rig.pass(context, p);
      const ControlLanes expected = vp_step_envelope(reference, shape, settings, p == 0 ? 0.0 : 16.0 * vp_step);
      // Exact comparison works because the reference uses the same step function with the same
      // time steps in the same order.
      ASSERT_EQ(context.monitor, expected) << "period " << p;
      ASSERT_EQ(context.sources[part], expected[0]);
    }
    // The other part's envelope, neither needed nor monitored, never ran.
    EXPECT_EQ(context.envelopes[1 - part].output, 0.0f);
    EXPECT_EQ(context.envelopes[1 - part].phase, 0.0);
    EXPECT_EQ(rig.plan.voice_samples_mask, 0u) << "the monitor is no sample-accurate source";
  }
}

TEST(VoicePass, AMonitorBeyondTheEnvelopesFillsNothing) {
  VoiceRig rig;
  rig.table.add("a.s1.level");
  rig.build({});
  VoiceModContext context;
  rig.start(context, 1);
  // Source 7 is lfo.2, counting from lfo.1 at 6. The pass must neither fill the monitor from it
  // nor start running that LFO.
  context.monitor_source = 7;
  for (std::uint64_t p = 0; p < 4; ++p) rig.pass(context, p);
  EXPECT_EQ(context.monitor, ControlLanes{});
  EXPECT_EQ(context.lfos[1].position, 0.0) << "lfo.2 is neither needed nor an envelope";
}

// Time is the distance between two passes, and a first pass has no earlier one. Fifty passes
// therefore age the note by 49 periods.
TEST(VoicePass, ANotesFirstPassHasNoTimeStep) {
  VoiceRig rig;
  rig.table.add("a.s1.level", 0, -1.0, 1.0);
  rig.table.add("a.s2.level");
  rig.build({vp_route(1, "lfo.1", "a.s1.level", 1), vp_route(2, "env.1", "a.s2.level")});
  VoiceModContext context;
  rig.start(context, 1);
  for (std::uint64_t p = 0; p < 50; ++p) rig.pass(context, p);
  EXPECT_NEAR(context.age, 49.0 * 16.0 * vp_step, 1e-12);

  // The voice is taken for a new note much later: its first pass starts
  // everything from the note's initial values.
  VoiceModContext fresh;
  rig.start(context, 2);
  rig.start(fresh, 2);
  // The reused context jumps from period 49 to 5000 while the fresh one starts at 0. Equal results
  // show that neither the gap nor the old note's state leaks into the new note.
  rig.pass(context, 5000);
  BankLayer fresh_layer(rig.table.rows.size());
  rig.pass(fresh, 0, fresh_layer);
  EXPECT_EQ(context.age, 0.0);
  EXPECT_EQ(context.vibrato_phase, 0.0);
  EXPECT_EQ(context.sources[kSourceEnv1], fresh.sources[kSourceEnv1]);
  EXPECT_EQ(context.lfos[0].position, fresh.lfos[0].position);
  EXPECT_EQ(context.sources[kSourceLfo1], fresh.sources[kSourceLfo1]);
  rig.pass(context, 5001);
  EXPECT_NEAR(context.age, 16.0 * vp_step, 1e-15);

  // A position that goes back moves nothing either.
  const double before = context.lfos[0].position;
  // Period 4000 lies before 5001. The difference must count as zero time, or the age and the LFO
  // would run backwards.
  rig.pass(context, 4000);
  EXPECT_EQ(context.lfos[0].position, before);
  EXPECT_NEAR(context.age, 16.0 * vp_step, 1e-15);
}

TEST(VoicePass, EachEnvelopeIsReleasedOnceAndPerVoiceLfosFinishTheirCycle) {
  VoiceRig rig;
  rig.table.add("a.s1.level");
  rig.table.add("a.s2.level", 0, -1.0, 1.0);
  rig.table.add("lfo.1.rate", 0, 0.01, 100.0).default_value = 3.0;
  rig.table.add("env.1.a", 0, 0.0, 20.0).default_value = 0.01;
  rig.build({vp_route(1, "env.1", "a.s1.level"), vp_route(2, "lfo.1", "a.s2.level", 1)});
  VoiceModContext context;
  rig.start(context, 1);
  const LayeredRead read{{}, {}, {}, rig.base};
  const EnvSettings settings = resolve_env_settings(rig.plan.envelopes[2], read);
  // Index 2 is env.1; 0 and 1 are the two amp envelopes.
  const EnvShape& shape = rig.plan.compiled->env_shapes[2];
  EnvState reference;
  reference.stage_state = EnvStageState::Running;
  // 1200 periods last 0.4 seconds, with the release after 100 periods. That leaves time for the
  // envelope to reach Idle, which is checked after the loop.
  for (std::uint64_t p = 0; p < 1200; ++p) {
    if (p == 100) {
      rig.plan.release_note(context, 0.0f);
      reference.release_pending = true;
      // release_note leaves a note for the next pass and does not touch the LFO itself; the flag
      // appears after the pass below.
      EXPECT_FALSE(context.lfos[0].released);
    }
    // The end of the LFO is set from its position before the releasing pass moves it, rounded up
    // to a whole cycle: a position of 0.099 gives an end of 1.
    const double lfo_position = context.lfos[0].position;
    rig.pass(context, p);
    envelope_step(reference, shape, settings, nullptr, p == 0 ? 0.0 : 16.0 * vp_step);
    ASSERT_EQ(context.sources[kSourceEnv1], reference.output) << "period " << p;
    if (p < 100) {
      ASSERT_EQ(context.released_envelopes, 0u);
    } else {
      // The amp envelope (the monitor) and env.1 ran; only they were sent.
      ASSERT_EQ(context.released_envelopes, 0b101u);
      ASSERT_NE(context.envelopes[2].stage_state, EnvStageState::Running);
    }
    if (p == 100) {
      EXPECT_TRUE(context.lfos[0].released);
      EXPECT_EQ(context.lfos[0].end, std::ceil(lfo_position));
    }
  }
  EXPECT_EQ(context.envelopes[2].stage_state, EnvStageState::Idle);
}

// The Voice step type depends on the note's serial, while sample and hold draws from a stream of
// the voice's own. Two voices with equal serials but different voice numbers must therefore agree
// on rnd.1 and differ on rnd.2.
TEST(VoicePass, RandomSourcesRunPerVoiceWithOnePatternSeed) {
  VoiceRig rig;
  rig.table.add("a.s1.level", 0, -1.0, 1.0);
  rig.table.add("a.s2.level", 0, -1.0, 1.0);
  rig.table.add("rnd.1.type", 0, 0.0, 5.0).default_value = kRandomVoiceStep;
  rig.table.add("rnd.2.type", 0, 0.0, 5.0).default_value = kRandomSampleHold;
  rig.build({vp_route(1, "rnd.1", "a.s1.level", 1), vp_route(2, "rnd.2", "a.s2.level", 1)});

  std::array<VoiceModContext, 3> voices;
  rig.start(voices[0], 1, 60.0f, 0);
  rig.start(voices[1], 1, 60.0f, 5);
  rig.start(voices[2], 2, 64.0f, 1);
  // Copied by hand so that the voice number is what separates the first two voices.
  voices[1].serial = voices[0].serial;
  for (std::uint64_t p = 0; p < 40; ++p) {
    for (VoiceModContext& voice : voices) rig.pass(voice, p);
  }
  EXPECT_EQ(voices[0].sources[kSourceRandom1], voices[1].sources[kSourceRandom1])
      << "one serial, one Voice step value";
  EXPECT_NE(voices[0].sources[kSourceRandom1], voices[2].sources[kSourceRandom1]);
  EXPECT_NE(voices[0].sources[kSourceRandom1 + 1], voices[1].sources[kSourceRandom1 + 1])
      << "each voice draws its own stream";

  // The Voice step stream is the plan's, whichever voice asks.
  const std::uint64_t streams = splitmix_mix(splitmix_mix(std::uint64_t{11} ^ kSplitMixGolden) ^ kModulatorStream);
  VoiceModContext probe;
  rig.start(probe, 3, 60.0f, 2);
  probe.serial = voices[2].serial;
  RandomInput input;
  input.settings = resolve_random_settings(rig.plan.randoms[0], LayeredRead{{}, {}, {}, rig.base});
  // The upper half of the word holds the random source's index, 0 for rnd.1. No voice number goes
  // in, which is what makes the stream common to the voices.
  input.stream_seed = splitmix_mix(streams ^ (std::uint64_t{0} << 32));
  input.note_serial = probe.serial;
  // Works on a copy taken before the pass, so the probe still makes its first draw itself. The
  // advance below uses zero time, as a first pass does.
  RandomState own = probe.randoms[0];
  const float expected = own.advance(input, 0.0);
  rig.pass(probe, 0);
  EXPECT_EQ(probe.sources[kSourceRandom1], expected);
  EXPECT_EQ(probe.sources[kSourceRandom1], voices[2].sources[kSourceRandom1]);
}

// An input setting holds the source index plus one, hence the + 1 on both defaults.
TEST(VoicePass, PerVoiceCombinersReadPerVoiceAndSoundWideInputs) {
  VoiceRig rig;
  rig.table.add("a.s1.level", 0, -1.0, 1.0);
  rig.table.add("cmb.1.op", 0, 0.0, 9.0).default_value = 0;  // add
  rig.table.add("cmb.1.amt").default_value = 1.0;
  rig.table.add("cmb.1.srca", 0, 0.0, 58.0).default_value = kSourceKey + 1;
  rig.table.add("cmb.1.srcb", 0, 0.0, 58.0).default_value = kSourceMacro1 + 1;
  // Half depth: the -1..1 row then shows the combiner's output itself.
  rig.table.add("mod.1.amount", 0, -1.0, 1.0).default_value = 0.5;
  rig.build({vp_route(1, "cmb.1", "a.s1.level", 1)});
  // The sound-wide pass makes a combiner with a per-voice input per-voice
  // and its inputs needed.
  rig.plan.per_voice[kSourceCombiner1] = true;
  rig.plan.needed[kSourceKey] = true;
  rig.plan.needed[kSourceMacro1] = true;
  rig.plan.source_values[kSourceMacro1] = 0.25f;

  // These notes give key values of 1, -1 and 0.5.
  for (const float note : {127.0f, 0.0f, 95.25f}) {
    SCOPED_TRACE(note);
    VoiceModContext context;
    rig.start(context, 1, note);
    rig.pass(context, 0);
    CombinerState state;
    CombinerStepInput input;
    input.settings = CombinerSettings{1.0f, 0};
    input.a = context.sources[kSourceKey];
    input.b = 0.25f;
    // The key runs from -1 to 1, so input a is flagged bipolar; the macro is not, so b keeps its
    // default.
    input.bipolar_a = true;
    const float expected = combiner_step(state, input, 0.0f);
    EXPECT_EQ(context.sources[kSourceCombiner1], expected);
    // Keeps the equality above from passing because both sides are simply zero.
    EXPECT_NE(context.sources[kSourceCombiner1], 0.0f);
    EXPECT_NEAR(rig.value("a.s1.level"), expected, 1e-6f);
  }
}

// Tests both places where lanes can come from: the voice's own envelope, written to voice_samples
// during the pass, and a sound-wide source, whose lanes the plan already holds.
TEST(VoicePass, SampleAccurateTargetsTakeSixteenLanesFromTheirSources) {
  struct Case {
    const char* name;
    const char* source;
    bool voiced;
  };
  for (const Case& c : {Case{"per-voice envelope", "env.1", true}, Case{"sound-wide LFO", "lfo.1", false}}) {
    SCOPED_TRACE(c.name);
    VoiceRig rig;
    route_rig::add_fine_rows(rig.table);
    rig.table.add("env.1.a", 0, 0.0, 20.0).default_value = 0.01;
    rig.table.add("mod.1.amount", 0, -1.0, 1.0).default_value = 0.25;
    rig.build({vp_route(1, c.source, "a.s2.fine")});
    const std::uint8_t n = *mod_source_of_key(c.source);
    ASSERT_NE(rig.plan.compiled->sample_sources >> n & 1u, 0u);
    ControlLanes sound{};
    if (!c.voiced) {
      // Turns the LFO into a sound-wide source by hand. The route's scope remains right, because a
      // layer target gives scope 1 whatever its source is. Clearing the bipolar flag lets the ramp
      // from 0 to 0.3 go through the unipolar route unchanged.
      rig.plan.per_voice[n] = false;
      rig.plan.bipolar[n] = false;
      for (std::size_t i = 0; i < kControlPeriod; ++i) sound[i] = 0.02f * static_cast<float>(i);
      rig.plan.source_samples[n] = sound;
      // The bit announces that the lanes are valid. The block value is set to lane 0 to agree with
      // them.
      rig.plan.source_samples_mask = std::uint64_t{1} << n;
      rig.plan.source_values[n] = sound[0];
    }
    VoiceModContext context;
    rig.start(context, 1);
    rig.pass(context, 0);
    // The first pass has no time step, so a second is needed for the envelope to have moved
    // through a whole period.
    rig.pass(context, 1);
    const ControlLanes& lanes = c.voiced ? rig.plan.voice_samples[n] : sound;
    EXPECT_EQ(rig.plan.voice_samples_mask != 0, c.voiced);
    if (c.voiced) {
      EXPECT_EQ(lanes[0], context.sources[n]);
      EXPECT_LT(lanes[0], lanes[15]) << "the attack rises within the period";
    }
    const std::uint16_t row = rig.row("a.s2.fine");
    ASSERT_EQ(rig.layer.sample_rows.size(), 1u);
    EXPECT_EQ(rig.layer.sample_rows[0], row);
    // For the ramp, lane 15 is 0.02 * 15 = 0.3, which lands at 15 on the row.
    for (std::size_t i = 0; i < kControlPeriod; ++i) {
      // A unipolar source through a uni route at depth 0.25: the -100..100
      // row moves from its base 0 by 50 per unit of the source.
      EXPECT_NEAR(rig.layer.sample_values[0][i], 50.0f * lanes[i], 1e-3f) << "lane " << i;
    }
    // The block value of a sample-accurate row is its first lane, so readers of either see the
    // same start of the period.
    EXPECT_EQ(rig.layer.values[row], rig.layer.sample_values[0][0]);
  }
}

// A normal pass first leaves a written layer and a moved context; the refused pass must change
// neither.
TEST(VoicePass, ABaseBankShorterThanTheTableLeavesEverythingAlone) {
  VoiceRig rig;
  rig.table.add("a.s1.level");
  rig.table.add("a.s2.level");
  rig.build({vp_route(1, "env.1", "a.s2.level")});
  VoiceModContext context;
  rig.start(context, 1);
  rig.pass(context, 0);
  const float written = rig.value("a.s2.level");
  ASSERT_FALSE(std::isnan(written));
  const VoiceModContext before = context;
  const std::uint32_t passes = rig.plan.voices_passed;

  const std::vector<float> short_base(rig.table.rows.size() - 1, 0.5f);
  // Note 90 differs from the 60 the note was started with, so copying the input before checking
  // its length would show in the context.
  const VoiceBlockInput input{short_base, {}, 1.0f, 90.0f};
  // A debug build stops at the broken plan; a release build returns.
  EXPECT_DEBUG_DEATH(rig.plan.eval_voice(16, context, input, rig.layer), "");
  EXPECT_EQ(rig.value("a.s2.level"), written) << "the layer was not even cleared";
  EXPECT_EQ(rig.layer.touched.size(), 1u);
  EXPECT_EQ(rig.plan.voices_passed, passes);
  EXPECT_EQ(context.last_position, before.last_position);
  EXPECT_EQ(context.note, before.note);
  EXPECT_EQ(context.envelopes[2].phase, before.envelopes[2].phase);
  EXPECT_EQ(context.sources, before.sources);
}

// The routes cover different paths at once: fine, block, discrete and sound-wide targets, a unison
// spread, and two routes into the rows of modulators that themselves feed other routes.
TEST(VoicePass, PassesAllocateNothingWhileNotesStartAndEnd) {
  VoiceRig rig;
  route_rig::add_fine_rows(rig.table);
  rig.table.add("a.s1.level", 0, -1.0, 1.0);
  rig.table.add("a.s2.level");
  rig.table.add("a.s3.on", param_flags::kToggleRow);
  rig.table.add("fx.mix");
  rig.table.add("lfo.1.rate", 0, 0.01, 100.0).default_value = 4.0;
  rig.table.add("rnd.1.type", 0, 0.0, 5.0).default_value = kRandomVoiceStep;
  rig.table.add("env.1.a", 0, 0.0, 20.0).default_value = 0.05;
  rig.build({vp_route(1, "lfo.1", "a.s1.level", 1), vp_route(2, "env.1", "a.s2.level"),
             vp_route(3, "rnd.1", "a.s1.fine", 1), vp_route(4, "perf.unisonindex", "a.s2.level", 1),
             vp_route(5, "perf.key", "fx.mix"), vp_route(6, "lfo.2", "lfo.1.rate"),
             vp_route(7, "env.2", "a.s3.on"), vp_route(8, "perf.velocity", "env.1.a")});
  rig.plan.motion = 0.5f;
  constexpr std::size_t voice_count = 6;
  std::array<VoiceModContext, voice_count> voices;
  // Each voice writes to a layer of its own, sized here so that the passes need not grow it.
  std::vector<BankLayer> layers;
  for (std::size_t v = 0; v < voice_count; ++v) layers.emplace_back(rig.table.rows.size());
  std::uint32_t next_id = 1;
  for (std::size_t v = 0; v < voice_count; ++v) {
    rig.start(voices[v], next_id++, 48.0f + static_cast<float>(v), static_cast<std::uint8_t>(v),
              static_cast<std::uint8_t>(v & 1u));
  }

  // Counting starts after the setup, which does allocate. From here on, releasing and starting
  // notes is counted along with the passes.
  engine::test::CountedHeapCalls heap;
  for (std::uint64_t p = 0; p < 10000; ++p) {
    const std::size_t v = p % voice_count;
    // 37 and 6 share no factor, so the events move from voice to voice: period 0 releases voice 0,
    // period 37 voice 1, period 74 voice 2.
    if (p % 37 == 0) rig.plan.release_note(voices[v], 0.5f);
    // Halfway between those releases another voice is released and at once reused for a new note,
    // before any pass has handled the release.
    if (p % 37 == 19) {
      rig.plan.release_note(voices[v], 0.3f);
      rig.start(voices[v], next_id++, 40.0f + static_cast<float>(p % 40), static_cast<std::uint8_t>(v));
    }
    for (std::size_t i = 0; i < voice_count; ++i) rig.pass(voices[i], p, layers[i]);
  }
  EXPECT_EQ(heap.calls(), 0u);
  // Guards against a count of zero heap calls that comes from passes returning early.
  EXPECT_GT(rig.plan.voices_passed, 0u);
}

}  // namespace
}  // namespace pellam
