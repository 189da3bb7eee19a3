/*
 * Runs the modulation of one voice for one period. The voice's generators and performance values
 * become source values, routes carry these into an accumulator per target, and each target's
 * result lands in the voice's own layer. Accumulators and sample lanes belong to the plan and are
 * reused from voice to voice, so each pass resets them first and two passes on one plan must not
 * overlap. What has to survive until the next period, such as phases, envelope stages and route
 * smoothing, lives in the voice's context.
 */
#include "engine/pellam/pellam-mod/voice_pass.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <span>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-core/stream_constants.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-mod/curve_eval.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-mod/mod_settings.h"
#include "engine/pellam/pellam-mod/route_transfer.h"
#include "engine/pellam/pellam-mod/sound_route.h"

namespace pellam {

namespace {

// Motion's vibrato: cycles per second, and the swing at full Motion in the
// fine rows' own unit.
constexpr double voice_vibrato_rate = 5.5;
constexpr float voice_vibrato_swing = 50.0f;

// Where the voice's performance sources fall back to the sound-wide ones.
constexpr std::uint8_t voice_poly_pressure = 40;
constexpr std::uint8_t voice_mpe_pitch = 41;
constexpr std::uint8_t voice_mpe_slide = 42;
constexpr std::uint8_t voice_mpe_press = 43;

// NaN compares false both ways, so it lands on the lower bound.
float voice_clamp(float x, float lo, float hi) {
  // Written as x <= lo, this test would let NaN fall through to the upper bound.
  if (!(x > lo)) return lo;
  return x < hi ? x : hi;
}

// A bipolar value that NaN leaves at rest.
float voice_clamp_bipolar(float x) { return std::isnan(x) ? 0.0f : voice_clamp(x, -1.0f, 1.0f); }

// The voice's own expression value, or the sound-wide one when it has none.
float voice_expression(const ModPlan& plan, const VoiceModContext& context, std::uint8_t source) {
  // The four expression sources are consecutive, so subtracting 40 gives the entry: slide, 42,
  // reads entry 2. The sound-wide array starts at the velocity source instead and needs its own
  // offset.
  const float own = context.expression[source - voice_poly_pressure];
  return std::isnan(own) ? plan.perf[source - kSourceVelocity] : own;
}

float voice_performance(const ModPlan& plan, const VoiceModContext& context, std::uint8_t source) {
  switch (source) {
    case kSourceVelocity:
      return voice_clamp(context.velocity, 0.0f, 1.0f);
    case kSourceReleaseVelocity:
      return context.release_velocity;
    case kSourceKey:
      // Maps notes 0 to 127 onto -1 to 1; note 60 gives about -0.055. A gliding note moves the
      // value continuously.
      return voice_clamp_bipolar(context.note / 63.5f - 1.0f);
    case voice_poly_pressure:
    case voice_mpe_slide:
    case voice_mpe_press:
      return voice_clamp(voice_expression(plan, context, source), 0.0f, 1.0f);
    case voice_mpe_pitch:
      return voice_clamp_bipolar(voice_expression(plan, context, source));
    case kSourceVoiceIndex:
      // Index 31 reaches 1, and higher indices stay there.
      return std::min(static_cast<float>(context.voice_index) / 31.0f, 1.0f);
    case kSourceAlternate:
      return context.alternate;
    case kSourceNoteRandom:
      return context.note_random;
    default:
      return 0.0f;  // unison is spread by its routes, not valued
  }
}

// A source's value as this voice sees it.
float voice_source_value(const ModPlan& plan, const VoiceModContext& context, std::uint8_t source) {
  // An out-of-range number reads as 0. A per-voice value stays in the context until its source
  // runs again, so a step placed before that source sees the previous value.
  if (source >= kModSourceCount) return 0.0f;
  return plan.per_voice[source] ? context.sources[source] : plan.source_values[source];
}

bool voice_bipolar(const ModPlan& plan, std::uint8_t source) {
  return source < kModSourceCount && plan.bipolar[source];
}

// The per-sample values of a source feeding a sample-accurate target: this
// voice's own for a per-voice source, the sound-wide pass's otherwise.
const ControlLanes* voice_lanes(const ModPlan& plan, std::uint8_t source) {
  // Null means that no per-sample values were stored for this source. The voice mask is cleared at
  // the start of each pass, which keeps lanes left by another voice from being picked up here.
  if (source >= kSampleSourceGroups) return nullptr;
  if (plan.per_voice[source]) {
    return (plan.voice_samples_mask >> source & 1u) != 0 ? &plan.voice_samples[source] : nullptr;
  }
  return (plan.source_samples_mask >> source & 1u) != 0 ? &plan.source_samples[source] : nullptr;
}

void voice_add_block(TargetAccumulator& target, float value) {
  // The first write of a pass replaces the sum, so a stale value cannot leak in while the flag is
  // down.
  target.block_sum = target.block_touched ? target.block_sum + value : value;
  target.block_touched = true;
}

void voice_add_spread(TargetAccumulator& target, float value) {
  target.spread_sum = target.spread_touched ? target.spread_sum + value : value;
  target.spread_touched = true;
}

void voice_add_lanes(ModPlan& plan, std::size_t target, float value) {
  ControlLanes& lanes = plan.target_samples[target];
  TargetAccumulator& state = plan.target_state[target];
  // The flag may only go up after the loop: raised inside it, every lane past the first would add
  // to its old contents.
  for (float& lane : lanes) lane = state.samples_touched ? lane + value : value;
  state.samples_touched = true;
}

void voice_vibrato(ModPlan& plan, const CompiledRoutes& routes, VoiceModContext& context, double dt) {
  // The phase advances before Motion is tested, so the vibrato keeps its time while Motion is at
  // 0. Whole turns are dropped: phase 0.9 and a period of 0.05 s give 1.175, stored as 0.175.
  const double moved = context.vibrato_phase + voice_vibrato_rate * dt;
  context.vibrato_phase = moved - std::floor(moved);
  if (!(plan.motion > 0.0f)) return;
  const float s = sin_turns_f32(static_cast<float>(context.vibrato_phase));
  for (const std::uint16_t index : routes.fine_targets) {
    if (index == kNoIndex || index >= routes.targets.size()) continue;
    const MatrixTarget& target = routes.targets[index];
    const float span = target.max - target.min;
    // Rejects an empty range, which would divide by zero, and a NaN one.
    if (!(span > 0.0f)) continue;
    // Dividing by the span turns the swing into a share of the target's range: at full Motion and
    // the sine's peak, a range of -100 to 100 gets 50 / 200 = 0.25.
    const float value = plan.motion * voice_vibrato_swing * s / span;
    if (target.sample_accurate) {
      voice_add_lanes(plan, index, value);
    } else {
      voice_add_block(plan.target_state[index], value);
    }
  }
}

// The route curve's value at m: the drawn points clamped to 0..1, every
// other curve passing 0 and 1 through.
float voice_curve_end(const CompiledRoutes& routes, const CompiledRoute& route, float m) {
  // Returning m unevaluated is right only at the ends 0 and 1, the two points voice_unison asks
  // for.
  if (route.curve != kRouteCurveDrawn || route.curve_index >= routes.route_curves.size()) return m;
  const float y = curve_points_eval(routes.route_curves[route.curve_index], m);
  return std::isnan(y) ? 0.0f : voice_clamp(y, 0.0f, 1.0f);
}

// A unison route spreads the voices over its output range instead of
// moving them by a value: its centre shifts the target, its half-width goes
// to the target's spread.
void voice_unison(ModPlan& plan, const CompiledRoutes& routes, const CompiledRoute& route, const VoiceModContext& context,
                  const LayeredRead& read) {
  const float top = voice_curve_end(routes, route, 1.0f);
  float hi = top;
  // Polarity 1 mirrors the top value around zero; otherwise the range runs between the curve's two
  // ends.
  float lo = route.polarity == 1 ? -top : voice_curve_end(routes, route, 0.0f);
  if (route.via != kNoSource) {
    float w = voice_source_value(plan, context, route.via);
    if (voice_bipolar(plan, route.via)) w = (w + 1.0f) * 0.5f;
    // The via amount sets how far the via source can shrink the range: amount 0.6 with a weight of
    // 0.5 gives 0.4 + 0.3 = 0.7, and amount 0 leaves it whole.
    const float scale = (1.0f - route.via_amount) + route.via_amount * voice_clamp(w, 0.0f, 1.0f);
    hi *= scale;
    lo *= scale;
  }
  float depth = voice_clamp_bipolar(read(route.amount));
  if (route.motion) depth = voice_clamp_bipolar(depth * (1.0f + plan.motion));
  // With depth 0.5 and a range of 0 to 1, centre and half-width are both 0.25, covering 0 to 0.5.
  // A range of -1 to 1 gives centre 0 and half-width 0.5. A negative depth flips the sign of both.
  const float h = depth * 0.5f;
  TargetAccumulator& target = plan.target_state[route.target];
  const float centre = (lo + hi) * h;
  // A discrete target takes the spread but no shift, and a zero centre leaves the block sum
  // untouched.
  if (centre != 0.0f && !routes.targets[route.target].discrete) voice_add_block(target, centre);
  voice_add_spread(target, (hi - lo) * h);
}

// A target's starting value: the extra layer over the base bank, never the
// modulation layers.
float voice_target_base(const MatrixTarget& target, const VoiceBlockInput& input) {
  if (target.row == kNoIndex) return 0.0f;
  return bank_read(BankView{input.base, input.extra}, target.row);
}

// Computes source values for a single pass. It holds references to the pass's locals and must not
// outlive it. Results go to context.sources, where later routes and combiners find them.
struct VoiceSourceStep {
  ModPlan& plan;
  const CompiledRoutes& routes;
  VoiceModContext& context;
  const LayeredRead& read;
  double dt;
  double sample_step;
  std::uint64_t random_base;

