/*
 * Checks the plan that build_mod_plan returns, the changes begin_note and release_note make to a
 * voice context and to the plan's note bookkeeping, and what install replaces, clears or leaves.
 * No evaluation pass runs here: the tests read the state right after a call, and plant by hand
 * whatever an earlier pass or note would have left. Expected generator states and note randoms are
 * computed from a mixer written in this file, with a few results pinned as literals. The last two
 * tests repeat the note, layer and install calls under a heap-call counter, one of them with the
 * compile made on another thread.
 */
#include "engine/pellam/pellam-mod/mod_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/channel.h"
#include "common/poison_mutex.h"
#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-mod/route_compiler.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

// The published SplitMix64 finaliser, written out here so that the seeding
// is checked against the formula rather than against the library's mixer.
constexpr std::uint64_t plan_test_mix(std::uint64_t z) {
  // Products wrap modulo 2^64, which unsigned arithmetic defines. Both the shift-xor steps and the
  // multiplications by odd constants can be undone, so two different inputs never mix to the same
  // output. Zero maps to zero.
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
// The SplitMix64 stream increment. Below it serves twice: xored into a seed before the first mix,
// and added once per step to advance a generator.
constexpr std::uint64_t kPlanTestGolden = 0x9e3779b97f4a7c15ull;

// Builds a row for the small tables, with a range of -10 to 10 that holds every default passed in
// this file. Only the key and the default tell such rows apart.
ParamRow plan_test_row(std::string key, float default_value = 0.0f) {
  ParamRow row;
  row.key = std::move(key);
  row.min = -10.0;
  row.max = 10.0;
  row.default_value = default_value;
  return row;
}

// The order matters: entry n is compared with fine_targets[n] of a compile, so the three rows of a
// come first and b.s3.fine is entry 5.
constexpr std::array<const char*, 6> kPlanTestFineKeys = {"a.s1.fine", "a.s2.fine", "a.s3.fine",
                                                          "b.s1.fine", "b.s2.fine", "b.s3.fine"};

// ---------------------------------------------------------------- building

TEST(ModPlanBuild, LfoGeneratorsFollowTheSeedChain) {
  // The expected state is built in three mixes: the seed, then a fixed constant, then the LFO's
  // own number.
  const ModPlan plan = build_mod_plan(param_table_view(), 48000.0f, 1);
  const std::uint64_t a = plan_test_mix(1u ^ kPlanTestGolden);
  const std::uint64_t b = plan_test_mix(a ^ 0x751fde9874b8c709ull);
  for (std::uint64_t k = 0; k < kLfoCount; ++k) {
    const LfoState& lfo = plan.lfo_states[k];
    // The LFO's number goes into the upper 32 bits, offset by 4: LFO 1 uses 4 << 32 and LFO 8 uses
    // 11 << 32. The lower half of b enters the last mix unchanged.
    EXPECT_EQ(lfo.rng, plan_test_mix(b ^ ((k + 4) << 32))) << "LFO " << k;
    EXPECT_EQ(lfo.end, std::numeric_limits<double>::infinity());
    EXPECT_EQ(lfo.position, 0.0);
    EXPECT_EQ(lfo.elapsed, 0.0);
    EXPECT_FALSE(lfo.released);
    EXPECT_FALSE(lfo.started);
  }
  // Worked out once outside the code: LFO 1 and LFO 8 for seed 1.
  EXPECT_EQ(plan.lfo_states[0].rng, 0x1ad974c7479936bfull);
  EXPECT_EQ(plan.lfo_states[7].rng, 0xd2dc3f466cd9ac89ull);

  // One plan changes only the sample rate and the other only the seed, so the states must follow
  // the seed and ignore the rate. As the mixer is one-to-one, seeds 1 and 3 cannot give an LFO the
  // same state by chance.
  const ModPlan again = build_mod_plan(param_table_view(), 44100.0f, 1);
  const ModPlan other = build_mod_plan(param_table_view(), 48000.0f, 3);
  for (std::size_t k = 0; k < kLfoCount; ++k) {
    EXPECT_EQ(again.lfo_states[k].rng, plan.lfo_states[k].rng);
    EXPECT_NE(other.lfo_states[k].rng, plan.lfo_states[k].rng);
  }
}

TEST(ModPlanBuild, StoresItsInputsAndStartsTheEvaluationStateAtRest) {
  const ParamTableView& table = param_table_view();
  const ModPlan plan = build_mod_plan(table, 44100.0f, 77);
  // 44100 is exact in a float, so plain equality holds.
  EXPECT_EQ(plan.sample_rate, 44100.0f);
  EXPECT_EQ(plan.seed, 77u);
  EXPECT_EQ(plan.tempo, 120.0);
  EXPECT_EQ(plan.beats_per_bar, 4.0);
  EXPECT_FALSE(plan.has_position);
  EXPECT_EQ(plan.held_notes, 0);
  EXPECT_FALSE(plan.restart_pending);
  ASSERT_EQ(plan.rows.size(), table.len());
  ASSERT_EQ(plan.layer.values.size(), table.len());
  EXPECT_TRUE(plan.layer.touched.empty());
  for (const ControlLanes& lanes : plan.target_samples) {
    for (const float value : lanes) EXPECT_EQ(value, 0.0f);
  }
  for (const TargetAccumulator& target : plan.target_state) EXPECT_FALSE(target.cached_valid);

  // rows is row_mod_info in table order.
  const auto depth = table.find("mod.5.amount");
  ASSERT_TRUE(depth.has_value());
  // Route owners count from 0, so mod.5 belongs to route 4.
  EXPECT_EQ(plan.rows[*depth].owner, RowOwner::Route);
  EXPECT_EQ(plan.rows[*depth].owner_index, 4u);
  const auto rate = table.find("lfo.3.rate");
  ASSERT_TRUE(rate.has_value());
  // Source owners are numbered across the kinds of source, not within one: LFO 3 is entry 2 among
  // the LFOs but source 8 here.
  EXPECT_EQ(plan.rows[*rate].owner, RowOwner::Source);
  EXPECT_EQ(plan.rows[*rate].owner_index, 8u);
}

TEST(ModPlanBuild, DefinitionsBindTheTablesRows) {
  const ParamTableView& table = param_table_view();
  const ModPlan plan = build_mod_plan(table, 48000.0f, 1);
  struct Case {
    const char* key;
    BoundValue bound;
  };
  // Keys count from 1 and arrays from 0, so lfo.3 is lfos[2]. Envelopes differ: the two amp
  // envelopes take entries 0 and 1, which moves env.1 to entry 2 and env.4 to entry 5.
  const Case cases[] = {
      {"a.aenv.a", plan.envelopes[0].a},       {"b.aenv.r", plan.envelopes[1].r},
      {"env.1.s", plan.envelopes[2].s},        {"env.4.curve", plan.envelopes[5].curve},
      {"lfo.1.rate", plan.lfos[0].rate},       {"lfo.3.div", plan.lfos[2].div},
      {"lfo.8.smooth", plan.lfos[7].smooth},   {"rnd.2.steps", plan.randoms[1].steps},
      {"rnd.4.type", plan.randoms[3].type},    {"cmb.1.op", plan.combiners[0].op},
      {"cmb.4.srcb", plan.combiners[3].srcb},  {"mac.m1", plan.macros[0]},
      {"mac.m8", plan.macros[7]},              {"xy.x", plan.xy.x},
      {"xy.y", plan.xy.y},                     {"xy.mode", plan.xy.mode},
      {"qc.tone", plan.quick.tone},            {"qc.length", plan.quick.length},
      {"qc.motion", plan.quick.motion},        {"qc.space", plan.quick.space},
  };
  for (const Case& c : cases) {
    const auto slot = table.find(c.key);
    ASSERT_TRUE(slot.has_value()) << c.key;
    // A bound value carries both the row's slot and its default. Checking the two together catches
    // a definition bound to a neighbouring row that happens to share the default.
    EXPECT_EQ(c.bound.slot, *slot) << c.key;
    EXPECT_EQ(c.bound.literal, table.default_value(*slot)) << c.key;
  }
  // A combiner's number counts from 0, so cmb.1 carries 0.
  for (std::uint32_t k = 0; k < kCombinerCount; ++k) EXPECT_EQ(plan.combiners[k].number, k);
}

TEST(ModPlanBuild, ASmallTableBindsWhatItHasAndFallsBackForTheRest) {
  // A slot is the row's position in this list: lfo.2.rate is 0, qc.space is 1 and a.s2.fine is 2.
  const std::vector<ParamRow> rows = {plan_test_row("lfo.2.rate", 3.5f), plan_test_row("qc.space", 1.5f),
                                      plan_test_row("a.s2.fine")};
  const RowTableView table(rows);
  const ModPlan plan = build_mod_plan(table, 48000.0f, 9);

  EXPECT_EQ(plan.lfos[1].rate.slot, 0u);
  EXPECT_EQ(plan.lfos[1].rate.literal, 3.5f);
  EXPECT_EQ(plan.quick.space.slot, 1u);
  EXPECT_EQ(plan.quick.space.literal, 1.5f);

  struct Fallback {
    const char* what;
    BoundValue bound;
    float literal;
  };
  // With no row to read, the slot is kNoSlot and the literal is the definition's own fallback. The
  // fallbacks are not all 0: a missing macro rests at 0.5 and a missing qc.length at 1.
  const Fallback fallbacks[] = {
      {"xy.x", plan.xy.x, 0.5f},         {"xy.y", plan.xy.y, 0.5f},
      {"xy.mode", plan.xy.mode, 0.0f},   {"qc.tone", plan.quick.tone, 0.0f},
      {"qc.length", plan.quick.length, 1.0f}, {"qc.motion", plan.quick.motion, 0.0f},
      {"mac.m3", plan.macros[2], 0.5f},
      // Amp envelopes and mod envelopes fall back apart.
      {"a.aenv.a", plan.envelopes[0].a, 0.002f}, {"b.aenv.s", plan.envelopes[1].s, 0.8f},
      {"env.1.a", plan.envelopes[2].a, 0.01f},   {"env.4.s", plan.envelopes[5].s, 0.0f},
  };
  for (const Fallback& f : fallbacks) {
    EXPECT_EQ(f.bound.slot, kNoSlot) << f.what;
    EXPECT_EQ(f.bound.literal, f.literal) << f.what;
  }
  // LFO 1 stays unbound although LFO 2 has its rate row: each key is looked up for itself.
  EXPECT_EQ(plan.lfos[0].rate.slot, kNoSlot);
  // The layer is sized by the table the plan was built from, three rows here, not by the
  // process-wide one.
  EXPECT_EQ(plan.layer.values.size(), rows.size());
}

// A fresh plan has its empty compile in place: no routes, only the fine-tune
// targets the table has, nothing else pointing anywhere.
void plan_test_expect_fresh_compile(const ModPlan& plan, const ParamTableView& table) {
  // An ASSERT leaves only this helper, which must return void for that, and the calling test
  // carries on with its next line.
  ASSERT_NE(plan.compiled, nullptr);
  const CompiledRoutes& compiled = *plan.compiled;
  EXPECT_TRUE(compiled.routes.empty());
  EXPECT_EQ(compiled.route_count, 0u);
  EXPECT_EQ(compiled.given_count, 0u);
  EXPECT_EQ(compiled.used_sources, 0u);
  EXPECT_EQ(compiled.sample_sources, 0u);
  EXPECT_TRUE(compiled.feedback_slots.empty());
  // kNoRoute in every entry means that no slot leads to a route, as there are none.
  for (const std::uint8_t entry : compiled.slot_routes) EXPECT_EQ(entry, kNoRoute);
  EXPECT_EQ(compiled.row_targets.size(), table.len());

  std::size_t found = 0;
  for (std::size_t n = 0; n < kPlanTestFineKeys.size(); ++n) {
    const auto row = table.find(kPlanTestFineKeys[n]);
    if (!row) {
      // A fine-tune row the table lacks keeps its place in fine_targets but points nowhere, so the
      // entries after it do not move up.
      EXPECT_EQ(compiled.fine_targets[n], kNoIndex) << kPlanTestFineKeys[n];
      continue;
    }
    ++found;
    const std::uint16_t index = compiled.fine_targets[n];
    // Asserted rather than expected, because the next lines index targets with this value.
    ASSERT_LT(index, compiled.targets.size()) << kPlanTestFineKeys[n];
    EXPECT_EQ(compiled.targets[index].kind, TargetKind::Row);
    EXPECT_EQ(compiled.targets[index].row, *row);
    EXPECT_TRUE(compiled.targets[index].fixed);
  }
  // Together with the loop above, this shows that the fine-tune rows are the only targets of an
  // empty compile.
  EXPECT_EQ(compiled.targets.size(), found);
  // The order covers the sources as well as the targets, even with no routes: a table with two
  // fine-tune rows gives kModSourceCount + 2 entries.
  EXPECT_EQ(compiled.order.size(), kModSourceCount + found);

  const EnvShape standard = default_env_shape();
  for (const EnvShape& shape : compiled.env_shapes) {
    EXPECT_EQ(shape.count, standard.count);
    EXPECT_EQ(shape.times, standard.times);
    EXPECT_EQ(shape.levels, standard.levels);
    EXPECT_EQ(shape.segment_times, standard.segment_times);
    EXPECT_EQ(shape.peak, standard.peak);
    EXPECT_EQ(shape.sustain, standard.sustain);
    // Compared with the constant, not with the standard shape, so this also holds the undrawn
    // envelope to having no loop.
    EXPECT_EQ(shape.loop_start, kNoStage);
  }
  for (const auto& shape : compiled.lfo_shapes) EXPECT_FALSE(shape.has_value());
  for (const auto& points : compiled.lfo_point_targets) EXPECT_TRUE(points.empty());
  for (const auto& stages : compiled.env_stage_targets) EXPECT_TRUE(stages.empty());
}

TEST(ModPlanBuild, AFreshPlanHoldsTheEmptyCompile) {
  {
    // Failures inside the helper report the helper's own lines; the trace adds which of the three
    // tables was being checked.
    SCOPED_TRACE("process-wide table");
    const ParamTableView& table = param_table_view();
    // The helper accepts a missing fine-tune row as long as its entry is kNoIndex, so the presence
    // of all six has to be checked here first.
    for (const char* key : kPlanTestFineKeys) EXPECT_TRUE(table.find(key).has_value()) << key;
    plan_test_expect_fresh_compile(build_mod_plan(table, 48000.0f, 1), table);
  }
  {
    SCOPED_TRACE("table without fine-tune rows");
    const std::vector<ParamRow> rows = {plan_test_row("lfo.1.rate"), plan_test_row("mod.1.amount")};
    const RowTableView table(rows);
    const ModPlan plan = build_mod_plan(table, 48000.0f, 1);
    plan_test_expect_fresh_compile(plan, table);
    EXPECT_TRUE(plan.compiled->targets.empty());
  }
  {
    SCOPED_TRACE("table with two of the fine-tune rows");
    // The rows stand in the opposite order to the key list, so row and entry numbers differ:
    // b.s3.fine is row 0 but entry 5 of fine_targets, and a.s2.fine is row 2 but entry 1. The row
    // x.y between them must get no target.
    const std::vector<ParamRow> rows = {plan_test_row("b.s3.fine"), plan_test_row("x.y"),
                                        plan_test_row("a.s2.fine")};
    const RowTableView table(rows);
    const ModPlan plan = build_mod_plan(table, 48000.0f, 1);
    plan_test_expect_fresh_compile(plan, table);
    EXPECT_EQ(plan.compiled->targets.size(), 2u);
  }
}

// ---------------------------------------------------------------- contexts

TEST(VoiceModContext, AFreshContextHasPlayedNoNote) {
  const VoiceModContext context;
  EXPECT_EQ(context.note, 60.0f);
  EXPECT_EQ(context.velocity, 1.0f);
  // NaN never equals itself, so an equality check would fail here even on the right value.
  for (const float value : context.expression) EXPECT_TRUE(std::isnan(value));
  for (const LfoState& lfo : context.lfos) {
    // Before the first note, all the generators of a context hold this one constant. begin_note is
    // what gives each its own stream.
    EXPECT_EQ(lfo.rng, 0x5193BEEB741D1CDBull);
    EXPECT_EQ(lfo.end, std::numeric_limits<double>::infinity());
  }
  for (const RandomState& random : context.randoms) EXPECT_EQ(random.rng, 0x5193BEEB741D1CDBull);
  for (const EnvState& envelope : context.envelopes) EXPECT_EQ(envelope.stage_state, EnvStageState::Idle);
  EXPECT_EQ(context.note_id, 0u);
  EXPECT_EQ(context.alternate, 0.0f);
  EXPECT_FALSE(context.released);
  EXPECT_FALSE(context.holding);
}

// A plan on a two-row table, for tests that need only the note bookkeeping. Both statics last
// until the program ends, so they outlive every plan returned, and rows must come first because
// the table is built from it.
ModPlan plan_test_small_plan(std::uint32_t seed) {
  static const std::vector<ParamRow> rows = {plan_test_row("lfo.1.rate"), plan_test_row("a.s1.fine")};
  static const RowTableView table(rows);
  return build_mod_plan(table, 48000.0f, seed);
}

// The note of 64.5 and velocity of 0.75 differ from a fresh context's 60 and 1, so a begin_note
// that failed to copy them would show.
NoteStart plan_test_note(std::uint32_t id, std::uint8_t voice = 0) {
  NoteStart start;
  start.note_id = id;
  start.voice_index = voice;
  start.note = 64.5f;
  start.velocity = 0.75f;
  return start;
}

TEST(ModPlanBeginNote, StartsTheContextAfreshFromTheNote) {
  ModPlan plan = plan_test_small_plan(5);
  VoiceModContext context;
  // Leftovers of an earlier note.
  context.release_velocity = 0.4f;
  // Each value planted from here on differs from what the checks below expect, with one exception:
  // route_values is expected to keep its 0.6.
  context.expression.fill(0.3f);
  context.released = true;
  context.released_envelopes = 0x3F;
  context.has_position = true;
  context.sources.fill(0.9f);
  context.monitor.fill(0.9f);
  context.route_hashes.fill(123u);
  context.route_values.fill(0.6f);
  context.age = 2.0;
  context.vibrato_phase = 0.5;
  context.envelopes[3].output = 0.7f;
  context.envelopes[3].stage = 4;
  context.envelopes[3].release_pending = true;
  context.lfos[2].elapsed = 3.0;
  context.lfos[2].end = 8.0;
  context.lfos[2].released = true;
  context.lfos[2].started = true;
  context.randoms[1].total = 12.0;
  context.randoms[1].turing[5] = 0.5f;
  context.randoms[1].started = true;
  context.combiners[2] = CombinerState{0.8f, true};

  NoteStart start = plan_test_note(41, 3);
  start.part = 1;
  plan.begin_note(context, start);

  EXPECT_EQ(context.note_id, 41u);
  EXPECT_EQ(context.voice_index, 3u);
  EXPECT_EQ(context.note, 64.5f);
  EXPECT_EQ(context.velocity, 0.75f);
  // The monitor source is the part of the note that started, 1 here.
  EXPECT_EQ(context.monitor_source, 1u);
  EXPECT_EQ(context.release_velocity, 0.0f);
  for (const float value : context.expression) EXPECT_TRUE(std::isnan(value));
  EXPECT_FALSE(context.released);
  EXPECT_EQ(context.released_envelopes, 0u);
  EXPECT_FALSE(context.has_position);
  for (const float value : context.sources) EXPECT_EQ(value, 0.0f);
  for (const float value : context.monitor) EXPECT_EQ(value, 0.0f);
  for (const std::uint32_t hash : context.route_hashes) EXPECT_EQ(hash, 0u);
  // A route's smoothing survives the note; a changed hash restarts it.
  for (const float value : context.route_values) EXPECT_EQ(value, 0.6f);
  EXPECT_EQ(context.age, 0.0);
  EXPECT_EQ(context.vibrato_phase, 0.0);
  for (const EnvState& envelope : context.envelopes) {
    // The envelope runs from stage 0 with a start level of 0; the 0.7 left by the earlier note is
    // not carried over as the level to rise from.
    EXPECT_EQ(envelope.stage_state, EnvStageState::Running);
    EXPECT_EQ(envelope.stage, 0u);
    EXPECT_EQ(envelope.output, 0.0f);
    EXPECT_EQ(envelope.start, 0.0f);
    EXPECT_EQ(envelope.phase, 0.0);
    EXPECT_FALSE(envelope.release_pending);
  }
  for (const LfoState& lfo : context.lfos) {
    EXPECT_EQ(lfo.elapsed, 0.0);
    EXPECT_EQ(lfo.end, std::numeric_limits<double>::infinity());
    EXPECT_FALSE(lfo.released);
    EXPECT_FALSE(lfo.started);
  }
  EXPECT_EQ(context.randoms[1].total, 0.0);
  EXPECT_EQ(context.randoms[1].turing[5], 0.0f);
  EXPECT_FALSE(context.randoms[1].started);
  EXPECT_EQ(context.combiners[2].value, 0.0f);
  EXPECT_FALSE(context.combiners[2].primed);

  // The same note again with the other part: the monitor source must go back to 0 and not stay at
  // the earlier 1.
  start.part = 0;
  plan.begin_note(context, start);
  EXPECT_EQ(context.monitor_source, 0u);
}

TEST(ModPlanBeginNote, AlternateFlipsPerNewNoteIdAndSerialsCount) {
  ModPlan plan = plan_test_small_plan(1);
  // The plan compares an id only with the one just before it. The second 5 follows a 6, so it
  // flips 1 back to 0, and the 9 flips that to 1.
  struct Step {
    std::uint32_t id;
    float alternate;
  };
  // Voices of one note share the value; a new id flips it, even a return to
  // an id heard before another.
  const Step steps[] = {{5, 0.0f}, {5, 0.0f}, {6, 1.0f}, {6, 1.0f}, {6, 1.0f}, {5, 0.0f}, {9, 1.0f}, {9, 1.0f}};
  std::uint32_t serial = 0;
  for (const Step& step : steps) {
    // A new context for each step, so the value can only have come from the plan.
    VoiceModContext context;
    plan.begin_note(context, plan_test_note(step.id));
    EXPECT_EQ(context.alternate, step.alternate) << "note id " << step.id << ", serial " << serial;
    // The serial counts calls, not ids: the eight steps get 0 to 7 although they hold only three
    // different ids.
    EXPECT_EQ(context.serial, serial);
    ++serial;
  }
}

// Recomputes the value begin_note must store. Neither the voice nor the number of notes begun
// enters it, so the voices of one note share it.
float plan_test_note_random(std::uint32_t seed, std::uint32_t id) {
  const std::uint64_t base = plan_test_mix(std::uint64_t{seed} ^ kPlanTestGolden);
  // The id fills the upper 32 bits, so no two ids share an input to this mix.
  const std::uint64_t y = plan_test_mix(plan_test_mix(base ^ 0x46D528CB464BB40Cull) ^ (std::uint64_t{id} << 32));
  const std::uint64_t z = plan_test_mix(y + kPlanTestGolden);
  // The top 24 bits give an integer from 0 to 16777215, and dividing by 2^24 keeps the result
  // below 1. A float has 24 significant bits, so the conversion is exact: 5099901 becomes about
  // 0.304.
  return static_cast<float>(static_cast<double>(z >> 40) / 16777216.0);
}

TEST(ModPlanBeginNote, NoteRandomDependsOnTheSeedAndNoteIdOnly) {
  // Worked out once outside the code: seed 1, note id 7.
  EXPECT_EQ(plan_test_note_random(1, 7), 5099901.0f / 16777216.0f);

  struct Case {
    std::uint32_t seed;
    std::uint32_t id;
  };
  for (const Case c : {Case{1, 7}, Case{1, 3}, Case{3, 7}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    ModPlan plan = plan_test_small_plan(c.seed);
    // All three voices start on one plan, so its note count goes up between them while the
    // expected value stays the same.
    for (const std::uint8_t voice : {0, 5, 15}) {
      VoiceModContext context;
      plan.begin_note(context, plan_test_note(c.id, voice));
      EXPECT_EQ(context.note_random, plan_test_note_random(c.seed, c.id))
          << "seed " << c.seed << ", id " << c.id << ", voice " << int{voice};
      EXPECT_GE(context.note_random, 0.0f);
      EXPECT_LT(context.note_random, 1.0f);
    }
  }
  EXPECT_NE(plan_test_note_random(1, 7), plan_test_note_random(3, 7));
  EXPECT_NE(plan_test_note_random(1, 7), plan_test_note_random(1, 3));
}

struct PlanTestStreams {
  std::array<std::uint64_t, kLfoCount> lfos{};
  std::array<std::uint64_t, kRandomCount> randoms{};
  // Equal only if every LFO and every random generator matches; a single differing one makes the
  // sets unequal.
  friend bool operator==(const PlanTestStreams&, const PlanTestStreams&) = default;
};

// Starts a note on a new context and copies its generator states before anything has drawn from
// them. The plan keeps its counts from call to call, so comparing two results also shows that the
// streams do not depend on how many notes came before.
PlanTestStreams plan_test_streams(ModPlan& plan, std::uint32_t id, std::uint8_t voice) {
  VoiceModContext context;
  plan.begin_note(context, plan_test_note(id, voice));
  PlanTestStreams streams;
  for (std::size_t k = 0; k < kLfoCount; ++k) streams.lfos[k] = context.lfos[k].rng;
  for (std::size_t k = 0; k < kRandomCount; ++k) streams.randoms[k] = context.randoms[k].rng;
  return streams;
}

TEST(ModPlanBeginNote, StreamsDifferPerVoiceAndRepeatEverySixtyFourIds) {
  ModPlan plan = plan_test_small_plan(11);

  // The formula for one voice and id, written out.
  const std::uint64_t base = plan_test_mix(11u ^ kPlanTestGolden);
  // The same chain as for the plan's own LFOs, with seed 11 in place of 1.
  const std::uint64_t m = plan_test_mix(base ^ 0x751FDE9874B8C709ull);
  const PlanTestStreams voice2 = plan_test_streams(plan, 70, 2);
  // Id 70 is 6 modulo 64, hence six increments. The mixed key holds the generator's number in its
  // upper half, 5 for LFO 2 and 3 for random 4, and the voice in its lower half.
  EXPECT_EQ(voice2.lfos[1], plan_test_mix(((std::uint64_t{5} << 32) | 2u) ^ m) + 6u * kPlanTestGolden);
  EXPECT_EQ(voice2.randoms[3], plan_test_mix(((std::uint64_t{3} << 32) | 2u) ^ m) + 6u * kPlanTestGolden);

  struct Case {
    std::uint32_t id_a;
    std::uint8_t voice_a;
    std::uint32_t id_b;
    std::uint8_t voice_b;
    bool same;
  };
  // Ids with the same remainder by 64 repeat the streams of a voice: 3 + 64 * 9 is 579, which
  // leaves 3, and 0xFFFFFFFF leaves 63. The voice still has to match, as the first case shows.
  const Case cases[] = {
      {3, 0, 3, 1, false},         {3, 0, 67, 0, true},  {3, 4, 3 + 64 * 9, 4, true},
      {3, 0, 4, 0, false},         {0, 0, 64, 0, true},  {0xFFFFFFFFu, 1, 63, 1, true},
      {70, 2, 6, 2, true},
  };
  for (const Case& c : cases) {
    const PlanTestStreams a = plan_test_streams(plan, c.id_a, c.voice_a);
    const PlanTestStreams b = plan_test_streams(plan, c.id_b, c.voice_b);
    EXPECT_EQ(a == b, c.same) << c.id_a << "/" << int{c.voice_a} << " vs " << c.id_b << "/" << int{c.voice_b};
    // Unequal sets prove only that some generator differs, so here each one is compared on its
    // own.
    if (!c.same) {
      for (std::size_t k = 0; k < kLfoCount; ++k) EXPECT_NE(a.lfos[k], b.lfos[k]) << "LFO " << k;
      for (std::size_t k = 0; k < kRandomCount; ++k) EXPECT_NE(a.randoms[k], b.randoms[k]) << "random " << k;
    }
  }
  // Within one context no two generators share a stream.
  const PlanTestStreams one = plan_test_streams(plan, 3, 0);
  // Sorting puts equal states side by side, so one scan of neighbours covers every pair of LFOs
  // and random generators.
  std::vector<std::uint64_t> all(one.lfos.begin(), one.lfos.end());
  all.insert(all.end(), one.randoms.begin(), one.randoms.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(ModPlanBeginNote, RestartPendingMarksOnlyTheFirstNoteAfterSilence) {
  struct Case {
    std::uint32_t notes_begun;
    std::uint32_t voices_passed_before;
    bool pending;
  };
  // Both counts must be 0 for the mark to be set. A fresh plan has it off, so only the first case
  // turns it on.
  const Case cases[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}, {2, 3, false}};
  for (const Case& c : cases) {
    ModPlan plan = plan_test_small_plan(1);
    // Set by hand, since no pass runs here to move the counts on.
    plan.notes_begun = c.notes_begun;
    plan.voices_passed_before = c.voices_passed_before;
    VoiceModContext context;
    plan.begin_note(context, plan_test_note(1));
    EXPECT_EQ(plan.restart_pending, c.pending) << c.notes_begun << ", " << c.voices_passed_before;
    EXPECT_EQ(plan.notes_begun, c.notes_begun + 1);
  }

}

TEST(ModPlanBeginNote, LatestAndFocusFollowTheNewestIdAcrossTheWrap) {
  struct Case {
    std::vector<std::uint32_t> ids;
    std::uint32_t newest;
  };
  // Newer is judged by distance around the 32-bit circle, not by size: 0 comes one after
  // 0xFFFFFFFF, and 3 comes 19 after 0xFFFFFFF0. In {10, 5} the 5 starts later but is the older
  // id, so 10 stays.
  const Case cases[] = {
      {{10, 5}, 10},
      {{5, 10}, 10},
      {{0xFFFFFFFFu, 0}, 0},
      {{0xFFFFFFF0u, 3, 0xFFFFFFFFu}, 3},
      {{7, 7}, 7},
  };
  for (const Case& c : cases) {
    ModPlan plan = plan_test_small_plan(1);
    for (const std::uint32_t id : c.ids) {
      VoiceModContext context;
      plan.begin_note(context, plan_test_note(id));
    }
    EXPECT_TRUE(plan.latest_seen);
    EXPECT_TRUE(plan.focus_valid);
    EXPECT_EQ(plan.latest_note, c.newest) << c.ids.front();
    EXPECT_EQ(plan.focus_note, c.newest) << c.ids.front();
  }

  // After a pass cleared latest_seen, an older id is taken as the latest
  // again, but the focus only moves forward.
  ModPlan plan = plan_test_small_plan(1);
  VoiceModContext context;
  plan.begin_note(context, plan_test_note(20));
  plan.latest_seen = false;
  plan.begin_note(context, plan_test_note(12));
  EXPECT_EQ(plan.latest_note, 12u);
  EXPECT_EQ(plan.focus_note, 20u);
}

TEST(ModPlanBeginNote, AContextCountsOnceWhileItHoldsANote) {
  ModPlan plan = plan_test_small_plan(1);
  VoiceModContext a;
  VoiceModContext b;

  // A retrigger of a held voice adds nothing; one release ends it.
  plan.begin_note(a, plan_test_note(1));
  // The context already holds a note, so the count stays at 1 and the single release below brings
  // it to 0.
  plan.begin_note(a, plan_test_note(2));
  EXPECT_EQ(plan.held_notes, 1);
  plan.release_note(a, 0.6f);
  EXPECT_EQ(plan.held_notes, 0);
  EXPECT_TRUE(a.released);
  EXPECT_EQ(a.release_velocity, 0.6f);

  // A second release, or one of a context that never began, changes nothing.
  plan.release_note(a, 0.1f);
  plan.release_note(b, 0.1f);
  EXPECT_EQ(plan.held_notes, 0);
  EXPECT_EQ(a.release_velocity, 0.6f);
  EXPECT_FALSE(b.released);

  // A restart after the release counts again.
  plan.begin_note(a, plan_test_note(3));
  // Two contexts on the same note id count as two: the count is of voices, not of notes.
  plan.begin_note(b, plan_test_note(3));
  EXPECT_EQ(plan.held_notes, 2);
  EXPECT_FALSE(a.released);
  plan.release_note(b, 0.0f);
  EXPECT_EQ(plan.held_notes, 1);

  // The count never goes below 0, whatever a caller did to it.
  plan.held_notes = 0;
  // This context still holds its note, so the release takes effect and would bring the count to -1
  // without the lower limit.
  plan.release_note(a, 0.0f);
  EXPECT_EQ(plan.held_notes, 0);
}

// ---------------------------------------------------------------- install

TEST(ModPlanInstall, SwapsTheCompileAndRestartsOnlyTheCaches) {
  const ParamTableView& table = param_table_view();
  ModPlan plan = build_mod_plan(table, 48000.0f, 1);
  // Kept as a plain address, to tell the two sets apart after their ownership has moved.
  const CompiledRoutes* first = plan.compiled.get();
  auto next = compile_mod_plan({}, table, CurveSet{});
  ASSERT_TRUE(next.has_value());
  const CompiledRoutes* second = next->get();

  // Planted traces of a pass: a written row with a spread, a filled route cache, a valid target
  // cache, and a running LFO and combiner. The first three belong to the old routes and must go;
  // the last two must stay.
  plan.layer.write(4, 1.0f);
  plan.layer.add_spread(4, 1.0f);
  plan.route_cache[64].fill(0.5f);
  plan.target_state[70].cached_valid = true;
  plan.target_state[70].cached_base = 2.0f;
  plan.lfo_states[3].position = 1.25;
  plan.lfo_states[3].elapsed = 4.0;
  plan.lfo_states[3].started = true;
  plan.combiner_states[2] = CombinerState{0.4f, true};

  std::unique_ptr<CompiledRoutes> previous = plan.install(std::move(*next));
  EXPECT_EQ(previous.get(), first);
  EXPECT_EQ(plan.compiled.get(), second);
  // A cleared row reads NaN rather than 0, so touched, now empty, is what tells which rows hold a
  // value.
  EXPECT_TRUE(std::isnan(plan.layer.values[4]));
  EXPECT_TRUE(plan.layer.touched.empty());
  EXPECT_EQ(plan.layer.spread_count, 0u);
  for (const ControlLanes& lanes : plan.route_cache) {
    for (const float value : lanes) EXPECT_EQ(value, 0.0f);
  }
  for (const TargetAccumulator& target : plan.target_state) EXPECT_FALSE(target.cached_valid);
  // Editing a route restarts no LFO or combiner.
  EXPECT_EQ(plan.lfo_states[3].position, 1.25);
  EXPECT_EQ(plan.lfo_states[3].elapsed, 4.0);
  EXPECT_TRUE(plan.lfo_states[3].started);
  EXPECT_EQ(plan.combiner_states[2].value, 0.4f);
  EXPECT_TRUE(plan.combiner_states[2].primed);

  // Installing nothing hands the current set back too.
  std::unique_ptr<CompiledRoutes> current = plan.install(nullptr);
  // The plan is left with no set at all: install puts in what it is given, null included.
  EXPECT_EQ(current.get(), second);
  EXPECT_EQ(plan.compiled, nullptr);
}

// ---------------------------------------------------------------- real time

std::vector<SoundRoute> plan_test_routes() {
  std::vector<SoundRoute> routes(3);
  // The three routes depend on one another: the macro moves the rate of the LFO that drives route
  // 1, and the envelope moves the depth of route 1. Slots 1, 2 and 7 leave a gap, so a route's
  // slot is not its place in the list.
  routes[0].slot = 1;
  routes[0].src = "lfo.1";
  routes[0].dst = "a.s1.fine";
  routes[1].slot = 2;
  routes[1].src = "env.1";
  routes[1].dst = "mod.1.amount";
  routes[2].slot = 7;
  routes[2].src = "mac.m1";
  routes[2].dst = "lfo.1.rate";
  return routes;
}

// A compile made on a worker reaches the audio-marked thread by a channel
// and the previous set goes back the same way: the audio side installs with
// no heap call at all.
TEST(ModPlanRealTime, InstallingAWorkersCompileOnTheAudioThreadTouchesNoHeap) {
  using RoutesPtr = std::unique_ptr<CompiledRoutes>;
  const ParamTableView& table = param_table_view();
  ModPlan plan = build_mod_plan(table, 48000.0f, 1);
  const CompiledRoutes* original = plan.compiled.get();
  common::BoundedChannel<RoutesPtr> to_audio(4);
  common::BoundedChannel<RoutesPtr> to_worker(4);
  // The worker stores these addresses before it gives up or destroys the sets, and the test later
  // only compares them.
  std::atomic<const CompiledRoutes*> sent{nullptr};
  std::atomic<const CompiledRoutes*> returned{nullptr};
  std::atomic<bool> compiled_ok{false};

  std::thread worker([&] {
    const std::vector<SoundRoute> routes = plan_test_routes();
    auto result = compile_mod_plan(routes, table, CurveSet{});
    // A failed compile still sends a null pointer. Without it the audio thread would wait for a
    // message forever and the join below would never return.
    if (!result) {
      RoutesPtr none;
      while (!to_audio.try_send(std::move(none))) std::this_thread::yield();
      return;
    }
    // Read before the send, which moves the set out of result.
    compiled_ok = (*result)->route_count == routes.size();
    sent = result->get();
    while (!to_audio.try_send(std::move(*result))) std::this_thread::yield();
    for (;;) {
      if (auto back = to_worker.try_recv()) {
        returned = back->get();
        return;  // the previous set is dropped here, off the audio thread
      }
      std::this_thread::yield();
    }
  });

  // Starts at 1, so the check for 0 passes only if the audio thread stored its count.
  std::size_t audio_heap_calls = 1;
  std::thread audio([&] {
    const common::AudioThreadScope marked;
    // Counting starts inside the thread, so what starting a thread allocates stays out of it.
    const engine::test::CountedHeapCalls heap;
    std::optional<RoutesPtr> incoming;
    while (!(incoming = to_audio.try_recv())) std::this_thread::yield();
    if (*incoming) {
      // The previous set must leave through the channel: letting it go out of scope here would
      // free it on this thread and be counted.
      RoutesPtr previous = plan.install(std::move(*incoming));
      while (!to_worker.try_send(std::move(previous))) std::this_thread::yield();
    }
    audio_heap_calls = heap.calls();
  });
  // After both joins the threads' writes are visible here, including the plan and the plain
  // audio_heap_calls.
  audio.join();
  worker.join();

  ASSERT_TRUE(compiled_ok.load());
  EXPECT_EQ(audio_heap_calls, 0u);
  EXPECT_EQ(plan.compiled.get(), sent.load());
  EXPECT_EQ(returned.load(), original);
  EXPECT_EQ(plan.compiled->route_count, 3u);
}

TEST(ModPlanRealTime, NoteStartsReleasesLayerWorkAndInstallsAllocateNothing) {
  const ParamTableView& table = param_table_view();
  ModPlan plan = build_mod_plan(table, 48000.0f, 1);
  // Compiled before counting starts, since building a set allocates.
  auto spare = compile_mod_plan(plan_test_routes(), table, CurveSet{});
  ASSERT_TRUE(spare.has_value());
  std::unique_ptr<CompiledRoutes> other = std::move(*spare);
  std::array<VoiceModContext, 4> contexts;
  BankLayer voice_layer(table.len());
  const auto rows = static_cast<std::uint16_t>(table.len());
  ControlLanes lanes{};
  lanes.fill(0.25f);

  const engine::test::CountedHeapCalls heap;
  // Contexts repeat every 4 rounds and releases come every 3, so each context is at times released
  // and at times started again while still holding. Two rounds in a row share a note id.
  for (std::uint32_t i = 0; i < 10000; ++i) {
    VoiceModContext& context = contexts[i % contexts.size()];
    plan.begin_note(context, plan_test_note(i / 2, static_cast<std::uint8_t>(i % 16)));
    for (std::uint16_t n = 0; n < 70; ++n) {
      // The remainder is taken before narrowing, so the row stays inside the table. With i = 1 and
      // n = 2 the sum is 7 + 26 = 33.
      voice_layer.write(static_cast<std::uint16_t>((i * 7u + n * 13u) % rows), 0.5f);
      plan.layer.write(static_cast<std::uint16_t>((i + n * 31u) % rows), 0.5f);
    }
    voice_layer.write_samples(static_cast<std::uint16_t>(i % rows), lanes);
    voice_layer.add_spread(static_cast<std::uint16_t>(i % rows), 1.0f);
    if (i % 3 == 0) plan.release_note(context, 0.5f);
    // The set handed back becomes the next one to install, so two sets alternate over the 100
    // installs and none is destroyed while the counter runs.
    if (i % 100 == 0) other = plan.install(std::move(other));
    // Clearing each round keeps the touched rows to those of a single round.
    voice_layer.clear();
    plan.layer.clear();
  }
  // Read before the contexts, layers and sets go out of scope, so freeing them is not counted.
  EXPECT_EQ(heap.calls(), 0u);
}

}  // namespace
}  // namespace pellam
