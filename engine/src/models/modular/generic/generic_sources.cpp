// The sound and control sources: oscillator, noise, sample-hold and ring.
#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/src/dsp/fast_math.h"
#include "engine/src/models/modular/generic/generic_ticks.h"

namespace engine {
namespace {

// Below this rate the sample-hold's own clock would never tick.
constexpr double kGenericMinHoldRate = 0.001;

// The wave switch rounded, kept while the setting stays the same.
double generic_oscillator_wave(OscillatorState& s, double setting) {
  // A NaN setting never equals the kept one, so it is rounded again on each sample instead of
  // sticking to an older wave.
  if (!(setting == s.wave_setting)) {
    s.wave_setting = setting;
    s.wave = common::round_half_away(setting);
  }
  return s.wave;
}

}  // namespace

void generic_oscillator_tick(OscillatorState& s, const ModuleIo& io, const SampleContext& c) {
  namespace in = oscillator_port::in;
  namespace out = oscillator_port::out;
  namespace param = oscillator_port::param;

  // A plugged cv cord replaces the key's pitch rather than adding to it, even when the cord
  // carries 0.
  const double cv = io.connected_at(in::kCv) ? io.in_at(in::kCv) : c.key_cv;
  // Position 1 is the middle: 0 shifts two octaves down, 2 shifts two up, and 2.4 rounds to 2. A
  // missing switch has to be told apart from position 0, or it would drop the pitch by two
  // octaves.
  const double octave_offset =
      io.has_at(param::kPrange) ? (common::round_half_away(io.param_at(param::kPrange)) - 1.0) * 2.0 : 0.0;
  const double e = cv + io.param_at(param::kFine) / 1200.0 + octave_offset + io.param_at(param::kRange) +
                   io.in_at(in::kFm) * io.param_at(param::kFm);

  const double sync = io.in_at(in::kSync);
  // The restart comes before the phase advances, so at 0.1 turns a sample the restarted sample
  // plays phase 0.1, not 0.
  if (generic_rises(sync, s.last_sync)) s.phase = 0.0;
  s.last_sync = sync;

  // max(0, NaN) plays as 0: a frequency that is not a number holds the phase.
  if (!(e == s.octaves)) {
    s.octaves = e;
    s.ratio = std::exp2(e);
  }
  const double f = std::min(std::max(0.0, io.param_at(param::kFreq) * c.drift_ratio * s.ratio),
                            c.nyquist_cap);
  s.phase += f / c.sample_rate;
  if (s.phase >= 1.0) s.phase -= std::floor(s.phase);

  const double phase = s.phase;
  // The triangle is 1 at phase 0, falls to -1 at 0.5 and climbs back; at phase 0.3 it is 0.2 * 4 -
  // 1 = -0.2.
  const double tri = std::fabs(phase - 0.5) * 4.0 - 1.0;
  const double saw = 2.0 * phase - 1.0;
  const double sqr = phase < 0.5 ? 1.0 : -1.0;
  io.out[out::kTri] = tri;
  io.out[out::kSqr] = sqr;

  // The saw output doubles as the selected wave. The sine is the dearest
  // wave: it is worked out only when something reads it.
  bool sine_selected = true;
  double selected = 0.0;
  if (io.has_at(param::kWave)) {
    // Whatever is not 0, 1, 3 or 4 after rounding ends up as the saw, which covers 2, 5 and -1
    // alike.
    const double w = generic_oscillator_wave(s, io.param_at(param::kWave));
    sine_selected = w == 0.0;
    if (w == 1.0) {
      selected = tri;
    } else if (w == 3.0) {
      selected = sqr;
    } else if (w == 4.0) {
      selected = phase < std::clamp(io.param_at(param::kPw), 0.05, 0.95) ? 1.0 : -1.0;
    } else if (!sine_selected) {
      selected = saw;
    }
  }
  // The shift binds tighter than the mask, so this tests the one bit that belongs to the sine
  // port. When it is clear the port keeps its old value.
  const bool sine_read = (io.out_read >> out::kSin & 1U) != 0;
  if (sine_read || sine_selected) {
    const double sine = voice_sin_turns(phase, c.exact_formulas);
    if (sine_read) io.out[out::kSin] = sine;
    if (sine_selected) selected = sine;
  }
  io.out[out::kSaw] = selected;
}

void generic_noise_tick(NoiseState& s, const ModuleIo& io) {
  namespace param = noise_port::param;
  s.state = s.state * 1664525u + 1013904223u;
  // The top 24 bits scaled by 2^-23 cover -1 up to just under 1: state 0xE32F890A gives 14888841 /
  // 8388608 - 1, about 0.7749.
  const double white = static_cast<double>(s.state >> 8) * 0x1p-23 - 1.0;
  // The low-pass runs whatever the colour is, so turning the colour up later meets a filter that
  // has followed the noise all along.
  s.lp += (white - s.lp) * 0.05;
  const double colour = std::clamp(io.param_at(param::kColour), 0.0, 1.0);
  io.out[noise_port::out::kOut] =
      (colour * 4.0 * s.lp + (1.0 - colour) * white) * io.param_at(param::kLevel);
}

void generic_sample_hold_tick(SampleHoldState& s, const ModuleIo& io, const SampleContext& c) {
  namespace in = sample_hold_port::in;
  namespace param = sample_hold_port::param;

  if (io.connected_at(in::kClk)) {
    const double clock = io.in_at(in::kClk);
    // The last clock starts at 0, so a clock that is already high on the first sample counts as a
    // rise and takes the input.
    if (generic_rises(clock, s.last_clock)) s.held = io.in_at(in::kIn);
    s.last_clock = clock;
  } else {
    const double rate =
        io.has_at(param::kRate) ? std::max(kGenericMinHoldRate, io.param_at(param::kRate)) : kGenericMinHoldRate;
    s.phase += rate / c.sample_rate;
    if (s.phase >= 1.0) {
      // Subtracting 1 instead of clearing the phase keeps the overshoot, so the average period
      // stays right when the rate does not divide the sample rate.
      s.phase -= 1.0;
      s.held = io.in_at(in::kIn);
    }
  }

  const double g = std::clamp(io.param_at(param::kSlew), 0.0, 1.0);
  // A full slew setting takes 0.2 s per e-fold.
  const double coefficient = g == 0.0 ? 1.0 : 1.0 - std::exp(-1.0 / (g * 0.2 * c.sample_rate));
  s.value += (s.held - s.value) * coefficient;
  io.out[sample_hold_port::out::kOut] = s.value;
}

void generic_ring_tick(const ModuleIo& io) {
  namespace in = ring_port::in;
  namespace param = ring_port::param;
  const double x = io.in_at(in::kXin) * io.param_at(param::kX);
  const double b = std::clamp(io.param_at(param::kBal), 0.0, 1.0);
  io.out[ring_port::out::kOut] = (1.0 - b) * x + b * x * (io.in_at(in::kYin) * io.param_at(param::kY));
}

}  // namespace engine
