/*
 * Holds the sample-level helpers behind the voices, none of which keeps state of its own: the
 * oscillator phase and the random state belong to the caller and are advanced in place. For
 * wavetables, harmonics come either from analysing a cycle or from a recipe, their phases are
 * turned into whole table steps, and additive synthesis sums them from one sine cycle into tables
 * of different harmonic counts. The rest stands apart from that path: a plain oscillator, zeroed
 * delay lines, a two-buffer mix and the tidying of slice positions.
 */
#include "common/saturating.h"
#include "common/trig.h"
#include "engine/src/voices/voice_dsp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

using common::kTwoPi;

template <class Line>
std::vector<Line> delay_lines(std::span<const std::size_t> lengths, double spread, double factor) {
  std::vector<Line> lines;
  lines.reserve(lengths.size());
  for (const std::size_t n : lengths) {
    // The spread is added before scaling, so it stretches with the factor: length 100, spread 10
    // and factor 1.5 give 165 samples.
    const double samples = std::trunc((spread + static_cast<double>(n)) * factor);
    // A result below one sample, or NaN, still gets one sample, so no line is ever empty.
    const std::size_t size = samples >= 1.0 ? static_cast<std::size_t>(samples) : 1;
    Line line{};
    // Some line types wrap their buffer in an inner line and others hold the samples directly; the
    // choice is made at compile time.
    if constexpr (requires { line.line; }) {
      line.line.samples.assign(size, 0.0);
    } else {
      line.samples.assign(size, 0.0);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace

// Advances the phase first and then reads the waveform, so the first output is already one step
// in. A non-finite frequency holds the phase still, and the clamp limits a step to a quarter of a
// cycle. Waveform numbers repeat modulo 3: ramp, pulse, triangle.
double generic_osc_tick(OscState& state, double frequency, double rate) {
  const double step = std::isfinite(frequency) ? std::clamp(frequency, 0.0, rate / 4.0) : 0.0;
  state.phase += step / rate;
  if (state.phase >= 1.0) state.phase -= std::floor(state.phase);
  switch (state.waveform % 3) {
    case 0:
      return 2.0 * state.phase - 1.0;
    case 1:
      return state.phase < state.width ? 1.0 : -1.0;
    default:
      return std::fabs(state.phase - 0.5) * 4.0 - 1.0;
  }
}

SineCycle sine_cycle() {
  SineCycle sine{};
  for (std::size_t j = 0; j < sine.size(); ++j) {
    sine[j] = common::sin(kTwoPi * static_cast<double>(j) / static_cast<double>(kCycleLength));
  }
  return sine;
}

std::vector<Harmonic> harmonic_analysis(std::span<const double> cycle, std::size_t length,
                                        std::size_t lo, std::size_t hi) {
  std::vector<Harmonic> harmonics;
  const std::size_t n = cycle.size();
  const double scale = 2.0 / static_cast<double>(length);
  // Every harmonic's angles are among the n angles of the cycle's own steps.
  std::vector<double> cos_of_step;
  std::vector<double> sin_of_step;
  if (n != 0 && length != 0) {
    cos_of_step.resize(n);
    sin_of_step.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      const double angle = kTwoPi * static_cast<double>(k) / static_cast<double>(length);
      cos_of_step[k] = common::cos(angle);
      sin_of_step[k] = common::sin(angle);
    }
  }
  for (std::size_t h = lo; h <= hi; ++h) {
    if (n == 0 || length == 0) {
      // Keeps one entry per harmonic from lo to hi even when there is nothing to analyse, so
      // callers can index the result by h - lo.
      harmonics.push_back(Harmonic{});
      continue;
    }
    double c = 0.0;
    double s = 0.0;
    for (std::size_t p = 0; p < n; ++p) {
      const std::size_t k = (p * h) % n;
      c += cycle[p] * cos_of_step[k];
      s += cycle[p] * sin_of_step[k];
    }
    const double cc = scale * c;
    const double ss = scale * s;
    // Phase is in turns relative to a sine, from -0.5 to 0.5: a pure cosine has ss = 0 and cc > 0,
    // which gives 0.25.
    harmonics.push_back(Harmonic{std::hypot(cc, ss), std::atan2(cc, ss) / kTwoPi});
  }
  return harmonics;
}

std::vector<Harmonic> harmonic_recipe(const HarmonicRecipe& recipe, std::uint32_t& state,
                                      std::size_t lo, std::size_t hi) {
  std::vector<Harmonic> harmonics;
  for (std::size_t h = lo; h <= hi; ++h) {
    const double hd = static_cast<double>(h);
    double formants = 0.0;
    for (const FormantPeak& peak : recipe.peaks) {
      const double d = (hd - peak.centre) / peak.width;
      formants += peak.gain * std::exp(-(d * d));
    }
    const double amplitude = (h % 2 == 1 ? 1.0 : recipe.even_level) * std::pow(hd, -recipe.slope) *
                             std::exp(-hd / recipe.rolloff) * (1.0 + formants);
    // One draw per harmonic, wrapping modulo 2^32. The state carries over to the next call, so the
    // range and order of calls decide the phases. The top 24 bits become a fraction in [0, 1).
    state = state * 1664525u + 1013904223u;
    const double phase = (static_cast<double>(state >> 8) * 0x1p-24) * recipe.phase_spread;
    harmonics.push_back(Harmonic{amplitude, phase});
  }
  return harmonics;
}

// Maps a phase in turns to a table index; -0.25 becomes 0.75, three quarters of the way round. A
// fraction that rounds up to a full cycle wraps to 0, and non-finite phases also give 0.
std::size_t phase_steps(double phase) {
  double frac = phase - std::floor(phase);
  if (!std::isfinite(frac)) frac = 0.0;
  const auto steps = static_cast<std::size_t>(common::round_half_away(frac * static_cast<double>(kCycleLength)));
  return steps % kCycleLength;
}

std::array<double, kCycleLength> additive_cycle(std::span<const Harmonic> harmonics, std::size_t n,
                                                std::span<const std::size_t> steps,
                                                const SineCycle& sine) {
  std::array<double, kCycleLength> cycle{};
  n = std::min({n, harmonics.size(), steps.size()});
  for (std::size_t i = 0; i < kCycleLength; ++i) {
    double sum = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      // Entry k is harmonic k + 1, so the span has to start at the fundamental. Integer steps keep
      // each read exactly on a table entry, with no interpolation.
      sum += harmonics[k].amplitude * sine[(steps[k] + (k + 1) * i) % kCycleLength];
    }
    cycle[i] = sum;
  }
  return cycle;
}

std::vector<WaveTable> vector_wave_levels(std::span<const Harmonic> harmonics,
                                          std::span<const std::size_t> steps, const SineCycle& sine,
                                          const std::array<double, kCycleLength>& full_cycle,
                                          double gain, std::span<const std::size_t> counts) {
  std::vector<WaveTable> tables;
  tables.reserve(counts.size());
  for (const std::size_t n : counts) {
    // The full-count level reuses the cycle already computed instead of summing it again. All
    // levels share one gain, so a harmonic keeps its strength from table to table.
    const std::array<double, kCycleLength> cycle =
        n == kVectorFullHarmonics ? full_cycle : additive_cycle(harmonics, n, steps, sine);
    WaveTable& table = tables.emplace_back();
    for (std::size_t i = 0; i < kCycleLength; ++i) table[i] = static_cast<float>(cycle[i] * gain);
    // The extra last entry repeats the first, so a reader interpolating from the final sample
    // needs no wrap.
    table[kCycleLength] = table[0];
  }
  return tables;
}

std::vector<CombLine> comb_lines(std::span<const std::size_t> lengths, double spread, double factor) {
  return delay_lines<CombLine>(lengths, spread, factor);
}

std::vector<DelayLine> allpass_lines(std::span<const std::size_t> lengths, double spread,
                                     double factor) {
  return delay_lines<DelayLine>(lengths, spread, factor);
}

std::vector<float> console_pair_mix(const std::array<std::span<const float>, 4>& buffers,
                                    std::size_t pair, float g1, float g2, std::size_t begin,
                                    std::size_t end) {
  if (pair > 1) return {};
  // Clamping before the vector is sized keeps the subtraction from underflowing and makes the call
  // below fill every element: begin 100, end 400 and buffers of 256 give 156 samples.
  end = std::min({end, buffers[pair].size(), buffers[pair + 2].size()});
  if (begin >= end) return {};
  std::vector<float> mixed(end - begin);
  console_pair_mix(buffers, pair, g1, g2, begin, end, mixed);
  return mixed;
}

// Pair 0 mixes buffers 0 and 2, pair 1 mixes 1 and 3, with g1 on the first and g2 on the second.
// Output starts at out[0] whatever begin is; samples past the returned count are left untouched.
std::size_t console_pair_mix(const std::array<std::span<const float>, 4>& buffers, std::size_t pair,
                             float g1, float g2, std::size_t begin, std::size_t end,
                             std::span<float> out) {
  if (pair > 1) return 0;
  const std::span<const float> dry = buffers[pair];
  const std::span<const float> wet = buffers[pair + 2];
  end = std::min({end, dry.size(), wet.size()});
  if (begin >= end) return 0;
  const std::size_t count = std::min(end - begin, out.size());
  for (std::size_t i = 0; i < count; ++i) out[i] = wet[begin + i] * g2 + g1 * dry[begin + i];
  return count;
}

std::vector<std::uint64_t> slice_points(std::span<const std::uint64_t> positions, std::uint64_t frames) {
  std::vector<std::uint64_t> points;
  for (const std::uint64_t p : positions) {
    if (p < frames) points.push_back(p);
  }
  std::ranges::sort(points);
  const auto repeats = std::ranges::unique(points);
  points.erase(repeats.begin(), repeats.end());
  // Capping comes last, so duplicates use up no places and the earliest points are the ones kept.
  if (points.size() > kMaxSlicePoints) points.resize(kMaxSlicePoints);
  return points;
}

}  // namespace engine
