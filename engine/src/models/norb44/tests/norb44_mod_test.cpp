/*
 * Follows route controls from their signature through compilation into a modulation state, and
 * checks how such states are handed around. A compile splits the slots: destinations inside the
 * voice become voice routes, others go into the Pellam plan. Offline the workshop compiles in
 * place; in real time the audio side only asks, the worker's run does the work, and a later call
 * with the same signature installs the answer. Other cases cover the per-voice records, handed out
 * by index, and the parking of states for reuse without touching the heap.
 */
#include "engine/src/models/norb44/mod/norb44_mod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/pellam/pellam-mod/route_compiler.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/models/norb44/layer/norb44_layer_engines.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/models/norb44/rig/norb44_workshop.h"
#include "engine/src/models/norb44/tests/norb44_fixture.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// One slot's route controls: slot 1..64, source, destination, curve.
struct SlotSet {
  std::size_t slot;
  double source;
  double destination;
  double curve = 0.0;
};

// Slots that are not listed keep source 0 and destination 0, which compile to no route. If a slot
// is listed twice, the later entry wins.
Norb44RouteSignature signature_of(const std::vector<SlotSet>& slots) {
  std::array<double, kNorb44ModSlots> sources{}, destinations{}, curves{};
  for (const SlotSet& s : slots) {
    sources[s.slot - 1] = s.source;
    destinations[s.slot - 1] = s.destination;
    curves[s.slot - 1] = s.curve;
  }
  return norb44_route_signature(sources, destinations, curves);
}

std::span<const Control> design_controls() { return test::builtin_norb44_design().controls; }

Norb44RouteCompile compile(const Norb44RouteSignature& signature) {
  return compile_route_set(signature, design_controls(), empty_curve_set());
}

// The slot's compiled Pellam route, or none.
const pellam::CompiledRoute* pellam_route(const pellam::ModPlan& plan, std::size_t slot) {
  if (!plan.compiled) return nullptr;
  // The slot, counted from 0 here, maps to a place in the routes list. kNoRoute is a marker and
  // not an index, so it has to be ruled out before the lookup.
  const std::uint8_t index = plan.compiled->slot_routes[slot - 1];
  return index == pellam::kNoRoute ? nullptr : &plan.compiled->routes[index];
}

