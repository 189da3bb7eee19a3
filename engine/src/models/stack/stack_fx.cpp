/*
 * Passes a stereo block through chorus, cross-fed delay, reverb and a final clip, one sample at a
 * time, each stage feeding the next. Its state is a set of circular lines, read between samples by
 * linear interpolation. `stack_fx_new` must size the lines before `stack_fx_run` is called,
 * because the indices wrap modulo the line lengths and an empty line would divide by zero. A stage
 * that is switched off keeps its lines and index frozen and resumes from them.
 */
#include "engine/src/models/stack/stack_fx.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/src/dsp/model_shaping.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// Longest first, so raising `fx_delay_time` shortens a synced delay, while it lengthens a free
// one.
constexpr std::array<double, 6> kStackDelayBeats{1.0, 0.75, 0.5, 0.375, 0.25, 0.125};

// The spare samples leave room for the interpolation: at 44,100 a 2 s line holds 88,204, so a full
// delay of 88,200 stays under the read limit of length minus 2.
std::size_t stack_line_length(double seconds, double rate) {
  return common::saturating_u64(std::ceil(seconds * rate)) + 4;
}

// The line read `back` samples behind `base` (an index already offset by
// the line's length), interpolated between the floor and the next sample.
double stack_tap(const std::vector<double>& line, double base, double back) {
  const std::size_t n = line.size();
  // `base` carries the line's length so that `at` stays positive and the cast is defined. With 10
  // samples, base 13 and back 2.25, `at` is 10.75: sample 0 plus 0.75 of the step to sample 1.
  const double at = base - back;
  const double floor = std::floor(at);
  const double frac = at - floor;
  const std::size_t i = static_cast<std::size_t>(floor) % n;
  return line[i] + (line[(i + 1) % n] - line[i]) * frac;
}

// Synced, 0.75 beats at 120 gives 0.375 s; free, the control's 0 to 1 spans 0.02 to 1 s. A slow
// tempo can ask for more than the line holds, so the caller clamps the result to 2 s.
double stack_delay_seconds(const StackSettings& s, double tempo) {
  if (read_flag(s.fx_delay_sync)) {
    const std::size_t k = read_position(s.fx_delay_time * 5.0, 0, 5);
    return kStackDelayBeats[k] * 60.0 / tempo;
  }
  return s.fx_delay_time * 0.98 + 0.02;
}

double stack_reverb_side(std::array<CombLine, 4>& combs, std::array<DelayLine, 2>& allpasses, double x, double f,
                         double g) {
  double sum = 0.0;
  for (CombLine& comb : combs) {
    DelayLine& line = comb.line;
    const double y = line.samples[line.position];
    // A low-pass inside the comb's loop: a larger `g` takes more treble from each pass, so the
    // tail darkens as it decays.
    comb.filter = comb.filter * g + y * (1.0 - g);
    line.samples[line.position] = comb.filter * f + x;
    line.position = (line.position + 1) % line.samples.size();
    sum += y;
  }
  double out = sum;
  for (DelayLine& line : allpasses) {
    const double b = line.samples[line.position];
    line.samples[line.position] = b * 0.5 + out;
    line.position = (line.position + 1) % line.samples.size();
    out = b - out;
  }
  return out;
}

}  // namespace

StackFx stack_fx_new(double rate) {
  StackFx fx;
  fx.rate = rate;
  for (std::vector<double>& line : fx.chorus) line.assign(stack_line_length(0.04, rate), 0.0);
  for (std::vector<double>& line : fx.delay) line.assign(stack_line_length(2.0, rate), 0.0);
  fx.delay_time = 0.25 * rate;
  const double ratio = rate / 44100.0;
  for (std::size_t side = 0; side < 2; ++side) {
    // Both sides are later fed the same mono sum with the same feedback and damping, so the
    // reverb's stereo difference comes entirely from these unequal lines.
    const double spread = side == 0 ? 0.0 : 23.0;
    fx.combs[side] = reverb_comb_bank_new(ratio, spread);
    fx.allpasses[side] = reverb_allpass_pair_new(ratio, spread);
  }
  return fx;
}