  bool wants_samples(std::uint8_t n) const { return (routes.sample_sources >> n & 1u) != 0; }

  void store_samples(std::uint8_t n, const ControlLanes& lanes) {
    plan.voice_samples[n] = lanes;
    plan.voice_samples_mask = static_cast<std::uint16_t>(plan.voice_samples_mask | (1u << n));
  }

  float envelope(std::uint8_t k) {
    const EnvSettings settings = resolve_env_settings(plan.envelopes[k], read);
    const EnvStageBlock* block = routes.env_stage_targets[k].empty() ? nullptr : &plan.env_stages[k];
    EnvState& state = context.envelopes[k];
    // The bit makes each envelope receive its release once per note rather than every period. It
    // is kept per envelope, so one that was not running when the note was let go still gets its
    // release when it next runs.
    if (context.released && (context.released_envelopes >> k & 1u) == 0) {
      state.release_pending = true;
      context.released_envelopes = static_cast<std::uint8_t>(context.released_envelopes | (1u << k));
    }
    const EnvShape& shape = routes.env_shapes[k];
    const bool monitored = k == context.monitor_source;
    // Per-sample values are worked out only for the monitored envelope or a sample-accurate
    // reader; otherwise one step over the whole period is enough.
    if (monitored || wants_samples(k)) {
      ControlLanes lanes;
      envelope_lanes(state, shape, settings, block, dt, sample_step, lanes);
      if (monitored) context.monitor = lanes;
      if (wants_samples(k)) store_samples(k, lanes);
    } else {
      envelope_step(state, shape, settings, block, dt);
    }
    return state.output;
  }

