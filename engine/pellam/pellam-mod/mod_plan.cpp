/*
 * Builds a Sound's modulation plan from a parameter table, swaps in newly compiled routes, and
 * keeps the books on notes that start and end. Building binds every modulator to its rows, seeds
 * the sound-wide LFOs and compiles an empty route set. Starting a note resets the voice's context,
 * gives it random streams derived from the plan's seed and updates the held-note count and the
 * focus note. Releasing a note undoes the count, so starts and releases must be paired through the
 * context's holding flag.
 */
#include "engine/pellam/pellam-mod/mod_plan.h"

#include <algorithm>
#include <limits>
#include <span>
#include <utility>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-core/stream_constants.h"
#include "engine/pellam/pellam-mod/route_compiler.h"

namespace pellam {

namespace {

constexpr double plan_infinity = std::numeric_limits<double>::infinity();

// The plan's seed chain: every generator a plan or a note seeds starts from
// this.
constexpr std::uint64_t plan_seed_base(std::uint32_t seed) {
  // The XOR makes seed 0 enter the mix as the golden constant instead of as 0.
  return splitmix_mix(std::uint64_t{seed} ^ kSplitMixGolden);
}

// Note ids wrap: an id counts as not older when it is at most half the id
// space behind.
constexpr bool plan_not_older(std::uint32_t id, std::uint32_t than) {
  // The unsigned difference read as signed copes with the wrap: id 1 against 0xFFFFFFFE differs by
  // 3 and so counts as newer, though it is the smaller number.
  return static_cast<std::int32_t>(id - than) >= 0;
}

}  // namespace

ModPlan build_mod_plan(const ParamTableView& table, float sample_rate, std::uint32_t seed) {
  ModPlan plan;
  const std::size_t row_count = table.len();
  // One record per row in table order, so the slot of a bound value is also the index of its
  // record.
  plan.rows.reserve(row_count);
  for (std::size_t row = 0; row < row_count; ++row) {
    plan.rows.push_back(row_mod_info(table, static_cast<std::uint16_t>(row)));
  }

  plan.envelopes[0] = read_amp_env_keys(table, 0);
  plan.envelopes[1] = read_amp_env_keys(table, 1);
  // Relies on the four env entries standing next to each other in the source key list; the loops
  // below ask the same of the LFOs, randoms and combiners.
  for (std::size_t k = 0; k < 4; ++k) plan.envelopes[2 + k] = read_env_keys(table, kModSourceKeys[kSourceEnv1 + k]);
  for (std::size_t k = 0; k < kLfoCount; ++k) plan.lfos[k] = read_lfo_keys(table, kModSourceKeys[kSourceLfo1 + k]);
  for (std::size_t k = 0; k < kRandomCount; ++k) {
    plan.randoms[k] = read_random_keys(table, kModSourceKeys[kSourceRandom1 + k]);
  }
  for (std::size_t k = 0; k < kCombinerCount; ++k) {
    plan.combiners[k] = read_combiner_keys(table, kModSourceKeys[kSourceCombiner1 + k]);
  }
  plan.macros = read_macro_keys(table);
  plan.xy = XyKeys{resolve_key(table, "xy", "x", 0.5f), resolve_key(table, "xy", "y", 0.5f),
                   resolve_key(table, "xy", "mode", 0.0f)};
  plan.quick = QuickKeys{resolve_key(table, "qc", "tone", 0.0f), resolve_key(table, "qc", "length", 1.0f),
                         resolve_key(table, "qc", "motion", 0.0f), resolve_key(table, "qc", "space", 1.0f)};

  plan.layer = BankLayer(row_count);
  plan.sample_rate = sample_rate;
  plan.seed = seed;

  // The same stream value that begin_note derives, so the sound-wide and per-voice LFOs draw from
  // one family of seeds and a plan with the same seed repeats them.
  const std::uint64_t lfo_stream = splitmix_mix(plan_seed_base(seed) ^ kModulatorStream);
  for (std::size_t k = 0; k < kLfoCount; ++k) {
    plan.lfo_states[k] = LfoState{};
    plan.lfo_states[k].end = plan_infinity;
    plan.lfo_states[k].rng = splitmix_mix(lfo_stream ^ (std::uint64_t{k + 4} << 32));
  }

  // The empty route set is never refused; were it, `compiled` stays empty
  // and the passes do nothing.
  auto compiled = compile_mod_plan(std::span<const SoundRoute>{}, table, CurveSet{});
  if (compiled) plan.compiled = std::move(*compiled);
  return plan;
}

// After the swap, next holds the outgoing compile, or null if there was none, and ownership passes
// to the caller, so nothing is freed here.
std::unique_ptr<CompiledRoutes> ModPlan::install(std::unique_ptr<CompiledRoutes> next) {
  layer.clear();
  for (ControlLanes& group : route_cache) group.fill(0.0f);
  // Clearing the flag is enough: the cached base and position are left in place but no longer
  // count.
  for (TargetAccumulator& target : target_state) target.cached_valid = false;
  // The list was taken from the compile going out; the next sound-wide pass
  // takes it afresh.
  voice_steps_for = nullptr;
  compiled.swap(next);
  return next;
}

void ModPlan::begin_note(VoiceModContext& context, const NoteStart& start) {
  const std::uint32_t id = start.note_id;
  context.note_id = id;
  context.voice_index = start.voice_index;
  context.note = start.note;
  context.velocity = start.velocity;
  context.monitor_source = start.part == 0 ? kSourceAmpA : kSourceAmpB;

  // Every voice of one note (unison, layers) gets the same value; each new
  // note flips it.
  if (!alternate_valid || alternate_note != id) {
    // The counter starts at 0, so the first note gets 0 and the second 1. Just the last id is
    // remembered: starts in the order 5, 6, 5 count as three notes, so the voices of one note must
    // start without another note in between.
    alternate_value = (alternate_counter & 1u) != 0 ? 1.0f : 0.0f;
    ++alternate_counter;
    alternate_note = id;
    alternate_valid = true;
  }
  context.alternate = alternate_value;

  context.serial = voice_serial++;

  const std::uint64_t base = plan_seed_base(seed);
  // The whole id goes into the high half and the voice index stays out, so every voice of a note
  // gets the same random value.
  std::uint64_t note_stream = splitmix_mix(splitmix_mix(base ^ kNoteRandomStream) ^ (std::uint64_t{id} << 32));
  context.note_random = static_cast<float>(draw_uniform(note_stream));

  context.release_velocity = 0.0f;
  // NaN can be told from a real value of 0, but it has to be tested with isnan, as it compares
  // unequal even to itself.
  context.expression.fill(std::numeric_limits<float>::quiet_NaN());
  context.released = false;
  context.released_envelopes = 0;
  context.has_position = false;
  context.sources.fill(0.0f);
  context.monitor.fill(0.0f);
  context.route_hashes.fill(0u);
  context.age = 0.0;
  context.vibrato_phase = 0.0;

  for (EnvState& envelope : context.envelopes) {
    envelope = EnvState{};
    envelope.stage_state = EnvStageState::Running;
  }

  // Voices of one note draw apart by their index; a note id 64 on gives the
  // same streams again.
  const std::uint64_t streams = splitmix_mix(base ^ kModulatorStream);
  const std::uint64_t offset = std::uint64_t{id & 63u} * kSplitMixGolden;
  const std::uint64_t voice = start.voice_index;
  for (std::size_t k = 0; k < kLfoCount; ++k) {
    LfoState& lfo = context.lfos[k];
    // The LFO number sits above bit 32 and the 8-bit voice index below it, so they cannot collide.
    // Numbering from 4 keeps the LFOs apart from the randoms below, which count from 0 in the same
    // bits, for as long as there are at most four randoms.
    lfo.rng = splitmix_mix(((std::uint64_t{k + 4} << 32) | voice) ^ streams) + offset;
    lfo.elapsed = 0.0;
    lfo.end = plan_infinity;
    lfo.released = false;
    // Unlike the envelopes and randoms, the LFO is not replaced whole: its position, output and
    // cached smoothing factor stay as they were, and this flag marks it as not yet begun.
    lfo.started = false;
  }
  for (std::size_t k = 0; k < kRandomCount; ++k) {
    RandomState& random = context.randoms[k];
    random = RandomState{};
    random.rng = splitmix_mix(((std::uint64_t{k} << 32) | voice) ^ streams) + offset;
  }
  context.combiners.fill(CombinerState{});

  // Has to be tested before the increment below, as a later start no longer finds notes_begun at
  // 0.
  if (notes_begun == 0 && voices_passed_before == 0) restart_pending = true;
  ++notes_begun;
  // A context restarted while it still holds a note is already in held_notes; counting it again
  // would leave the count above 0 after its single release.
  if (!context.holding) {
    context.holding = true;
    ++held_notes;
  }
  if (!latest_seen || plan_not_older(id, latest_note)) latest_note = id;
  latest_seen = true;
  if (!focus_valid || plan_not_older(id, focus_note)) focus_note = id;
  focus_valid = true;
}

void ModPlan::release_note(VoiceModContext& context, float release_velocity) {
  // A second release changes nothing, so the count drops once per note and the first release
  // velocity stands.
  if (!context.holding) return;
  context.holding = false;
  context.released = true;
  context.release_velocity = release_velocity;
  held_notes = std::max(held_notes - 1, 0);
}

}  // namespace pellam
