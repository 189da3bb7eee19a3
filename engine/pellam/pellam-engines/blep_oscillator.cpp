/*
 * Produces the sub by evaluating a plain wave a little behind the running phase and adding
 * corrections from a ring, which smooth the wave's jumps and corners. For each sample, render
 * advances the phase, inserts a correction for every point passed, then reads the ring and applies
 * a gain ramp. Phase, ring and level carry over from block to block, so blocks must be rendered in
 * order. A disabled block drops the ring and the start flags but keeps the phase.
 */
#include "engine/pellam/pellam-engines/blep_oscillator.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {
namespace {

// A not-finite pitch plays at practically 0 Hz.
constexpr float kSilentPitch = -10000.0f;

// The points must agree with what naive_wave draws, since they describe the breaks to be
// corrected. Positions are in cycles and slopes are changes per cycle: the triangle turns from -4
// to +4 at phase 0, hence 8, and back at 0.5, hence -8. The saw drops from 1 to -1 at the wrap,
// hence -2.
struct SubWaveShape {
  SubWave kind;
  double high;
  double low;
  double edge;
  std::array<CorrectionPoint, 2> points;
  std::size_t point_count;
};

// Jumps and corners per unit of the wave's high level (all 1 here).
constexpr std::array<SubWaveShape, 4> kSubWaves{{
    {SubWave::Sine, 0.0, 0.0, 0.5, {}, 0},
    {SubWave::Triangle, 1.0, -1.0, 1.0, {{{0.0, 0.0, 8.0}, {0.5, 0.0, -8.0}}}, 2},
    {SubWave::Saw, 1.0, -1.0, 1.0, {{{0.0, -2.0, 0.0}, {}}}, 1},
    {SubWave::Square, 1.0, -1.0, 0.5, {{{0.0, -2.0, 0.0}, {0.5, 2.0, 0.0}}}, 2},
}};

double finite_pitch(float pitch) { return std::isfinite(pitch) ? pitch : kSilentPitch; }

float naive_wave(const SubWaveShape& wave, double x) {
  const double e = x - std::floor(x);
  switch (wave.kind) {
    case SubWave::Sine:
      return sin_turns_f32(static_cast<float>(e));
    case SubWave::Triangle:
      return static_cast<float>((e < 0.5 ? 4.0 * e - 1.0 : 3.0 - 4.0 * e) * wave.high);
    case SubWave::Saw:
      return static_cast<float>((2.0 * e - 1.0) * wave.high);
    case SubWave::Square:
      return static_cast<float>((e >= wave.edge ? wave.high : wave.low) * wave.high);
  }
  return 0.0f;
}

}  // namespace

BlepOscillator::BlepOscillator(float sample_rate)
    : sample_rate_(std::max(static_cast<double>(sample_rate), 1.0)), table_(&blep_table()) {}

void BlepOscillator::note_start(bool sounded, std::uint8_t onset) {
  if (!sounded || onset_restarts(onset)) phase_ = 0.0;
  ring_.clear();
  started_ = true;
}

void BlepOscillator::reset() {
  phase_ = 0.0;
  ring_.clear();
  level_ = 0.0f;
  started_ = false;
  level_unset_ = true;
}

void BlepOscillator::render(const SubSettings& settings, const PitchLane& pitch, std::span<float> out) {
  const std::size_t n = out.size();
  if (n == 0) return;
  if (settings.enabled == 0) {
    std::ranges::fill(out, 0.0f);
    started_ = false;
    level_unset_ = true;
    ring_.clear();
    return;
  }

  const float level = std::isfinite(settings.level) ? std::min(std::max(settings.level, 0.0f), 1.0f) : 0.0f;
  // After a reset or a disabled block there is no earlier level to ramp from, so the gain starts
  // at its target.
  if (level_unset_) {
    level_ = level;
    level_unset_ = false;
  }
  const float level0 = level_;

  const float a4 = std::isfinite(settings.a4) ? std::min(std::max(settings.a4, 1.0f), 20000.0f) : 440.0f;
  // Pitch counts semitones from a4, before the octave drop: with a4 at 440, pitch 0 gives 220 Hz,
  // or 110 Hz for an octave of -2.
  const double factor = static_cast<double>(a4) * (settings.octave < -1 ? 0.25 : 0.5);
  const double f_start = factor * exp2_series(finite_pitch(pitch.start) / 12.0);
  const double f_end = factor * exp2_series(finite_pitch(pitch.end) / 12.0);
  std::array<double, 16> per_sample{};
  if (pitch.per_sample) {
    // Only 16 frequencies are held; in a longer block the remaining samples reuse the sixteenth.
    for (std::size_t i = 0; i < std::min<std::size_t>(n, 16); ++i) {
      per_sample[i] = factor * exp2_series(finite_pitch(pitch.pitches[i]) / 12.0);
    }
  }

  // The wave number indexes kSubWaves directly, so the table's order must follow SubWave.
  const SubWaveShape& wave = kSubWaves[std::min<std::uint8_t>(settings.wave, 3)];
  const std::span<const CorrectionPoint> points(wave.points.data(), wave.point_count);
  const double offset = static_cast<double>(table_->offset);
  const double count = static_cast<double>(n);

  for (std::size_t i = 0; i < n; ++i) {
    const double f = pitch.per_sample ? per_sample[std::min<std::size_t>(i, 15)]
                                      : f_start + (static_cast<double>(i) / count) * (f_end - f_start);
    double inc = f / sample_rate_;
    // NaN needs its own test because it would pass through max and min unchanged. The cap of half
    // a cycle per sample also lets the advance below wrap with a single subtraction.
    inc = std::isnan(inc) ? 0.0 : std::min(std::max(inc, 0.0), 0.5);
    const double delay = inc * offset;

    float value = 0.0f;
    if (!started_) {
      // The very first sample has nothing before it to correct.
      started_ = true;
      value = naive_wave(wave, phase_);
      // Moves the phase ahead by the delay, so that the next sample, shown at phase plus inc minus
      // delay, lands one increment after this one while the frequency holds.
      phase_ += delay;
      if (phase_ >= 1.0) phase_ -= 1.0;
    } else {
      // The end phase stays unwrapped for the crossing search: a move from 0.99 to 1.01 passes the
      // point at 0 one cycle up, and only then does the phase become 0.01. Equal phases are
      // skipped because the crossing time is found by dividing by their difference.
      const double next = phase_ + inc;
      if (!points.empty() && next != phase_) insert_crossings(ring_, *table_, points, phase_, next);
      phase_ = next >= 1.0 ? next - 1.0 : next;
      double shown = phase_ - delay;
      if (shown < 0.0) shown += 1.0;
      value = naive_wave(wave, shown) + ring_.read();
    }

    // The last sample lands exactly on the new level.
    const float gain = i + 1 == n ? level
                                  : level0 + (level - level0) * (static_cast<float>(i + 1) / static_cast<float>(n));
    out[i] = flush_f32(gain * value);
  }
  level_ = level;
}

}  // namespace pellam
