/*
 * Turns bound parameter rows into the checked settings that a control period works with. Each
 * resolver reads its rows through the caller's reader, then clamps continuous values and rounds
 * the choices to whole numbers within their range, so later code can index and switch on them. An
 * LFO's input is put together from its resolved settings, the plan's clocks and tempo, and the
 * shape in the compiled routes. Nothing in the plan is changed here, so its clocks, tempo and
 * levels must be up to date before these functions read them.
 */
#include "engine/pellam/pellam-mod/mod_settings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/pellam/pellam-core/clamp.h"
#include "common/saturating.h"
#include "engine/pellam/pellam-mod/mod_sources.h"

namespace pellam {
namespace {

// Positions of a combiner input row past the 55 sources: the Follower's
// level inputs.
constexpr std::int64_t kSettingsInputLayerA = 56;
constexpr std::int64_t kSettingsInputLayerB = 57;
constexpr std::int64_t kSettingsInputSidechain = 58;
// The highest op number; it alone may read the three level inputs above.
constexpr std::uint8_t kSettingsFollowerOp = 9;
constexpr std::uint8_t kSettingsVoiceStepType = 4;

// Bar-relative lengths in beats by division: the first six are fixed, the
// rest multiples of the bar.
constexpr std::array<double, 6> kSettingsFixedBeats = {0.0625, 0.125, 0.25, 0.5, 1.0, 2.0};
// Entry 0 belongs to division 6, directly after the six fixed lengths.
constexpr std::array<double, 6> kSettingsBarMultiples = {1.0, 2.0, 4.0, 8.0, 16.0, 32.0};

// Rounded half away from zero; negative and NaN give 0.
std::uint8_t settings_count(float value, std::int64_t high) {
  const std::int64_t n = common::saturating_nearest<std::int64_t>(value);
  // The upper limit must stay below 256 for the cast to hold; the callers here pass at most 64.
  return static_cast<std::uint8_t>(std::min(std::max<std::int64_t>(n, 0), high));
}

// Degrees to turns in [0, 1).
float settings_turns(float degrees) {
  // Gives -90 degrees as -0.25 and then 0.75 turns, and 450 degrees as 0.25. An infinite angle
  // makes fmod return NaN, which the next line turns into 0.
  double turns = std::fmod(static_cast<double>(degrees) / 360.0, 1.0);
  if (std::isnan(turns)) return 0.0f;
  if (turns < 0.0) turns += 1.0;
  // Adding zero turns the -0 that -360 degrees leaves into +0. The narrowing can also round a
  // value just under 1 up to 1.0, which the next line wraps to 0 to keep the range half open.
  const float t = static_cast<float>(turns) + 0.0f;
  return t >= 1.0f ? 0.0f : t;
}

// A combiner may read only combiners numbered below it: number 2 can read 0 and 1, but not itself
// or 3. This rules out loops and means that evaluating them in ascending order finds each input
// ready.
bool settings_source_allowed(std::int64_t source, std::uint8_t combiner) {
  if (source < kSourceCombiner1 || source >= kSourceCombiner1 + static_cast<std::int64_t>(kCombinerCount)) return true;
  return source - kSourceCombiner1 < combiner;
}

// Row values count from 1 and sources from 0, so a row at 1 picks source 0. Zero, a number past
// the last source or a forbidden combiner gives a default input.
CombinerInput settings_source_input(std::int64_t n, std::uint8_t combiner) {
  if (n < 1 || n > static_cast<std::int64_t>(kModSourceCount)) return {};
  const std::int64_t source = n - 1;
  if (!settings_source_allowed(source, combiner)) return {};
  return {CombinerInputKind::Source, static_cast<std::uint8_t>(source)};
}

}  // namespace

EnvSettings resolve_env_settings(const EnvKeys& keys, const LayeredRead& read) {
  EnvSettings s;
  s.a = clamp_or(read(keys.a), 0.0f, 20.0f, 0.0f);
  s.d = clamp_or(read(keys.d), 0.0f, 20.0f, 0.0f);
  s.s = clamp_or(read(keys.s), 0.0f, 1.0f, 0.0f);
  s.r = clamp_or(read(keys.r), 0.0f, 20.0f, 0.0f);
  s.curve = clamp_or(read(keys.curve), -1.0f, 1.0f, 0.0f);
  return s;
}

LfoSettings resolve_lfo_settings(const LfoKeys& keys, const LayeredRead& read) {
  LfoSettings s;
  // The last argument stands in for a value that is no number. It differs from the fallback for a
  // missing row: a missing rate row reads 2 Hz, while a NaN rate becomes the slowest, 0.01 Hz.
  s.rate = clamp_or(read(keys.rate), 0.01f, 100.0f, 0.01f);
  s.phase = settings_turns(read(keys.phase));
  s.fade = clamp_or(read(keys.fade), 0.0f, 20.0f, 0.0f);
  s.smooth = clamp_or(read(keys.smooth), 0.0f, 1.0f, 0.0f);
  // The limits are the last valid numbers: 11 ends the two division tables together, 7 is the
  // drawn shape, 3 the looping envelope mode and 2 the bar restart.
  s.div = settings_count(read(keys.div), 11);
  s.shape = settings_count(read(keys.shape), 7);
  s.mode = settings_count(read(keys.mode), 3);
  s.trig = settings_count(read(keys.trig), 2);
  // NaN fails the comparison, so it leaves sync off, and on the next line it leaves the LFO per
  // voice.
  s.sync = read(keys.sync) >= 0.5f;
  s.global = read(keys.poly) >= 0.5f;
  return s;
}

RandomSettings resolve_random_settings(const RandomKeys& keys, const LayeredRead& read) {
  RandomSettings s;
  s.rate = clamp_or(read(keys.rate), 0.01f, 100.0f, 0.01f);
  s.chance = clamp_or(read(keys.chance), 0.0f, 1.0f, 0.0f);
  s.smooth = clamp_or(read(keys.smooth), 0.0f, 1.0f, 0.0f);
  s.type = settings_count(read(keys.type), 5);
  // The type has to be resolved first because it sets the step limit: a row at 16 gives 8 steps
  // for type 4 and 16 for the others.
  const std::int64_t most = s.type == kSettingsVoiceStepType ? 8 : 64;
  // At least one step remains even when the row reads 0, a negative value or NaN.
  s.steps = std::max<std::uint8_t>(settings_count(read(keys.steps), most), 1);
  return s;
}

QuickValues resolve_quick_values(const QuickKeys& keys, const LayeredRead& read) {
  // A control that is no number stays neutral.
  QuickValues q;
  q.tone = clamp_or(read(keys.tone), -1.0f, 1.0f, 0.0f);
  q.length = clamp_or(read(keys.length), 0.25f, 4.0f, 1.0f);
  q.motion = clamp_or(read(keys.motion), -1.0f, 1.0f, 0.0f);
  q.space = clamp_or(read(keys.space), 0.0f, 2.0f, 1.0f);
  return q;
}

ResolvedCombiner resolve_combiner(const CombinerKeys& keys, const LayeredRead& read, std::uint8_t combiner) {
  ResolvedCombiner out;
  out.settings.amount = clamp_or(read(keys.amt), 0.0f, 1.0f, 0.0f);
  // Resolved before the sources, since the meaning of 56 to 58 in srca depends on it: with op 9 a
  // 56 selects layer A, with another op it is past the last source and selects nothing.
  out.settings.op = settings_count(read(keys.op), 9);

  const float a = read(keys.srca);
  if (!std::isnan(a)) {
    const std::int64_t n = std::max<std::int64_t>(common::saturating_nearest<std::int64_t>(a), 0);
    if (out.settings.op == kSettingsFollowerOp && n == kSettingsInputLayerA) {
      out.a.kind = CombinerInputKind::LayerA;
    } else if (out.settings.op == kSettingsFollowerOp && n == kSettingsInputLayerB) {
      out.a.kind = CombinerInputKind::LayerB;
    } else if (out.settings.op == kSettingsFollowerOp && n == kSettingsInputSidechain) {
      out.a.kind = CombinerInputKind::Sidechain;
    } else {
      out.a = settings_source_input(n, combiner);
    }
  }
  const float b = read(keys.srcb);
  if (!std::isnan(b)) {
    // This input has no level choices, so 56 to 58 give a default input here whatever the op.
    out.b = settings_source_input(std::max<std::int64_t>(common::saturating_nearest<std::int64_t>(b), 0), combiner);
  }
  return out;
}

float lfo_effective_rate(const LfoSettings& settings, double tempo, double beats_per_bar) {
  double rate = settings.rate;
  if (settings.sync) {
    const std::size_t div = std::min<std::size_t>(settings.div, 11);
    // Cycles per second are beats per second over beats per cycle. At 120 beats per minute
    // division 4 lasts 1 beat and gives 2 Hz; division 6 in a bar of 4 beats lasts 4 and gives 0.5
    // Hz.
    const double beats = div < kSettingsFixedBeats.size()
                             ? kSettingsFixedBeats[div]
                             : kSettingsBarMultiples[div - kSettingsFixedBeats.size()] * beats_per_bar;
    rate = tempo / 60.0 / beats;
  }
  const float r = static_cast<float>(rate);
  // A bar of zero beats makes the division infinite or NaN; the LFO then gets rate 0 instead of a
  // phase that is no number.
  return std::isfinite(r) ? r : 0.0f;
}

float follower_level(const ModPlan& plan, CombinerInputKind kind) {
  switch (kind) {
    case CombinerInputKind::LayerA:
      return plan.layer_a_level;
    case CombinerInputKind::LayerB:
      return plan.layer_b_level;
    case CombinerInputKind::Sidechain:
      return plan.sidechain_level;
    // These kinds carry no level and give 0; a caller with a Source input has to take its value
    // elsewhere. Without a default label, compilers can warn when a new kind is not handled.
    case CombinerInputKind::None:
    case CombinerInputKind::Source:
      break;
  }
  return 0.0f;
}

// The input borrows pointers into the plan and the compiled routes, so it must not outlive either,
// nor be kept across an install that lets the old compile be dropped.
LfoInput lfo_period_input(const ModPlan& plan, const CompiledRoutes& routes, std::size_t k, const LayeredRead& read) {
  LfoInput input;
  input.settings = resolve_lfo_settings(plan.lfos[k], read);
  input.bar_seconds = plan.bar_seconds;
  input.clock_seconds = plan.clock_seconds;
  input.shape = routes.lfo_shapes[k] ? &*routes.lfo_shapes[k] : nullptr;
  // Null when no route aims at this LFO's points, so offsets left in the block from earlier routes
  // are not applied.
  input.points = routes.lfo_point_targets[k].empty() ? nullptr : &plan.lfo_points[k];
  input.rate = lfo_effective_rate(input.settings, plan.tempo, plan.beats_per_bar);
  return input;
}

}  // namespace pellam
