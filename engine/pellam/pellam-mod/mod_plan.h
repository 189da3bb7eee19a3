#pragma once
// The modulation of one Sound (both layers): every modulator setting bound
// to its row, one mapping record per row, the compiled routes and the state
// the control-period passes work on. Built once per table, sample rate and
// seed off the audio thread; after that only `compiled` (whole) and the
// evaluation state change, and nothing on the audio thread allocates.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/pellam/pellam-mod/bank_layer.h"
#include "engine/pellam/pellam-mod/combiner.h"
#include "engine/pellam/pellam-mod/compiled_routes.h"
#include "engine/pellam/pellam-mod/envelope.h"
#include "engine/pellam/pellam-mod/global_pass.h"
#include "engine/pellam/pellam-mod/lfo.h"
#include "engine/pellam/pellam-mod/mod_keys.h"
#include "engine/pellam/pellam-mod/mod_sources.h"
#include "engine/pellam/pellam-mod/row_mod_info.h"
#include "engine/pellam/pellam-mod/voice_pass.h"
#include "engine/pellam/pellam-mod/voice_mod_context.h"
#include "engine/pellam/pellam-params/param_table_view.h"

namespace pellam {

// The per-sample values the sound-wide pass computes for sources 0 to 13.
inline constexpr std::size_t kSampleSourceGroups = 14;

struct XyKeys {
  BoundValue x, y, mode;
};

struct QuickKeys {
  BoundValue tone, length, motion, space;
};

// What a voice starts a note with.
struct NoteStart {
  float velocity = 1.0f;
  float note = 60.0f;
  std::uint32_t note_id = 0;
  std::uint8_t voice_index = 0;
  // 0 part A, any other value part B: the monitor follows that part's amp
  // envelope.
  std::uint8_t part = 0;
};

// One target's accumulators for a pass and its position cache, which
// persists between passes.
struct TargetAccumulator {
  float block_sum = 0.0f;
  float spread_sum = 0.0f;
  float cached_base = 0.0f;
  double cached_position = 0.0;
  bool block_touched = false;
  bool samples_touched = false;
  bool spread_touched = false;
  bool cached_valid = false;
};

// Everything of a plan but its compiled routes: copyable, so that a plan
// played before is set back to a fresh one's state by assignment, which
// reuses the buffers it has and so allocates nothing.
struct ModPlanData {
  // By table row, in table order.
  std::vector<RowModInfo> rows;
  // Modulated values of the sound-wide rows.
  BankLayer layer;

  // Definitions; the envelopes in source order: a.aenv, b.aenv, env.1 to env.4.
  std::array<EnvKeys, kEnvelopeCount> envelopes{};
  std::array<LfoKeys, kLfoCount> lfos{};
  std::array<RandomKeys, kRandomCount> randoms{};
  std::array<CombinerKeys, kCombinerCount> combiners{};
  std::array<BoundValue, kMacroCount> macros{};
  XyKeys xy{};
  QuickKeys quick{};

  float sample_rate = 48000.0f;
  std::uint32_t seed = 0;