// A slot whose source or destination leads nowhere is dropped without being listed as refused, and
// an empty set still yields a plan, one with no routes. Layer A counts as reached only in the case
// that goes through the Pellam plan; the voice route onto a_lfo_amp does not mark it.
TEST(Norb44ModCompile, SlotsBecomeVoiceRoutesPellamRoutesOrNothing) {
  const pellam::ParamTableView& table = pellam::param_table_view();
  const Control& cutoff = *std::find_if(design_controls().begin(), design_controls().end(),
                                        [](const Control& c) { return c.name == "b_f_cutoff"; });
  struct Case {
    const char* what;
    std::vector<SlotSet> slots;
    std::size_t voice_routes;
    std::size_t pellam_routes;
    bool layer_a;
  };
  const Case cases[] = {
      {"all sources 0", {}, 0, 0, false},
      {"LFO 1 onto a_lfo_amp", {{1, 7, 31}}, 1, 0, false},
      {"envelope 1 onto a_s1_lvl", {{3, 3, 63}}, 0, 1, true},
      {"destination past the list", {{2, 7, 747}}, 0, 0, false},
      {"source 56", {{2, 56, 31}}, 0, 0, false},
      {"destination none", {{2, 7, 0}}, 0, 0, false},
      {"velocity onto b_f_cutoff", {{9, 35, 43}}, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Norb44RouteCompile out = compile(signature_of(c.slots));
    ASSERT_NE(out.compiled, nullptr);
    EXPECT_EQ(out.voice_routes.size(), c.voice_routes);
    EXPECT_EQ(out.pellam_route_count, c.pellam_routes);
    EXPECT_EQ(out.compiled->route_count, c.pellam_routes);
    EXPECT_EQ(out.layer_a_reached, c.layer_a);
    EXPECT_FALSE(out.layer_b_reached);
    EXPECT_TRUE(out.refused.empty());
  }

  const Norb44RouteCompile lfo = compile(signature_of({{1, 7, 31}}));
  const Norb44Route& motion = lfo.voice_routes.at(0);
  EXPECT_EQ(motion.kind, 24);
  EXPECT_EQ(motion.part, 0);
  // Voice routes count slots and sources from 0, so slot 1 becomes 0 and source control 7 becomes
  // 6.
  EXPECT_EQ(motion.slot, 0);
  EXPECT_EQ(motion.source, 6);
  EXPECT_TRUE(motion.bipolar);
  EXPECT_TRUE(motion.motion);
  EXPECT_FALSE(motion.log);

  // A log destination takes its range from the part's own control.
  const Norb44RouteCompile cutoff_b = compile(signature_of({{9, 35, 43}}));
  const Norb44Route& velocity = cutoff_b.voice_routes.at(0);
  EXPECT_EQ(velocity.kind, 11);
  EXPECT_EQ(velocity.part, 1);
  EXPECT_EQ(velocity.slot, 8);
  EXPECT_TRUE(velocity.log);
  EXPECT_FALSE(velocity.bipolar);
  EXPECT_FALSE(velocity.motion);
  EXPECT_EQ(velocity.min, cutoff.min);
  EXPECT_EQ(velocity.max, cutoff.max);

  // The Pellam route: source env.1 (unipolar) onto the row a.s1.lvl.
  const Norb44RouteCompile env = compile(signature_of({{3, 3, 63, 2}}));
  const pellam::CompiledRoute& row = env.compiled->routes.at(0);
  // Unlike a voice route, a Pellam route keeps its slot counted from 1, so the two kinds cannot be
  // matched by this number directly.
  EXPECT_EQ(row.slot, 3);
  EXPECT_EQ(row.source, pellam::kSourceEnv1);
  EXPECT_EQ(row.polarity, 0);
  EXPECT_EQ(row.curve, 2);
  EXPECT_EQ(env.compiled->targets.at(row.target).row, table.find("a.s1.lvl"));
}

// Names come without the part prefix. For the envelope kinds the second number picks the stage,
// from 0 for fenv_a to 3 for fenv_r; for the other kinds listed it is 0. A name that is no voice
// destination gives none, as s1_lvl does, the level that compiled to a Pellam route above.
TEST(Norb44ModCompile, VoiceDestinationsByName) {
  struct Case {
    const char* name;
    std::optional<std::pair<int, int>> expected;
  };
  const Case cases[] = {{"osc1_coarse", {{0, 0}}}, {"f_cutoff", {{11, 0}}}, {"f_r_res", {{18, 0}}},
                        {"fenv_a", {{19, 0}}},     {"fenv_r", {{19, 3}}}, {"aenv_s", {{20, 2}}},
                        {"lfo_rate", {{21, 0}}},   {"lfo_amp", {{24, 0}}}, {"s1_lvl", std::nullopt},
                        {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Norb44VoiceDestination> found = voice_destination(c.name);
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (found) {
      EXPECT_EQ(found->kind, c.expected->first);
      EXPECT_EQ(found->stage, c.expected->second);
    }
  }
}

pellam::SoundRoute sound_route(std::uint8_t slot, const char* src, const char* dst) {
  pellam::SoundRoute row;
  row.slot = slot;
  row.src = src;
  row.dst = dst;
  return row;
}

// One bad row makes the compiler refuse the whole set. compile_pellam_rows then builds the plan
// from the rows that do compile, so slots 2 and 9 keep their routes while slot 5 is reported by
// number and destination.
TEST(Norb44ModCompile, RoutesThatCannotCompileAreLeftOutAlone) {
  // Every row the list reaches compiles; a compiler that refuses one
  // destination stands in for a set the plan refuses.
  const pellam::ParamTableView& table = pellam::param_table_view();
  // Called for more than one set of rows, so it judges the rows it is given each time instead of
  // failing a fixed call.
  const Norb44PlanCompiler refuses_s2 = [&table](std::span<const pellam::SoundRoute> rows)
      -> std::expected<std::unique_ptr<pellam::CompiledRoutes>, pellam::CompileError> {
    for (const pellam::SoundRoute& row : rows) {
      if (row.dst == "a.s2.lvl") {
        return std::unexpected(pellam::CompileError{pellam::CompileErrorKind::NotModulatable, row.dst, 0});
      }
    }
    return pellam::compile_mod_plan(rows, table, empty_curve_set());
  };
  const std::vector<pellam::SoundRoute> rows = {sound_route(2, "env.1", "a.s1.lvl"), sound_route(5, "lfo.1", "a.s2.lvl"),
                                                sound_route(9, "env.2", "a.s3.lvl")};
  Norb44RouteCompile out;
  compile_pellam_rows(out, rows, refuses_s2);
  ASSERT_NE(out.compiled, nullptr);
  EXPECT_EQ(out.compiled->route_count, 2u);
  EXPECT_NE(out.compiled->slot_routes[1], pellam::kNoRoute);
  EXPECT_EQ(out.compiled->slot_routes[4], pellam::kNoRoute);
  EXPECT_NE(out.compiled->slot_routes[8], pellam::kNoRoute);
  ASSERT_EQ(out.refused.size(), 1u);
  EXPECT_NE(out.refused[0].find("route 5"), std::string::npos) << out.refused[0];
  EXPECT_NE(out.refused[0].find("a.s2.lvl"), std::string::npos) << out.refused[0];
}

// The full set fails, each row passes alone, then the set of both fails again. The result must
// still hold a plan, an empty one, with both rows listed as refused: installing it is what removes
// the earlier slot 1 route.
TEST(Norb44ModCompile, AFallbackThatFailsTooInstallsNoRouteAndTheNextSetInstalls) {
  Norb44ModState state(44100.0, kNorb44ModSeed);
  Norb44RouteCompile first = compile(signature_of({{1, 3, 63}}));
  install_route_compile(state, first);
  ASSERT_NE(pellam_route(state.plan, 1), nullptr);

  // A compiler that takes any one row but no two together: both rows
  // compile alone, their fallback set fails.
  const pellam::ParamTableView& table = pellam::param_table_view();
  const Norb44PlanCompiler picky = [&table](std::span<const pellam::SoundRoute> rows)
      -> std::expected<std::unique_ptr<pellam::CompiledRoutes>, pellam::CompileError> {
    if (rows.size() > 1) return std::unexpected(pellam::CompileError{pellam::CompileErrorKind::TooManyRoutes, {}, 0});
    return pellam::compile_mod_plan(rows, table, empty_curve_set());
  };
  const std::vector<pellam::SoundRoute> rows = {sound_route(2, "env.1", "a.s2.lvl"), sound_route(3, "env.2", "a.s3.lvl")};
  Norb44RouteCompile failed;
  // Set by hand because compile_pellam_rows is called directly here, without compile_route_set,
  // which starts from a signature.
  failed.signature = signature_of({{2, 3, 64}, {3, 4, 65}});
  compile_pellam_rows(failed, rows, picky);
  ASSERT_NE(failed.compiled, nullptr);
  EXPECT_EQ(failed.compiled->route_count, 0u);
  EXPECT_EQ(failed.refused.size(), 2u);
  install_route_compile(state, failed);
  EXPECT_EQ(pellam_route(state.plan, 1), nullptr) << "a removed route keeps sounding";
  EXPECT_EQ(state.plan.compiled->route_count, 0u);

  Norb44Workshop workshop(design_controls());
  // A new workshop is offline, so this one call compiles, installs and returns true.
  EXPECT_TRUE(workshop.compile_routes(state, signature_of({{4, 3, 66}})));
  EXPECT_NE(pellam_route(state.plan, 4), nullptr);
}

// The signature and the curve set decide whether to recompile; amounts do not, and a moved amount
// takes effect without a compile. Curve numbers become whole numbers no higher than 7: 5.4 gives 5
// and 12 gives 7.
TEST(Norb44ModCompile, OnlyRoutesCurvesAndNewCurveSetsRecompile) {
  // A state made without a model compiles in place.
  Norb44ModState state(44100.0, kNorb44ModSeed);
  std::array<double, kNorb44ModSlots> sources{}, destinations{}, curves{}, amounts{};
  // Index 4 sends LFO 1 to a voice destination and index 5 sends envelope 1 to a Pellam row, so
  // one signature holds both kinds. LFO 1 is 7 as a control value but bit 6 in used_sources.
  sources[4] = 7;
  destinations[4] = 12;  // a_f_cutoff
  sources[5] = 3;
  destinations[5] = 63;
  amounts[4] = 0.5;
  amounts[5] = 0.25;
  // Returns whether this step compiled. The amounts come after the compile, which settles which
  // slots are voice routes and so take an amount from here.
  const auto step = [&] {
    const bool compiled =
        compile_routes(state, nullptr, norb44_route_signature(sources, destinations, curves), design_controls());
    refresh_route_amounts(state, amounts);
    return compiled;
  };
  EXPECT_TRUE(step());
  EXPECT_EQ(state.voice_route_count, 1u);
  EXPECT_EQ(state.pellam_route_count, 1u);
  EXPECT_EQ(state.amounts[4], 0.5);
  EXPECT_EQ(state.amounts[5], 0.0) << "a Pellam route's amount is the plan's own row";
  // The voice route's source counts as in use in the plan.
  EXPECT_NE(state.plan.compiled->used_sources & (std::uint64_t{1} << 6), 0u);
  EXPECT_FALSE(step());

  amounts[4] = -0.75;
  EXPECT_FALSE(step());
  EXPECT_EQ(state.amounts[4], -0.75);

  curves[4] = 5.4;
  EXPECT_TRUE(step());
  EXPECT_EQ(state.voice_routes[0].curve, 5);
  curves[4] = 12;  // held to 7
  EXPECT_TRUE(step());
  EXPECT_EQ(state.voice_routes[0].curve, 7);
  EXPECT_FALSE(step());

  set_mod_curves(state, std::make_shared<const pellam::CurveSet>());
  EXPECT_TRUE(step());
  // A null set is replaced by the shared empty one, so curves does not become null. The set before
  // it was empty too, yet the routes compile again: a change of set counts even when no curve
  // differs.
  set_mod_curves(state, nullptr);
  EXPECT_EQ(state.curves, empty_curve_set_ref());
  EXPECT_TRUE(step());
  EXPECT_FALSE(step());
}

PoolVoice pool_voice(double key, double pitch, std::uint64_t part, bool gate, std::uint64_t serial) {
  PoolVoice voice;
  voice.key = key;
  voice.pitch = pitch;
  voice.part = part;
  voice.gate = gate;
  voice.serial = serial;
  voice.velocity = 0.5;
  return voice;
}

// Each voice gets a record index of its own, and the record starts from the voice's pitch, not its
// key: key 60 at 60.5 begins note and glide at 60.5, with no glide left to run. Two of the three
// voices are gated, so held_notes is 2. A sample rate of 0 falls back to 44100.
TEST(Norb44ModState, EnsureGivesEveryVoiceARecordAndTeardownPutsThemBack) {
  Norb44State state = norb44_state_new(0.0, 64);
  state.voices.push_back(pool_voice(60, 60.5, 0, true, 1));
  state.voices.push_back(pool_voice(64, 64, 1, false, 2));
  state.voices.push_back(pool_voice(67, 66, 0, true, 3));
  const std::vector<float> base(pellam::param_table_view().len(), 0.0f);

  ensure_mod_state(state, base);
  ASSERT_NE(state.mod, nullptr);
  Norb44ModState& mod = *state.mod;
  EXPECT_EQ(mod.sample_rate, 44100.0f);
  EXPECT_EQ(mod.plan.held_notes, 2);
  std::vector<std::uint8_t> handles;
  for (const PoolVoice& voice : state.voices) {
    ASSERT_NE(voice.mod_record, kNoModRecord);
    handles.push_back(voice.mod_record);
    const VoiceModRecord& record = mod.records[voice.mod_record];
    EXPECT_EQ(record.part_b, voice.part == 1);
    EXPECT_EQ(record.released, !voice.gate);
    EXPECT_EQ(record.context.note, static_cast<float>(voice.pitch));
    EXPECT_EQ(record.glide.current, static_cast<float>(voice.pitch));
    EXPECT_EQ(record.glide.to, static_cast<float>(voice.pitch));
  }
  // Sorting puts equal handles side by side, where unique would find them. Two voices on one
  // record would overwrite each other's note and glide.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());

  // A second call keeps the state.
  const Norb44ModState* kept = state.mod.get();
  ensure_mod_state(state, base);
  EXPECT_EQ(state.mod.get(), kept);

  // Filled in so that the teardown has something to clear. It also puts each pitch back to its
  // key: 60.5 to 60 and 66 to 67.
  state.voices[0].settings_copy = Norb44PartSettings{};
  state.voices[0].amp_override = 0.5;
  teardown_mod_state(state);
  EXPECT_EQ(state.mod, nullptr);
  for (const PoolVoice& voice : state.voices) {
    EXPECT_EQ(voice.mod_record, kNoModRecord);
    EXPECT_FALSE(voice.settings_copy);
    EXPECT_FALSE(voice.amp_override);
    EXPECT_EQ(voice.pitch, voice.key);
  }
}

// The count drops only on the change from held to released, so releasing the same record twice
// takes it from 3 to 2 and leaves it there. At 0 it stops, even though the record released then
// was still held.
TEST(Norb44ModState, ReleaseCountsEachContextOnceAndNeverBelowZero) {
  Norb44ModState state(48000.0, kNorb44ModSeed);
  const std::vector<float> base(pellam::param_table_view().len(), 0.0f);
  std::vector<std::uint8_t> held;
  for (std::uint32_t n = 0; n < 3; ++n) {
    const std::optional<std::uint8_t> handle = acquire_mod_record(state, held, n == 2);
    ASSERT_TRUE(handle);
    held.push_back(*handle);
    begin_voice_note(state, state.records[*handle], base, 1.0f, 60.0f + static_cast<float>(n),
                     static_cast<std::uint8_t>(n), n);
  }
  EXPECT_EQ(state.plan.held_notes, 3);
  VoiceModRecord& first = state.records[held[0]];
  release_voice_context(state, first);
  release_voice_context(state, first);
  EXPECT_TRUE(first.released);
  EXPECT_TRUE(first.context.released);
  EXPECT_EQ(state.plan.held_notes, 2);

  // The count of a plan that lost track stays at 0.
  state.plan.held_notes = 0;
  release_voice_context(state, state.records[held[1]]);
  EXPECT_EQ(state.plan.held_notes, 0);

  // All sixteen held: none to give; one let go is given back fresh.
  while (held.size() < kNorb44ModRecords) held.push_back(*acquire_mod_record(state, held, false));
  // Two of these records are already released, yet none is free: a record becomes available by
  // leaving the held list, not by its released flag.
  EXPECT_FALSE(acquire_mod_record(state, held, false));
  const std::uint8_t last = held.back();
  held.pop_back();
  EXPECT_EQ(acquire_mod_record(state, held, true), last);
  EXPECT_TRUE(state.records[last].part_b);
  EXPECT_FALSE(state.records[last].released);
}

TEST(Norb44ModState, QuickControlsRewriteTheBaseValuesInPlace) {
  Norb44ModState state(44100.0, kNorb44ModSeed);
  const pellam::ParamTableView& table = pellam::param_table_view();
  const std::optional<std::uint16_t> tone = table.find("qc.tone");
  const std::optional<std::uint16_t> cut = table.find("a.f1.cut");
  ASSERT_TRUE(tone && cut);
  std::vector<float> values(table.len(), 0.0f);
  values[*cut] = 1000.0f;
  values[*tone] = 0.5f;
  std::vector<float> expected = values;
  // The input is a copy, so the rows written are not the rows read; the in-place call must still
  // give the same values. The cutoff is checked to rise as well, because two calls that both did
  // nothing would also agree.
  state.quick.apply(std::vector<float>(values), expected);

  apply_quick_controls(state, values);
  EXPECT_EQ(values, expected);
  EXPECT_GT(values[*cut], 1000.0f);
}

// ---- the workshop ----

Norb44RouteSignature lfo_onto(double destination) { return signature_of({{1, 7, destination}}); }

// The first compile_routes returns false and only leaves a request. Once the worker has run, the
// same call installs the result and returns true, and a third finds nothing new to do.
TEST(Norb44Workshop, RealTimeCompilesOnTheWorkerAndTheAudioSideNeverAllocates) {
  Norb44Workshop workshop(design_controls());
  // Builds a spare state for this rate ahead of time, so the take below can hand one over without
  // allocating.
  workshop.prepare(48000.0);
  workshop.set_offline(false);
  const Norb44RouteSignature wanted = signature_of({{1, 7, 12}, {2, 3, 63}});
  // Runs one worker pass on its own thread and waits for it to end, so the steps below happen in a
  // fixed order.
  const auto worker = [&workshop] { std::thread([&workshop] { workshop.run(); }).join(); };

  std::unique_ptr<Norb44ModState> state;
  {
    test::CountedHeapCalls heap;
    state = workshop.take_mod_state(48000.0);
    EXPECT_FALSE(workshop.compile_routes(*state, wanted));
    EXPECT_EQ(heap.calls(), 0u);
  }
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->sample_rate, 48000.0f);
  EXPECT_TRUE(workshop.compile_pending());
  EXPECT_EQ(state->voice_route_count, 0u) << "the previous routes play until the compile arrives";

  worker();
  {
    test::CountedHeapCalls heap;
    EXPECT_TRUE(workshop.compile_routes(*state, wanted));
    EXPECT_FALSE(workshop.compile_routes(*state, wanted));
    workshop.retire_mod_state(std::move(state));
    EXPECT_EQ(heap.calls(), 0u);
  }
  EXPECT_FALSE(workshop.compile_pending());

  // The state let go comes back from the park as a fresh one.
  worker();
  {
    test::CountedHeapCalls heap;
    state = workshop.take_mod_state(48000.0);
    EXPECT_EQ(heap.calls(), 0u);
  }
  EXPECT_EQ(state->voice_route_count, 0u) << "a state taken is a fresh one";
}

// In real time the state the plain path lets go waits in the workshop and
// comes back set back, with no worker between; one holding a Sound's
// curves goes to the worker instead, and offline nothing waits.
TEST(Norb44Workshop, AStateLetGoIsParkedAndTakenBackInRealTime) {
  Norb44Workshop workshop(design_controls());
  workshop.prepare(48000.0);
  workshop.set_offline(false);
  std::unique_ptr<Norb44ModState> state = workshop.take_mod_state(48000.0);
  const Norb44ModState* first = state.get();
  for (int round = 0; round < 4; ++round) {
    test::CountedHeapCalls heap;
    // Leaves traces of use, so the checks after the take show that the state was reset and not
    // merely handed back.
    state->sample_clock = 4096;
    state->signature_valid = true;
    workshop.retire_mod_state(std::move(state));
    EXPECT_TRUE(workshop.state_parked());
    state = workshop.take_mod_state(48000.0);
    EXPECT_EQ(heap.calls(), 0u);
    EXPECT_EQ(state.get(), first);
    EXPECT_EQ(state->sample_clock, 0u);
    EXPECT_FALSE(state->signature_valid);
  }
  // Another rate: the parked state does not fit and stays.
  workshop.retire_mod_state(std::move(state));
  // The parked state is still alive, so its address cannot have been reused for the new one and
  // comparing pointers is enough.
  EXPECT_NE(workshop.take_mod_state(44100.0).get(), first);
  EXPECT_TRUE(workshop.state_parked());
  (void)workshop.take_mod_state(48000.0);

  // The call above emptied the park, so finding it empty again further down shows that this state,
  // which gets curves, was not parked.
  state = workshop.take_mod_state(48000.0);
  set_mod_curves(*state, std::make_shared<const pellam::CurveSet>());
  workshop.retire_mod_state(std::move(state));
  EXPECT_FALSE(workshop.state_parked());

  workshop.set_offline(true);
  workshop.retire_mod_state(workshop.take_mod_state(48000.0));
  EXPECT_FALSE(workshop.state_parked());
}

// The second request does not replace the first: the first worker pass answers destination 12, the
// next call drops that answer and asks for 29, and the second pass brings the one that is
// installed. Until then the state keeps its old routes, here none, and routes_changed stays true.
TEST(Norb44Workshop, ACompileNoLongerWantedIsDropped) {
  Norb44Workshop workshop(design_controls());
  workshop.set_offline(false);
  Norb44ModState state(44100.0, kNorb44ModSeed);
  const auto worker = [&workshop] { std::thread([&workshop] { workshop.run(); }).join(); };

  EXPECT_FALSE(workshop.compile_routes(state, lfo_onto(12)));
  // The user moves on before the worker ran: the first answer is stale.
  EXPECT_FALSE(workshop.compile_routes(state, lfo_onto(29)));
  worker();
  EXPECT_FALSE(workshop.compile_routes(state, lfo_onto(29)));
  EXPECT_TRUE(routes_changed(state, lfo_onto(29)));
  EXPECT_EQ(state.voice_route_count, 0u);
  worker();
  EXPECT_TRUE(workshop.compile_routes(state, lfo_onto(29)));
  EXPECT_FALSE(routes_changed(state, lfo_onto(29)));
  ASSERT_EQ(state.voice_route_count, 1u);
  EXPECT_EQ(state.voice_routes[0].kind, 22);  // a_lfo_pitch

  // A new curve set asks again for the same routes.
  set_mod_curves(state, std::make_shared<const pellam::CurveSet>());
  // The destinations are unchanged, so the signature alone would count as up to date; the new
  // curve set makes the call ask again.
  EXPECT_FALSE(workshop.compile_routes(state, lfo_onto(29)));
  worker();
  EXPECT_TRUE(workshop.compile_routes(state, lfo_onto(29)));
}

// The engine holds its worker through a general pointer, so the cast also checks that this model
// brought a Norb44Workshop. The offline flag must follow the engine's, because it decides whether
// compiles run in place or wait for the worker.
TEST(Norb44Workshop, TheEngineRunsTheWorkshopAndCarriesTheOfflineFlag) {
  auto built = Engine::from_documents(builtin_netlist_text(), builtin_manual_model_text(), std::nullopt);
  ASSERT_TRUE(built) << built.error();
  auto* workshop = dynamic_cast<Norb44Workshop*>(built->core().model_worker.get());
  ASSERT_NE(workshop, nullptr);
  EXPECT_TRUE(built->offline());
  EXPECT_TRUE(workshop->offline());
  built->set_offline(false);
  EXPECT_FALSE(workshop->offline());

  // Setup leaves a spare for the host's rate; the drain builds the next.
  built->prepare(96000.0);
  for (int round = 0; round < 2; ++round) {
    // This state is not given back before the drain runs, so the one taken in the second round has
    // to be the spare that the drain built.
    std::unique_ptr<Norb44ModState> state;
    {
      test::CountedHeapCalls heap;
      state = workshop->take_mod_state(96000.0);
      EXPECT_EQ(heap.calls(), 0u) << round;
    }
    EXPECT_EQ(state->sample_rate, 96000.0f);
    built->journal_drain()();
  }
}

}  // namespace
}  // namespace engine