  float lfo(std::uint8_t n) {
    const std::size_t k = n - kSourceLfo1;
    const LfoInput input = lfo_period_input(plan, routes, k, read);
    LfoState& state = context.lfos[k];
    if (context.released) state.release();
    if (!wants_samples(n)) return state.advance(input, dt);
    ControlLanes lanes;
    state.advance_lanes(input, dt, sample_step, lanes);
    store_samples(n, lanes);
    // Readers of the single value get the period's first sample, in line with where the lanes
    // begin.
    return lanes[0];
  }

  float random(std::uint8_t n) {
    // The index goes into the seed's upper half below, so that each random source has a stream of
    // its own.
    const std::size_t k = n - kSourceRandom1;
    RandomInput input;
    input.settings = resolve_random_settings(plan.randoms[k], read);
    // Every voice draws Voice step values from the same stream, so one
    // serial gives one value whichever voice plays it.
    input.stream_seed = splitmix_mix(random_base ^ (std::uint64_t{k} << 32));
    input.note_serial = context.serial;
    return context.randoms[k].advance(input, dt);
  }

  float combiner_input(const CombinerInput& in) const {
    if (in.kind != CombinerInputKind::Source) return follower_level(plan, in.kind);
    return voice_source_value(plan, context, in.source);
  }