  // Evaluation state, fixed-size so that a pass never allocates.
  std::uint64_t last_position = 0;
  bool has_position = false;
  double tempo = 120.0;  // beats per minute until a block brings the transport
  double beats_per_bar = 4.0;
  double clock_seconds = 0.0;
  double bar_seconds = 0.0;
  std::array<float, kModSourceCount> source_values{};
  std::array<bool, kModSourceCount> per_voice{};
  std::array<bool, kModSourceCount> bipolar{};
  std::array<bool, kModSourceCount> needed{};
  // True: the target is written in the voice pass.
  std::array<bool, kTargetStateCount> target_scope{};
  // 0 sound-wide, 1 per voice, 2 from the focus voice.
  std::array<std::uint8_t, kRouteStateCount> route_scope{};
  // The steps of the compiled order that a voice pass acts on under this
  // period's flags, in order, taken by the sound-wide pass from the compile
  // `voice_steps_for` points to: every voice of the period walks this list
  // instead of the whole order, which mostly holds sound-wide or unused
  // steps. Another compile (or none) walks the whole order.
  std::array<EvalStep, kModSourceCount + kRouteStateCount + kTargetStateCount> voice_steps{};
  std::size_t voice_step_count = 0;
  const CompiledRoutes* voice_steps_for = nullptr;
  // The focus voice's last outputs of the routes taken from it.
  std::array<ControlLanes, kRouteStateCount> route_cache{};
  std::array<ControlLanes, kSampleSourceGroups> source_samples{};
  std::uint64_t source_samples_mask = 0;
  // The same for the per-voice sources of the voice being evaluated:
  // scratch that every voice pass overwrites.
  std::array<ControlLanes, kSampleSourceGroups> voice_samples{};
  std::uint16_t voice_samples_mask = 0;
  std::array<LfoState, kLfoCount> lfo_states{};
  std::array<CombinerState, kCombinerCount> combiner_states{};
  std::array<float, kRouteStateCount> route_values{};
  std::array<std::uint32_t, kRouteStateCount> route_hashes{};
  std::array<TargetAccumulator, kTargetStateCount> target_state{};
  // The 16-value sums of sample-accurate targets.
  std::array<ControlLanes, kTargetStateCount> target_samples{};
  std::array<LfoPointBlock, kLfoCount> lfo_points{};
  std::array<EnvStageBlock, kEnvelopeCount> env_stages{};
  float layer_a_level = 0.0f;
  float layer_b_level = 0.0f;
  float sidechain_level = 0.0f;
  std::array<float, kPerfSourceCount> perf{};
  float motion = 0.0f;

  // Note starts and the focus voice.
  std::uint32_t alternate_counter = 0;
  float alternate_value = 0.0f;
  std::uint32_t alternate_note = 0;
  bool alternate_valid = false;
  std::uint32_t voice_serial = 0;
  // Contexts holding a note; never below 0.
  std::int32_t held_notes = 0;
  std::uint32_t latest_note = 0;
  bool latest_seen = false;
  std::uint32_t focus_note = 0;
  bool focus_valid = false;
  std::uint32_t notes_begun = 0;
  std::uint32_t voices_passed = 0;
  std::uint32_t voices_passed_before = 0;
  bool restart_pending = false;
};

struct ModPlan : ModPlanData {
  // Empty only while the first compile has not finished.
  std::unique_ptr<CompiledRoutes> compiled;

  // Puts a new compile result in place between control periods and hands
  // the previous one back for the caller to drop off the audio thread. The
  // sound-wide layer and the route and target caches start afresh; the
  // LFOs and combiners keep running, so editing a route restarts nothing.
  // Allocates and frees nothing.
  std::unique_ptr<CompiledRoutes> install(std::unique_ptr<CompiledRoutes> next);

  // The sound-wide pass of the control period that starts at `position`
  // (a multiple of 16): the sound-wide modulators, routes and targets, into
  // the sound-wide layer. Before every voice pass of the period.
  void eval_global(std::uint64_t position, const GlobalBlockInput& input);

  // One voice's pass of the same period: its own modulators, routes and
  // targets into its layer, and its monitored envelope's 16 values.
  void eval_voice(std::uint64_t position, VoiceModContext& context, const VoiceBlockInput& input, BankLayer& layer);

  // Starts (or restarts) a voice's context for a note. A context that still
  // holds a note is not counted again.
  void begin_note(VoiceModContext& context, const NoteStart& start);

  // Lets a voice's note go: every caller that ends a note, or drops or
  // reuses a context that holds one, releases it here first. Does nothing
  // for a context that holds no note.
  void release_note(VoiceModContext& context, float release_velocity);
};

// A plan for the table with the empty route set compiled. Allocates every
// buffer of the plan: off the audio thread.
ModPlan build_mod_plan(const ParamTableView& table, float sample_rate, std::uint32_t seed);

}  // namespace pellam
