/*
 * Processes one stereo frame at a time: the input feeds a mono chorus ring read at two points, the
 * chorus output feeds two delay rings, and the scaled sum is bent by the knee. StrainFx holds the
 * rings, cursors and phases between frames. strain_fx_reset must size the rings before the first
 * frame, and again when strain_fx_stale reports a changed rate, because their lengths are counted
 * in samples.
 */
#include "engine/src/models/strain/strain_effects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/saturating.h"

namespace engine {
namespace {

constexpr double kStrainTwoPi = 2.0 * std::numbers::pi;

// At 48,000 Hz, 0.03 s gives 1440 + 8 = 1448 slots. The spare slots also keep the ring long enough
// for the two-point read in strain_tap at very low rates.
std::size_t strain_line_length(double seconds, double rate) {
  return static_cast<std::size_t>(common::saturating_add_u64(common::saturating_u64(std::floor(seconds * rate)), 8));
}

void strain_refill(std::vector<float>& line, std::size_t length) {
  line.assign(length, 0.0F);
}

double strain_wrap_unit(double phase) { return phase - std::floor(phase); }

std::uint64_t strain_advance(std::uint64_t position, std::size_t length) {
  const std::uint64_t next = position + 1;
  return next >= length ? 0 : next;
}

}  // namespace

std::size_t strain_chorus_length(double rate) { return strain_line_length(0.03, rate); }
std::size_t strain_delay_length(double rate) { return strain_line_length(0.703, rate); }

void strain_fx_reserve(StrainFx& fx, double rate) {
  fx.chorus_line.reserve(strain_chorus_length(rate));
  fx.delay_left.reserve(strain_delay_length(rate));
  fx.delay_right.reserve(strain_delay_length(rate));
}

void strain_fx_reset(StrainFx& fx, double rate) {
  strain_refill(fx.chorus_line, strain_chorus_length(rate));
  strain_refill(fx.delay_left, strain_delay_length(rate));
  strain_refill(fx.delay_right, strain_delay_length(rate));
  fx.rate = rate;
  fx.chorus_position = 0;
  fx.chorus_phase = 0.0;
  fx.delay_position = 0;
  // Zero marks the delay time as unset, so the next frame jumps to its target instead of gliding
  // up from nothing.
  fx.delay_smoothed = 0.0;
  fx.delay_phase = 0.0;
}

bool strain_fx_stale(const StrainFx& fx, double rate) {
  // The negated comparison also counts a NaN difference as stale.
  return fx.rate <= 0.0 || !(std::abs(fx.rate - rate) <= 1.0);
}

double strain_tap(const std::vector<float>& ring, std::uint64_t w, double delay) {
  const std::size_t n = ring.size();
  const double top = static_cast<double>(n) - 2.0;
  // The slot at w is about to be overwritten and holds the oldest sample, the furthest one this
  // limit lets the read reach. With n = 8, w = 0 and delay 2.25 the result is 0.75 of slot 5 plus
  // 0.25 of slot 4.
  const double d = std::isfinite(delay) ? std::min(std::max(delay, 1.0), top) : 1.0;
  const double whole = std::floor(d);
  const auto i = static_cast<std::uint64_t>(whole);
  const double f = d - whole;
  // i is at most n - 2, so both indices stay positive before the modulo.
  const std::uint64_t near = (w + n - 1 - i) % n;
  const std::uint64_t far = (w + n - 2 - i) % n;
  return ring[near] * (1.0 - f) + ring[far] * f;
}

double strain_knee(double x) {
  const double m = std::abs(x);
  if (m <= 0.6) return x;
  // The curve meets the straight part with slope 1 and levels off at 0.97; an input of 1.0 gives
  // about 0.894.
  const double y = 0.6 + 0.37 * std::tanh((m - 0.6) / 0.37);
  return x < 0.0 ? -y : y;
}

StrainFrame strain_fx_frame(StrainFx& fx, const StrainSettings& s, double rate, double ls, double rs) {
  // Chorus: both taps read before the write.
  fx.chorus_phase = strain_wrap_unit(fx.chorus_phase + s.chorus_rate / rate);
  double tap_left = 0.0;
  double tap_right = 0.0;
  if (s.chorus_mix != 0.0 || s.chorus_feedback != 0.0) {
    const double angle = kStrainTwoPi * fx.chorus_phase;
    const double sweep = 0.004 * rate * s.chorus_depth;
    // Sine and cosine put the sides a quarter cycle apart. At 48,000 Hz and depth 1 each tap
    // sweeps 336 ± 192 samples.
    tap_left = strain_tap(fx.chorus_line, fx.chorus_position, 0.007 * rate + sweep * std::sin(angle));
    tap_right = strain_tap(fx.chorus_line, fx.chorus_position, 0.007 * rate + sweep * std::cos(angle));
  }
  // Written even when the taps are skipped, so the chorus finds recent sound when it is turned up.
  // The clamp bounds what feedback can build up.
  fx.chorus_line[fx.chorus_position] =
      static_cast<float>(std::clamp(s.chorus_feedback * tap_left + (ls + rs) / 2.0, -4.0, 4.0));
  fx.chorus_position = strain_advance(fx.chorus_position, fx.chorus_line.size());
  const double cl = s.chorus_mix * tap_left + (1.0 - s.chorus_mix) * ls;
  const double cr = s.chorus_mix * tap_right + (1.0 - s.chorus_mix) * rs;

  // Delay: the time glides to its target, the repeats cross sides.
  const double target = std::min(std::max(s.delay_time * rate, 1.0), 0.693 * rate);
  if (fx.delay_smoothed <= 0.0) fx.delay_smoothed = target;
  // Each frame closes 0.05 % of the gap, so about 2000 frames bring it down to roughly 37 %.
  fx.delay_smoothed += (target - fx.delay_smoothed) * 0.0005;
  fx.delay_phase = strain_wrap_unit(fx.delay_phase + s.delay_rate / rate);
  double delay = fx.delay_smoothed;
  if (s.delay_depth != 0.0) delay += 0.002 * rate * s.delay_depth * std::sin(kStrainTwoPi * fx.delay_phase);
  const double dl = strain_tap(fx.delay_left, fx.delay_position, delay);
  const double dr = strain_tap(fx.delay_right, fx.delay_position, delay);
  // Both taps were read above, before either write, so the sides swap the same moment's repeats.
  fx.delay_left[fx.delay_position] = static_cast<float>(std::clamp(s.delay_feedback * dr + s.delay_send * cl, -4.0, 4.0));
  fx.delay_right[fx.delay_position] = static_cast<float>(std::clamp(s.delay_feedback * dl + s.delay_send * cr, -4.0, 4.0));
  fx.delay_position = strain_advance(fx.delay_position, fx.delay_left.size());

  // Volume is applied ahead of the knee, so raising it also bends the peaks more.
  return StrainFrame{strain_knee((cl + dl) * s.volume), strain_knee((cr + dr) * s.volume)};
}

}  // namespace engine
