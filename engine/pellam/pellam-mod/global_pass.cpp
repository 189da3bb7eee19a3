#include "engine/pellam/pellam-mod/global_pass.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/pellam/pellam-core/clamp.h"
#include "engine/pellam/pellam-mod/mod_plan.h"
#include "engine/pellam/pellam-mod/mod_settings.h"
#include "engine/pellam/pellam-mod/route_transfer.h"

namespace pellam {

namespace {

// The state arrays have room for every compile result; the bounds only
// keep a damaged record from reaching past them.
constexpr std::size_t global_routes_used(const CompiledRoutes& routes) {
  return std::min(routes.routes.size(), kRouteStateCount);
}
constexpr std::size_t global_targets_used(const CompiledRoutes& routes) {
  return std::min(routes.targets.size(), kTargetStateCount);
}

bool global_source_is(const CombinerInput& input) { return input.kind == CombinerInputKind::Source; }

// The flags every pass starts from, before the settings say otherwise.
void global_default_flags(ModPlan& plan) {
  for (std::size_t n = 0; n < kModSourceCount; ++n) {
    bool per_voice = false;
    bool bipolar = false;
    if (n < kSourceLfo1) {
      per_voice = true;  // envelopes
    } else if (n < kSourceRandom1) {
      bipolar = true;  // LFOs; per voice by their settings
    } else if (n < kSourceCombiner1) {
      per_voice = true;
      bipolar = true;
    } else if (n < kSourceLaneA) {
      bipolar = true;  // combiners; per voice by their inputs
    } else if (n <= kSourceLaneB) {
      bipolar = true;
    } else if (n < kSourceVelocity) {
      // macros and the XY pad: sound-wide, unipolar
    } else {
      switch (n) {
        case kSourceVelocity:
        case kSourceReleaseVelocity:
        case 40:  // poly pressure
        case 42:  // MPE slide
        case 43:  // MPE press
        case kSourceVoiceIndex:
        case kSourceAlternate:
        case kSourceNoteRandom:
          per_voice = true;
          break;
        case kSourceKey:
        case 41:  // MPE pitch
        case kSourceUnison:
          per_voice = true;
          bipolar = true;
          break;
        case 38:  // pitch bend
          bipolar = true;
          break;
        default:
          break;  // mod wheel, pressure, sustain, expression, breath, CCs
      }
    }
    plan.per_voice[n] = per_voice;
    plan.bipolar[n] = bipolar;
  }
}

bool global_input_per_voice(const ModPlan& plan, const CombinerInput& input) {
  return global_source_is(input) && input.source < kModSourceCount && plan.per_voice[input.source];
}

// Per voice: the target is written by the voice pass.
bool global_target_per_voice(const ModPlan& plan, const CompiledRoutes& routes, const MatrixTarget& target) {
  switch (target.owner) {
    case RowOwner::Layer:
      return true;
    case RowOwner::Sound:
      return false;
    case RowOwner::Source:
      return target.owner_index < kModSourceCount && plan.per_voice[target.owner_index];
    case RowOwner::Route: {
      if (target.owner_index >= routes.slot_routes.size()) return false;
      const std::uint8_t route = routes.slot_routes[target.owner_index];
      return route != kNoRoute && route < kRouteStateCount && plan.route_scope[route] == 1;
    }
  }
  return false;
}

bool global_source_per_voice(const ModPlan& plan, std::uint8_t source) {
  return source < kModSourceCount && plan.per_voice[source];
}

// Sound-wide value of a route input, with its flag; none gives 0 and false.
void global_route_input(const ModPlan& plan, std::uint8_t source, bool lanes, float& value, bool& bipolar,
                        const ControlLanes*& group) {
  if (source >= kModSourceCount) return;
  value = plan.source_values[source];
  bipolar = plan.bipolar[source];
  if (lanes && source < kSampleSourceGroups && ((plan.source_samples_mask >> source) & 1u) != 0) {
    group = &plan.source_samples[source];
  }
}

// A cached focus-voice output joins its target like any other contribution.
void global_add_cached(ModPlan& plan, const MatrixTarget& target, std::size_t index, const ControlLanes& cached) {
  TargetAccumulator& acc = plan.target_state[index];
  if (target.sample_accurate) {
    ControlLanes& sums = plan.target_samples[index];
    if (acc.samples_touched) {
      for (std::size_t i = 0; i < kControlPeriod; ++i) sums[i] += cached[i];
    } else {
      sums = cached;
      acc.samples_touched = true;
    }
  } else if (acc.block_touched) {
    acc.block_sum += cached[0];
  } else {
    acc.block_sum = cached[0];
    acc.block_touched = true;
  }
}

void global_step_lfo(ModPlan& plan, const CompiledRoutes& routes, std::size_t k, const LayeredRead& read, double dt,
                     bool restart) {
  const std::size_t n = kSourceLfo1 + k;
  const LfoInput input = lfo_period_input(plan, routes, k, read);

  LfoState& state = plan.lfo_states[k];
  if (restart && input.settings.trig == kLfoNote) state.restart();
  if (plan.held_notes <= 0 && !state.released) state.release();
  if (((routes.sample_sources >> n) & 1u) == 0) {
    plan.source_values[n] = state.advance(input, dt);
    return;
  }
  ControlLanes& lanes = plan.source_samples[n];
  state.advance_lanes(input, dt, 1.0 / static_cast<double>(plan.sample_rate), lanes);
  plan.source_values[n] = lanes[0];
  plan.source_samples_mask |= std::uint64_t{1} << n;
}

float global_combiner_input(const ModPlan& plan, const CombinerInput& input) {
  if (input.kind != CombinerInputKind::Source) return follower_level(plan, input.kind);
  return input.source < kModSourceCount ? plan.source_values[input.source] : 0.0f;
}

void global_step_combiner(ModPlan& plan, const CompiledRoutes& routes, std::size_t k, const LayeredRead& read,
                          float dt) {
  const ResolvedCombiner combiner = resolve_combiner(plan.combiners[k], read, static_cast<std::uint8_t>(k));
  CombinerStepInput input;
  input.settings = combiner.settings;
  input.remap = routes.combiner_curves[k] ? &*routes.combiner_curves[k] : nullptr;
  input.a = global_combiner_input(plan, combiner.a);
  input.b = global_combiner_input(plan, combiner.b);
  input.bipolar_a = global_source_is(combiner.a) && combiner.a.source < kModSourceCount &&
                    plan.bipolar[combiner.a.source];
  plan.source_values[kSourceCombiner1 + k] = combiner_step(plan.combiner_states[k], input, dt);
}

// The value of a sound-wide source evaluated here; LFOs and combiners keep
// state and are stepped elsewhere.
float global_plain_source(const ModPlan& plan, std::size_t n, const GlobalBlockInput& block, const LayeredRead& read) {
  if (n >= kSourceMacro1 && n < kSourceMacro1 + kMacroCount) {
    return clamp_or(read(plan.macros[n - kSourceMacro1]), 0.0f, 1.0f, 0.0f);
  }
  if (n == kSourceXyX) return clamp_or(read(plan.xy.x), 0.0f, 1.0f, 0.0f);
  if (n == kSourceXyY) return clamp_or(read(plan.xy.y), 0.0f, 1.0f, 0.0f);
  if (n == kSourceLaneA) return clamp_or(block.lane_a, -1.0f, 1.0f, 0.0f);
  if (n == kSourceLaneB) return clamp_or(block.lane_b, -1.0f, 1.0f, 0.0f);
  if (n >= kSourceVelocity) {
    const float value = plan.perf[n - kSourceVelocity];
    return plan.bipolar[n] ? clamp_or(value, -1.0f, 1.0f, 0.0f) : clamp_or(value, 0.0f, 1.0f, 0.0f);
  }
  return 0.0f;
}

// The steps a voice pass would not skip at once under the flags just set:
// a per-voice source that a route needs (every envelope, which may be the
// voice's monitored one), a route not sound-wide, a per-voice target. The
// voice pass makes the same checks again, so listing a step it then skips
// changes nothing.
void global_list_voice_steps(ModPlan& plan, const CompiledRoutes& routes) {
  plan.voice_step_count = 0;
  plan.voice_steps_for = nullptr;
  for (const EvalStep& step : routes.order) {
    const std::size_t index = step.index;
    bool acts = false;
    switch (step.kind) {
      case EvalKind::Source:
        acts = index < kModSourceCount && plan.per_voice[index] && (plan.needed[index] || index < kEnvelopeCount);
        break;
      case EvalKind::Route:
        acts = index < routes.routes.size() && index < kRouteStateCount && plan.route_scope[index] != 0;
        break;
      case EvalKind::Target:
        acts = index < routes.targets.size() && index < kTargetStateCount && plan.target_scope[index];
        break;
    }
    if (!acts) continue;
    // Every step is in the order once, so this holds for any compile; one
    // that broke it walks the whole order.
    if (plan.voice_step_count == plan.voice_steps.size()) return;
    plan.voice_steps[plan.voice_step_count++] = step;
  }
  plan.voice_steps_for = &routes;
}

}  // namespace

void ModPlan::eval_global(std::uint64_t position, const GlobalBlockInput& input) {
  // A base bank that does not cover the table belongs to a broken plan:
  // reading the target rows would run past it, so the pass does nothing.
  assert(input.base.size() >= rows.size());
  if (input.base.size() < rows.size()) return;
  if (!compiled) return;
  const CompiledRoutes& routes = *compiled;

  double dt = 0.0;
  if (has_position && position >= last_position) {
    dt = static_cast<double>(position - last_position) / static_cast<double>(sample_rate);
  }
  has_position = true;
  last_position = position;

  voices_passed_before = voices_passed;
  voices_passed = 0;
  if (latest_seen) {
    focus_note = latest_note;
    focus_valid = true;
  } else if (voices_passed_before == 0) {
    focus_valid = false;
  }
  const bool restart = restart_pending;
  restart_pending = false;
  latest_seen = false;
  notes_begun = 0;

  perf = input.perf;
  layer_a_level = clamp_or(input.layer_a_level, 0.0f, 1.0f, 0.0f);
  layer_b_level = clamp_or(input.layer_b_level, 0.0f, 1.0f, 0.0f);
  sidechain_level = clamp_or(input.sidechain_level, 0.0f, 1.0f, 0.0f);

  const LayeredRead sound_read{{}, layer.values, input.extra, input.base};
  const LayeredRead plain_read{{}, {}, input.extra, input.base};
  // Read before the layer is cleared: a modulated motion is heard one
  // period late, as every other reader of the layer hears it.
  motion = resolve_quick_values(quick, sound_read).motion;

  layer.clear();

  // Tempo and bar position.
  const bool tempo_ok = input.transport_valid && std::isfinite(input.tempo) && input.tempo >= 1.0 &&
                        input.tempo <= 1000.0;
  const double t = tempo_ok ? input.tempo : 120.0;
  const double u = input.signature_numerator != 0 && input.signature_denominator != 0
                       ? static_cast<double>(input.signature_numerator) * 4.0 /
                             static_cast<double>(input.signature_denominator)
                       : 4.0;
  clock_seconds = static_cast<double>(position) / static_cast<double>(sample_rate);
  double b = 0.0;
  if (input.transport_valid && input.playing && std::isfinite(input.position_beats)) {
    const double bar_start = std::isfinite(input.bar_start_beats) ? input.bar_start_beats
                                                                  : std::floor(input.position_beats / u) * u;
    b = std::max(input.position_beats - bar_start, 0.0);
  } else {
    const double beats = clock_seconds * t / 60.0;
    b = beats - std::floor(beats / u) * u;
  }
  tempo = t;
  beats_per_bar = u;
  bar_seconds = b * 60.0 / t;

  // Which sources run per voice, decided from unmodulated settings so that
  // a route cannot move a source between passes mid-period.
  global_default_flags(*this);
  for (std::size_t k = 0; k < kLfoCount; ++k) {
    per_voice[kSourceLfo1 + k] = !resolve_lfo_settings(lfos[k], plain_read).global;
  }
  for (std::size_t k = 0; k < kRandomCount; ++k) {
    bipolar[kSourceRandom1 + k] = resolve_random_settings(randoms[k], plain_read).type != 2;
  }
  std::array<ResolvedCombiner, kCombinerCount> plain_combiners;
  for (std::size_t k = 0; k < kCombinerCount; ++k) {
    plain_combiners[k] = resolve_combiner(combiners[k], plain_read, static_cast<std::uint8_t>(k));
    per_voice[kSourceCombiner1 + k] = global_input_per_voice(*this, plain_combiners[k].a) ||
                                      global_input_per_voice(*this, plain_combiners[k].b);
  }

  for (std::size_t n = 0; n < kModSourceCount; ++n) {
    needed[n] = ((routes.used_sources >> n) & 1u) != 0;
    if (per_voice[n]) source_values[n] = 0.0f;
  }
  for (std::size_t k = kCombinerCount; k-- > 0;) {
    if (!needed[kSourceCombiner1 + k]) continue;
    for (const CombinerInput& in : {plain_combiners[k].a, plain_combiners[k].b}) {
      if (global_source_is(in) && in.source < kModSourceCount) needed[in.source] = true;
    }
  }

  // Route depths can be targets, so a route's scope can hang on another's:
  // three rounds settle such chains.
  const std::size_t route_total = global_routes_used(routes);
  const std::size_t target_total = global_targets_used(routes);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t j = 0; j < target_total; ++j) {
      target_scope[j] = global_target_per_voice(*this, routes, routes.targets[j]);
    }
    for (std::size_t r = 0; r < route_total; ++r) {
      const CompiledRoute& route = routes.routes[r];
      std::uint8_t scope = 0;
      if (route.target < target_total && target_scope[route.target]) {
        scope = 1;
      } else if (global_source_per_voice(*this, route.source) || global_source_per_voice(*this, route.second_source) ||
                 global_source_per_voice(*this, route.via)) {
        scope = 2;
      }
      route_scope[r] = scope;
    }
  }

  global_list_voice_steps(*this, routes);

  reset_accumulators(*this, routes);
  source_samples_mask = 0;
  if (voices_passed_before == 0) {
    for (ControlLanes& group : route_cache) group.fill(0.0f);
  }

  const float dt32 = static_cast<float>(dt);
  const BankView target_base{input.base, input.extra};
  for (const EvalStep& step : routes.order) {
    const std::size_t index = step.index;
    switch (step.kind) {
      case EvalKind::Source: {
        if (index >= kModSourceCount || !needed[index] || per_voice[index]) break;
        if (index >= kSourceLfo1 && index < kSourceLfo1 + kLfoCount) {
          global_step_lfo(*this, routes, index - kSourceLfo1, sound_read, dt, restart);
        } else if (is_combiner_source(static_cast<std::uint8_t>(index))) {
          global_step_combiner(*this, routes, index - kSourceCombiner1, sound_read, dt32);
        } else if (index >= kSourceLaneA) {
          source_values[index] = global_plain_source(*this, index, input, sound_read);
        }
        break;
      }
      case EvalKind::Route: {
        if (index >= route_total) break;
        const CompiledRoute& route = routes.routes[index];
        if (route.target >= target_total) break;
        const MatrixTarget& target = routes.targets[route.target];
        if (route_scope[index] == 1) break;
        if (route_scope[index] == 2) {
          global_add_cached(*this, target, route.target, route_cache[index]);
          break;
        }
        RouteInput in;
        in.depth = clamp_or(sound_read(route.amount), -1.0f, 1.0f, 0.0f);
        const bool lanes = target.sample_accurate;
        global_route_input(*this, route.source, lanes, in.source, in.source_bipolar, in.source_lanes);
        global_route_input(*this, route.second_source, lanes, in.second, in.second_bipolar, in.second_lanes);
        global_route_input(*this, route.via, lanes, in.via, in.via_bipolar, in.via_lanes);
        eval_route(*this, routes, index, in, route_values[index], route_hashes[index], dt32, false);
        break;
      }
      case EvalKind::Target: {
        if (index >= target_total || target_scope[index]) break;
        const MatrixTarget& target = routes.targets[index];
        const float base = target.row == kNoIndex ? 0.0f : bank_read(target_base, target.row);
        apply_target(*this, target, index, base, layer, false);
        break;
      }
    }
  }
}

}  // namespace pellam