  float combiner(std::uint8_t n) {
    const std::size_t k = n - kSourceCombiner1;
    const ResolvedCombiner resolved = resolve_combiner(plan.combiners[k], read, static_cast<std::uint8_t>(k));
    CombinerStepInput input;
    input.settings = resolved.settings;
    input.remap = routes.combiner_curves[k] ? &*routes.combiner_curves[k] : nullptr;
    input.a = combiner_input(resolved.a);
    input.b = combiner_input(resolved.b);
    // A follower input counts as unipolar.
    input.bipolar_a = resolved.a.kind == CombinerInputKind::Source && voice_bipolar(plan, resolved.a.source);
    return combiner_step(context.combiners[k], input, static_cast<float>(dt));
  }

  void run(std::uint8_t n) {
    if (n >= kModSourceCount || !plan.per_voice[n]) return;
    // The monitored envelope runs for the voice's amp even when no route
    // reads it.
    const bool monitored = n < kEnvelopeCount && n == context.monitor_source;
    // A skipped source does not advance: its state and last value wait until it is needed again.
    if (!plan.needed[n] && !monitored) return;
    float value = 0.0f;
    // Each test checks only an upper bound and relies on the source numbers ascending in this
    // order; renumbering them would send a source to the wrong generator.
    if (n < kSourceLfo1) {
      value = envelope(n);
    } else if (n < kSourceRandom1) {
      value = lfo(n);
    } else if (n < kSourceCombiner1) {
      value = random(n);
    } else if (n < kSourceLaneA) {
      value = combiner(n);
    } else if (n >= kSourceVelocity) {
      value = voice_performance(plan, context, n);
    } else {
      return;  // lanes, macros and the XY pad are sound-wide
    }
    context.sources[n] = value;
  }
};

void voice_route(ModPlan& plan, const CompiledRoutes& routes, std::size_t r, VoiceModContext& context,
                 const LayeredRead& read, bool focus, double dt) {
  const std::uint8_t scope = plan.route_scope[r];
  // Scope 1 runs for every voice, scope 2 for the focus voice alone, and other values are left out
  // of this pass.
  if (scope != 1 && !(scope == 2 && focus)) return;
  const CompiledRoute& route = routes.routes[r];
  if (route.unison) {
    if (scope == 1) voice_unison(plan, routes, route, context, read);
    return;
  }
  RouteInput input;
  input.depth = voice_clamp_bipolar(read(route.amount));
  input.source = voice_source_value(plan, context, route.source);
  input.second = voice_source_value(plan, context, route.second_source);
  input.via = voice_source_value(plan, context, route.via);
  input.source_bipolar = voice_bipolar(plan, route.source);
  input.second_bipolar = voice_bipolar(plan, route.second_source);
  input.via_bipolar = voice_bipolar(plan, route.via);
  if (routes.targets[route.target].sample_accurate) {
    input.source_lanes = voice_lanes(plan, route.source);
    input.second_lanes = voice_lanes(plan, route.second_source);
    input.via_lanes = voice_lanes(plan, route.via);
  }
  eval_route(plan, routes, r, input, context.route_values[r], context.route_hashes[r], static_cast<float>(dt),
             scope == 2);
}

}  // namespace

void ModPlan::eval_voice(std::uint64_t position, VoiceModContext& context, const VoiceBlockInput& input,
                         BankLayer& voice_layer) {
  // A bank shorter than the table it was bound against is a broken plan:
  // reading it would run past its end, so the pass leaves everything as it
  // was.
  assert(input.base.size() >= rows.size());
  // The assert disappears in builds with NDEBUG, so the test is repeated as a real exit.
  if (input.base.size() < rows.size()) return;

  // Cleared before the check for compiled routes, so that a plan without any leaves no modulation
  // from an earlier period behind.
  voice_layer.clear();
  if (!compiled) return;
  const CompiledRoutes& routes = *compiled;

  double dt = 0.0;
  // On the first pass, or when the position jumps back, no time passes; the unsigned difference
  // would otherwise wrap to a huge step. At 48000 Hz, 96 samples give 0.002 s.
  if (context.has_position && position >= context.last_position) {
    dt = static_cast<double>(position - context.last_position) / static_cast<double>(sample_rate);
  }
  context.has_position = true;
  context.last_position = position;
  context.age += dt;

  ++voices_passed;
  context.velocity = input.velocity;
  context.note = input.note;

  // The signed difference keeps note ids ordered across wraparound: id 0 after 4294967295 differs
  // by 1 and counts as newer.
  if (!latest_seen || static_cast<std::int32_t>(context.note_id - latest_note) >= 0) latest_note = context.note_id;
  latest_seen = true;
  // With no valid focus note every voice counts as the focus, so scope 2 routes run for each of
  // them.
  const bool focus = !focus_valid || context.note_id == focus_note;

  // Has to precede the vibrato, the first writer to the accumulators.
  reset_accumulators(*this, routes);
  voice_samples_mask = 0;

  voice_vibrato(*this, routes, context, dt);

  // All depths and settings of the pass are read through this view. It includes the voice's own
  // layer, another reason for clearing that first.
  const LayeredRead read{voice_layer.values, layer.values, input.extra, input.base};
  const std::uint64_t random_base =
      splitmix_mix(splitmix_mix(std::uint64_t{seed} ^ kSplitMixGolden) ^ kModulatorStream);
  VoiceSourceStep sources{*this, routes, context, read, dt, 1.0 / static_cast<double>(sample_rate),
                          random_base};

  // The prepared voice steps are used only if they were built for this very routes object. The
  // full order also works, because sources, routes and targets outside the voice's scope are each
  // skipped when their step comes up.
  const std::span<const EvalStep> steps = voice_steps_for == &routes
                                              ? std::span<const EvalStep>(voice_steps.data(), voice_step_count)
                                              : std::span<const EvalStep>(routes.order);
  for (const EvalStep& step : steps) {
    switch (step.kind) {
      case EvalKind::Source:
        sources.run(step.index);
        break;
      case EvalKind::Route:
        if (step.index < routes.routes.size()) voice_route(*this, routes, step.index, context, read, focus, dt);
        break;
      case EvalKind::Target: {
        if (step.index >= routes.targets.size() || !target_scope[step.index]) break;
        const MatrixTarget& target = routes.targets[step.index];
        // Uses what the accumulator holds by now, so the order must place a target after the
        // routes that feed it.
        apply_target(*this, target, step.index, voice_target_base(target, input), voice_layer, true);
        break;
      }
    }
  }
}

}  // namespace pellam