void stack_fx_run(StackFx& fx, const StackSettings& s, double tempo, std::span<float> left,
                  std::span<float> right) {
  const double rate = fx.rate;
  const bool chorus = read_flag(s.fx_chorus_on);
  const bool delay = read_flag(s.fx_delay_on);
  const bool reverb = read_flag(s.fx_reverb_on);
  const double chorus_step = s.fx_chorus_rate / rate;
  const double chorus_depth = s.fx_chorus_depth * 0.004;
  const double chorus_mix = s.fx_chorus_mix * 0.5;
  const double delay_target = clamp_to(rate * stack_delay_seconds(s, tempo), 1.0, 2.0 * rate);
  // A size of 0 to 1 gives 0.72 to 0.98; staying under 1 is what lets the tail die away.
  const double feedback = s.fx_reverb_size * 0.26 + 0.72;
  const double damping = s.fx_reverb_damp * 0.6;
  const std::size_t chorus_n = fx.chorus[0].size();
  const std::size_t delay_n = fx.delay[0].size();
  for (std::size_t i = 0; i < left.size(); ++i) {
    double L = left[i];
    double R = right[i];
    if (chorus) {
      const std::size_t at = fx.chorus_index;
      fx.chorus[0][at] = L;
      fx.chorus[1][at] = R;
      const double advanced = fx.chorus_phase + chorus_step;
      fx.chorus_phase = advanced - std::floor(advanced);
      const double phase = fx.chorus_phase;
      const double dl = std::fmax(1.0, (chorus_depth * std::sin(2.0 * std::numbers::pi * phase) + 0.012) * rate);
      const double dr =
          std::fmax(1.0, (chorus_depth * std::sin(2.0 * std::numbers::pi * (phase + 0.25)) + 0.012) * rate);
      // The current sample is already written, so the extra 1 makes a delay of 1 read that very
      // sample.
      const double base = static_cast<double>(chorus_n + at + 1);
      const double limit = static_cast<double>(chorus_n - 2);
      const double tl = stack_tap(fx.chorus[0], base, std::fmin(limit, dl));
      const double tr = stack_tap(fx.chorus[1], base, std::fmin(limit, dr));
      fx.chorus_index = (at + 1) % chorus_n;
      L = (1.0 - chorus_mix) * L + chorus_mix * tl;
      R = (1.0 - chorus_mix) * R + chorus_mix * tr;
    }
    if (delay) {
      // Closes 1/2000 of the gap each sample, so a new time glides in with a pitch bend instead of
      // jumping to another place in the line.
      fx.delay_time += (delay_target - fx.delay_time) * 5e-4;
      const std::size_t at = fx.delay_index;
      const double back = std::fmin(static_cast<double>(delay_n - 2), std::fmax(1.0, fx.delay_time));
      const double base = static_cast<double>(delay_n + at);
      // Both taps are read before either line is written, and each line then stores the other
      // side's tap, which makes the echoes swap sides.
      const double tl = stack_tap(fx.delay[0], base, back);
      const double tr = stack_tap(fx.delay[1], base, back);
      fx.delay[0][at] = L + s.fx_delay_fb * tr;
      fx.delay[1][at] = R + s.fx_delay_fb * tl;
      fx.delay_index = (at + 1) % delay_n;
      L += s.fx_delay_mix * tl;
      R += s.fx_delay_mix * tr;
    }
    if (reverb) {
      const double x = (L + R) * 0.5 * 0.2;
      const double ol = stack_reverb_side(fx.combs[0], fx.allpasses[0], x, feedback, damping);
      const double orr = stack_reverb_side(fx.combs[1], fx.allpasses[1], x, feedback, damping);
      L += s.fx_reverb_mix * ol * 1.5;
      R += s.fx_reverb_mix * orr * 1.5;
    }
    left[i] = static_cast<float>(soft_clip(L));
    right[i] = static_cast<float>(soft_clip(R));
  }
}

}  // namespace engine
