#include "engine/src/dsp/chorus.h"

#include <cmath>
#include <numbers>

#include "engine/src/dsp/fast_math.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr double kHalfRoot2 = 0.7071067811865476;

// Writes x and returns the position after it.
std::size_t write_and_advance(std::vector<float>& buffer, std::size_t& position, double x) {
  buffer[position] = static_cast<float>(x);
  if (++position == buffer.size()) position = 0;
  return position;
}

// Moves a phase on by `step` cycles and keeps it in [0, 1). A step that is
// not finite (a sample rate of 0 or a tiny one) would leave NaN in the
// phase for good; the phase restarts at 0 instead.
void advance_phase(double& phase, double step) {
  phase += step;
  phase -= std::trunc(phase);
  if (!(phase >= 0.0)) phase = 0.0;
}

// Reads the line `delay` samples behind the sample just written (p is the
// position after it) and mixes the pair. The hold is written with plain
// comparisons so that a NaN delay (NaN sample rate) lands on 1 sample
// rather than reaching the index arithmetic.
std::pair<double, double> chorus_out(const std::vector<float>& buffer, std::size_t p, double x,
                                     double delay) {
  const std::size_t length = buffer.size();
  double d = delay > 1.0 ? delay : 1.0;
  const double longest = static_cast<double>(length) - 2.0;
  if (d > longest) d = longest;
  const double whole = std::floor(d);
  const double f = d - whole;
  const auto n = static_cast<std::size_t>(whole);
  // n <= length - 2 and p < length: one wrap at most, no division.
  std::size_t near = p + length - n - 1;
  if (near >= length) near -= length;
  const std::size_t far = near == 0 ? length - 1 : near - 1;
  const double wet =
      (1.0 - f) * static_cast<double>(buffer[near]) + f * static_cast<double>(buffer[far]);
  return {(x + wet) * kHalfRoot2, (x - wet) * kHalfRoot2};
}

}  // namespace

std::size_t chorus_line_length(double sample_rate) {
  const double rate = sample_rate > 1.0 ? sample_rate : 1.0;
  return saturating_u64(std::ceil(rate * 0.0057)) + 4;
}

ChorusLine chorus_line_new(double sample_rate) {
  return ChorusLine{std::vector<float>(chorus_line_length(sample_rate), 0.0f)};
}

void chorus_line_reset(ChorusLine& line, double sample_rate) {
  line.buffer.assign(chorus_line_length(sample_rate), 0.0f);
  line.position = 0;
  line.phase = 0.0;
}

ChorusModesLine chorus_modes_line_new(double sample_rate) {
  return ChorusModesLine{std::vector<float>(chorus_line_length(sample_rate), 0.0f)};
}

namespace {

// The LFO moved on by one tick, and the delay it gives.
double chorus_delay_step(ChorusLine& line, double rate, double depth, double sample_rate, bool exact) {
  advance_phase(line.phase, (rate > 0.0 ? rate : 0.0) / sample_rate);
  const double lfo = voice_sin_turns(line.phase, exact);
  const double amount = depth > 0.0 ? (depth < 1.0 ? depth : 1.0) : 0.0;
  return (amount * 0.0022 * lfo + 0.0035) * sample_rate;
}

}  // namespace

std::pair<double, double> chorus_tick(ChorusLine& line, double x, double rate, double depth,
                                      double sample_rate, bool exact) {
  const std::size_t p = write_and_advance(line.buffer, line.position, x);
  return chorus_out(line.buffer, p, x, chorus_delay_step(line, rate, depth, sample_rate, exact));
}

void chorus_delays(ChorusLine& line, double rate, double depth, double sample_rate, bool exact,
                   std::span<double> delays) {
  for (double& delay : delays) delay = chorus_delay_step(line, rate, depth, sample_rate, exact);
}

std::pair<double, double> chorus_tick_at(ChorusLine& line, double x, double delay) {
  const std::size_t p = write_and_advance(line.buffer, line.position, x);
  return chorus_out(line.buffer, p, x, delay);
}

std::pair<double, double> chorus_modes_tick(ChorusModesLine& line, double x, bool chorus_i,
                                            bool chorus_ii, double sample_rate, bool exact) {
  const std::size_t p = write_and_advance(line.buffer, line.position, x);
  if (!chorus_i && !chorus_ii) return {x, x};
  advance_phase(line.phase_i, 0.513 / sample_rate);
  advance_phase(line.phase_ii, 0.863 / sample_rate);
  double lfo = 0.0;
  if (chorus_i && chorus_ii) {
    lfo = (voice_sin_turns(line.phase_i, exact) + voice_sin_turns(line.phase_ii, exact)) / 2.0;
  } else if (chorus_i) {
    lfo = voice_sin_turns(line.phase_i, exact);
  } else {
    lfo = voice_sin_turns(line.phase_ii, exact);
  }
  return chorus_out(line.buffer, p, x, sample_rate * (lfo * 0.0011 + 0.0035));
}

}  // namespace engine
