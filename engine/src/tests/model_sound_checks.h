#pragma once
// The sound checks every instrument model makes on engine
// renders: a held note's fundamental where its key puts it, every sample
// finite and within [-1, 1], and silence (-80 dBFS) a second after the
// release has ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>
#include <vector>

#include "engine/src/engine.h"

namespace engine::test {

// The magnitude of a Hann-windowed `x` at `hz`.
inline double sound_magnitude(const std::vector<float>& x, double hz, double rate) {
  double re = 0.0;
  double im = 0.0;
  const double n = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i);
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / n);
    const double phase = 2.0 * std::numbers::pi * hz * t / rate;
    re += w * x[i] * std::cos(phase);
    im += w * x[i] * std::sin(phase);
  }
  return std::hypot(re, im);
}

// The frequency within +-20 cents of `around`, in quarter cents, where a
// Hann-windowed `x` has the most power.
inline double sound_peak_hz(const std::vector<float>& x, double around, double rate) {
  double best = around;
  double best_magnitude = -1.0;
  for (double cents = -20.0; cents <= 20.0; cents += 0.25) {
    const double f = around * std::exp2(cents / 1200.0);
    const double magnitude = sound_magnitude(x, f, rate);
    if (magnitude > best_magnitude) {
      best_magnitude = magnitude;
      best = f;
    }
  }
  return best;
}

// The output soft clip as the models state it, for holding a render to:
// a sample past 0.7 bends towards 1 along 0.7 + 0.3 tanh((|x| - 0.7) / 0.3).
inline double stated_soft_clip(double x) {
  const double a = std::abs(x);
  if (!(a > 0.7)) return x;
  return std::copysign(0.7 + 0.3 * std::tanh((a - 0.7) / 0.3), x);
}

// The left channel of `blocks` renders of a rig's default block.
template <class Rig>
std::vector<float> left_of_blocks(Rig& rig, int blocks) {
  std::vector<float> out;
  for (int block = 0; block < blocks; ++block) {
    rig.render();
    out.insert(out.end(), rig.left.begin(), rig.left.end());
  }
  return out;
}

// `loud` is `quiet` with `gain` times the level ahead of the soft clip:
// `quiet` stays under the knee and each loud sample is the stated clip of
// gain times the quiet one. Gives the largest drive, |gain x quiet|.
inline double expect_soft_clipped(const std::vector<float>& quiet, const std::vector<float>& loud, double gain) {
  EXPECT_EQ(quiet.size(), loud.size());
  double driven = 0.0;
  for (std::size_t i = 0; i < std::min(quiet.size(), loud.size()); ++i) {
    EXPECT_LE(std::abs(quiet[i]), 0.7F) << i;
    const double sum = gain * static_cast<double>(quiet[i]);
    driven = std::max(driven, std::abs(sum));
    if (std::abs(loud[i] - stated_soft_clip(sum)) > 1e-5) {
      ADD_FAILURE() << "sample " << i << ": " << loud[i] << " where the clip of " << sum << " is "
                    << stated_soft_clip(sum);
      break;
    }
  }
  return driven;
}

struct SoundCheck {
  double note = 57.0;
  double pitch_hz = 220.0;      // where the fundamental must be
  double held_seconds = 0.5;
  double release_seconds = 1.0; // how long the release takes to end, at most
  double rate = 48000.0;
  // Last, so that the checks written in order keep their meaning: the end
  // of the held note the pitch is found in.
  double measured_seconds = 0.25;
};

// Plays `check.note` on a fresh engine of the design, holds it, releases
// it and renders on; the failures name `what`.
inline void expect_sound(const EngineDesign& design, const SoundCheck& check, const std::string& what) {
  SCOPED_TRACE(what);
  Engine engine(design);
  engine.prepare(check.rate);
  std::vector<float> left(256);
  std::vector<float> right(256);
  std::vector<float> held;
  (void)engine.note_on(check.note, check.rate, false);
  const auto blocks = [&](double seconds) {
    return static_cast<int>(std::ceil(seconds * check.rate / 256.0));
  };
  bool bounded = true;
  for (int block = 0; block < blocks(check.held_seconds); ++block) {
    engine.render(left, right);
    for (const float x : left) bounded = bounded && std::isfinite(x) && std::abs(x) <= 1.0F;
    held.insert(held.end(), left.begin(), left.end());
  }
  EXPECT_TRUE(bounded) << "a held sample is not finite or outside [-1, 1]";
  double energy = 0.0;
  for (const float x : held) energy += static_cast<double>(x) * x;
  ASSERT_GT(energy, 1e-3) << "the held note is silent";
  const std::size_t tail =
      std::min<std::size_t>(held.size(), static_cast<std::size_t>(check.rate * check.measured_seconds));
  const std::vector<float> measured(held.end() - static_cast<std::ptrdiff_t>(tail), held.end());
  EXPECT_NEAR(1200.0 * std::log2(sound_peak_hz(measured, check.pitch_hz, check.rate) / check.pitch_hz), 0.0,
              3.0);
  engine.note_off(check.note);
  float last = 1.0F;
  for (int block = 0; block < blocks(check.release_seconds + 1.0); ++block) {
    engine.render(left, right);
    last = 0.0F;
    for (const float x : left) {
      bounded = bounded && std::isfinite(x) && std::abs(x) <= 1.0F;
      last = std::max(last, std::abs(x));
    }
  }
  EXPECT_TRUE(bounded) << "a released sample is not finite or outside [-1, 1]";
  EXPECT_LT(last, 1e-4F) << "still sounding a second after the release";  // -80 dBFS
}

}  // namespace engine::test
