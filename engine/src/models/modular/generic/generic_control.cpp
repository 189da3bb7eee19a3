// The control modules: sequencer, envelope and keyboard.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/models/modular/generic/generic_ticks.h"

namespace engine {
namespace {

constexpr std::size_t kGenericSequencerSteps = 8;

// The steps the sequencer may stand on, in increasing order.
struct GenericActiveSteps {
  std::array<std::uint8_t, kGenericSequencerSteps> steps{};
  std::size_t count = 0;

  bool holds(std::uint8_t step) const {
    return std::find(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(count), step) !=
           steps.begin() + static_cast<std::ptrdiff_t>(count);
  }
  // The active step after `step`, wrapping; from a step not in the list,
  // the list's second entry. Only called with at least one step.
  std::uint8_t after(std::uint8_t step) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (steps[i] == step) return steps[(i + 1) % count];
    }
    return steps[1 % count];
  }
};

// A step is active while its switch is absent or below 0.5 (a switch that
// is not a number counts as on, so its step is skipped).
GenericActiveSteps generic_active_steps(const ModuleIo& io, std::size_t len) {
  GenericActiveSteps active;
  for (std::size_t i = 0; i < len; ++i) {
    const std::size_t sw = sequencer_port::param::kSw1 + i;
    if (!io.has_at(sw) || io.param_at(sw) < 0.5) active.steps[active.count++] = static_cast<std::uint8_t>(i);
  }
  return active;
}

// The envelope's times become stage lengths only while it is idle (or has
// never run), so a change during a note keeps the note's timing.
void generic_envelope_configure(EnvelopeState& s, double att, double dec, double sus, double rel) {
  const double sr = s.sample_rate;
  s.attack_length = std::isfinite(att) && att > 0.0 ? common::saturating_nearest<std::uint64_t>(att * sr) : 0;
  // Coefficients in samples per e-fold that make a fall of 10x per second
  // of the setting.
  const double decay_coef = dec * sr / std::numbers::ln10;
  const double release_coef = rel * sr / std::numbers::ln10;
  s.decay_coef = std::isfinite(decay_coef) && decay_coef > 0.0 ? decay_coef : 0.0;
  s.release_coef = std::isfinite(release_coef) && release_coef > 0.0 ? release_coef : 0.0;
  s.sustain = std::isfinite(sus) ? std::clamp(sus, 0.0, 1.0) : 0.0;
  s.configured = true;
  s.k = 0;
  s.level = 0.0;
  s.stage = kEnvelopeIdle;
  s.attack_start = 0.0;
  s.release_start = 0.0;
  s.cached_att = att;
  s.cached_dec = dec;
  s.cached_sus = sus;
  s.cached_rel = rel;
}

void generic_envelope_start_attack(EnvelopeState& s) {
  s.stage = kEnvelopeAttack;
  s.k = 0;
  s.attack_start = 0.0;
}

// exp(-(k + 1) / coef), with a coefficient of 0 reaching its end at once.
double generic_envelope_fall(std::uint64_t k, double coef) {
  if (!(coef > 0.0)) return 0.0;
  return std::exp(-static_cast<double>(common::saturating_add_u64(k, 1)) / coef);
}

// Every this many samples the carried fall is worked out afresh, so that
// the product's rounding (under 4e-16 of it a sample) cannot build up past
// 2e-12 of it however long a stage lasts.
constexpr std::uint64_t kGenericFallAnchor = 4096;

// The same fall, carried from the last sample's by one multiplication while
// the stage goes on with the same coefficient.
double generic_envelope_fall(EnvelopeState& s, std::uint64_t k, double coef, bool exact) {
  if (exact || !(coef > 0.0)) return generic_envelope_fall(k, coef);
  if (coef == s.fall_coef && k == s.fall_k + 1 && k % kGenericFallAnchor != 0) {
    s.fall *= s.fall_step;
  } else {
    s.fall = generic_envelope_fall(k, coef);
    s.fall_step = std::exp(-1.0 / coef);
    s.fall_coef = coef;
  }
  s.fall_k = k;
  return s.fall;
}

}  // namespace

void generic_sequencer_tick(SequencerState& s, const ModuleIo& io, const SampleContext& c) {
  namespace in = sequencer_port::in;
  namespace out = sequencer_port::out;
  namespace param = sequencer_port::param;

  const double reset = io.in_at(in::kRst);
  if (generic_rises(reset, s.last_reset)) {
    s.step = 0;
    s.counter = 0;
  }
  s.last_reset = reset;

  const bool next = io.param_at(param::kNext) > 0.5;
  const bool rstkey = io.param_at(param::kRstkey) > 0.5;
  const bool was_next = (s.flags & kSequencerFlagNext) != 0;
  const bool was_rstkey = (s.flags & kSequencerFlagRstkey) != 0;

  const std::size_t len =
      io.has_at(param::kLen)
          ? static_cast<std::size_t>(std::clamp<std::int64_t>(
                common::saturating_nearest<std::int64_t>(io.param_at(param::kLen)), 1, kGenericSequencerSteps))
          : kGenericSequencerSteps;
  const double mode = common::round_half_away(io.param_at(param::kMode));
  const bool clocked = !io.has_at(param::kMode) || mode == 0.0;
  const GenericActiveSteps active = generic_active_steps(io, len);

  // Either edge of the manual button steps once; with no step to go to the
  // button does nothing.
  if (next != was_next && mode != 2.0 && active.count > 0) {
    s.step = active.after(s.step);
    s.counter = common::saturating_add_u64(s.counter, 1);
  }
  if (rstkey != was_rstkey) {
    s.step = 0;
    s.counter = 0;
  }
  s.flags = static_cast<std::uint8_t>((next ? kSequencerFlagNext : 0) | (rstkey ? kSequencerFlagRstkey : 0));

  const double clock = io.in_at(in::kClk);
  double gate = 0.0;
  if (!clocked) {
    if (!active.holds(s.step) && active.count > 0) s.step = active.steps[0];
  } else if (io.connected_at(in::kClk)) {
    if (generic_rises(clock, s.last_clock) && active.count > 0) {
      s.step = active.after(s.step);
      s.counter = common::saturating_add_u64(s.counter, 1);
    }
    gate = clock > 0.5 && active.holds(s.step) ? 1.0 : 0.0;
  } else if (active.count > 0 && c.playing) {
    const auto count = static_cast<std::int64_t>(active.count);
    std::int64_t index = c.half_beat_index % count;
    if (index < 0) index += count;
    s.step = active.steps[static_cast<std::size_t>(index)];
    gate = c.clock_high;
  }
  s.last_clock = clock;

  io.out[out::kA] = 2.0 * io.param_at(param::kA1 + s.step);
  io.out[out::kB] = 2.0 * io.param_at(param::kB1 + s.step);
  io.out[out::kC] = 2.0 * io.param_at(param::kC1 + s.step);
  io.out[out::kGate] = gate;
  if (io.sequencer_step != nullptr) *io.sequencer_step = s.step;
}

void generic_envelope_tick(EnvelopeState& s, const ModuleIo& io, const SampleContext& c) {
  namespace in = envelope_port::in;
  namespace param = envelope_port::param;

  double g = c.gate;
  if (io.param_at(param::kMan) > 0.5) {
    g = 1.0;
  } else if (io.connected_at(in::kGate)) {
    g = io.in_at(in::kGate);
  } else if (io.connected_at(in::kTrig)) {
    g = io.in_at(in::kTrig);
  }
  const double mode = common::round_half_away(io.param_at(param::kMode));

  const double att = io.param_at(param::kAtt);
  const double dec = io.param_at(param::kDec) * c.decay_scale;
  const double sus = io.param_at(param::kSus);
  const double rel = io.param_at(param::kRel);
  const bool changed = att != s.cached_att || dec != s.cached_dec || sus != s.cached_sus || rel != s.cached_rel;
  if (changed && (std::isnan(s.cached_att) || s.stage == kEnvelopeIdle)) {
    generic_envelope_configure(s, att, dec, sus, rel);
  }

  const bool high = g > 0.5;
  if (generic_rises(g, s.last_gate)) {
    generic_envelope_start_attack(s);
  } else if (mode == 0.0) {
    if (!high && s.last_gate > 0.5 && s.configured && s.stage != kEnvelopeIdle) {
      s.stage = kEnvelopeRelease;
      s.k = 0;
      s.release_start = std::max(s.level, 0.0);
    }
  } else if (mode == 2.0 && s.stage == kEnvelopeIdle && high) {
    generic_envelope_start_attack(s);
  }
  s.last_gate = g;

  const double t = io.connected_at(in::kTrig) ? io.in_at(in::kTrig) : 0.0;
  const bool triggered = generic_rises(t, s.last_trig);
  s.last_trig = t;
  if (triggered) {
    s.stage = kEnvelopeAttack;
    s.k = 1;
    s.attack_start = 0.0;
    if (s.attack_length < 2) {
      s.level = 1.0;
      s.stage = kEnvelopeDecay;
      s.k = 0;
    } else {
      s.level = 1.0 / static_cast<double>(s.attack_length);
    }
  } else {
    switch (s.stage) {
      case kEnvelopeAttack:
        s.k = common::saturating_add_u64(s.k, 1);
        if (s.k < s.attack_length) {
          s.level = static_cast<double>(s.k) / static_cast<double>(s.attack_length);
        } else {
          s.level = 1.0;
          s.stage = kEnvelopeDecay;
          s.k = 0;
        }
        break;
      case kEnvelopeDecay:
        s.level = (1.0 - s.sustain) * generic_envelope_fall(s, s.k, s.decay_coef, c.exact_formulas) + s.sustain;
        s.k = common::saturating_add_u64(s.k, 1);
        break;
      case kEnvelopeRelease:
        s.level = s.release_start * generic_envelope_fall(s, s.k, s.release_coef, c.exact_formulas);
        s.k = common::saturating_add_u64(s.k, 1);
        break;
      default:
        s.level = 0.0;
        break;
    }
  }
  io.out[envelope_port::out::kOut] = s.level;
}

void generic_keyboard_tick(KeyboardState& s, const ModuleIo& io, const SampleContext& c) {
  namespace param = keyboard_port::param;
  namespace out = keyboard_port::out;

  const double target =
      (c.note - 60.0) / 12.0 + io.param_at(param::kOct) + io.param_at(param::kPitch) / 12.0;
  const double glide = io.param_at(param::kGlide);
  if (glide > 0.0) {
    const double d = target - s.cv;
    const double step = 1.0 / std::max(glide * c.sample_rate, 1.0);
    // Far jumps glide faster, up to four times the base rate.
    s.cv += std::min(std::fabs(d) + 1.0, 4.0) * std::clamp(d, -step, step);
    if (std::fabs(target - s.cv) < 1e-6) s.cv = target;
  } else {
    s.cv = target;
  }

  if (c.n == 0) s.trigger = 2;
  double trig = 0.0;
  if (s.trigger > 0) {
    trig = 1.0;
    s.trigger = common::saturating_sub_u64(s.trigger, 1);
  }
  io.out[out::kCv] = s.cv;
  io.out[out::kTrig] = trig;
  io.out[out::kGate] = c.gate;
}

}  // namespace engine
