/*
 * Sizes, clears and steps the memory of the effect section. Building reserves every line for the
 * larger of two rates, then hands over to the rebuild, which sets the lengths for the rate in use
 * and zeroes the state. The delay tick relies on those lengths, since it wraps its indices by the
 * size of the line.
 */
#include "engine/src/models/twin/twin_fx.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"

namespace engine {
namespace {

constexpr double kTwinLongestDelay = 1.05;  // seconds

void twin_line_reset(std::vector<float>& line, std::size_t length) { line.assign(length, 0.0F); }

void twin_reverb_rebuild(Reverb& reverb, double rate) {
  reverb_channel_rebuild(reverb.left, rate, 0);
  reverb_channel_rebuild(reverb.right, rate, kReverbRightSpread);
  reverb.sample_rate = rate;
}

}  // namespace

std::size_t twin_delay_length(double rate) {
  // The 4 extra samples keep the longest delay under the tick's limit of n - 2.
  const std::uint64_t n = common::saturating_add_u64(common::saturating_ceil<std::uint64_t>(kTwinLongestDelay * rate), 4);
  return static_cast<std::size_t>(std::max<std::uint64_t>(n, 4));
}

TwinFx twin_fx_new(double rate, double room_rate) {
  TwinFx fx;
  const double room = std::fmax(rate, room_rate);
  fx.chorus.buffer.reserve(chorus_line_length(room));
  fx.delay_left.samples.reserve(twin_delay_length(room));
  fx.delay_right.samples.reserve(twin_delay_length(room));
  // The reverb's lines take the room of the larger rate first; the rebuild
  // below keeps their storage.
  fx.reverb.left = reverb_channel_new(room, 0);
  fx.reverb.right = reverb_channel_new(room, kReverbRightSpread);
  twin_fx_rebuild(fx, rate);
  return fx;
}

void twin_fx_rebuild(TwinFx& fx, double rate) {
  twin_line_reset(fx.chorus.buffer, chorus_line_length(rate));
  fx.chorus.position = 0;
  fx.chorus.phase = 0.0;
  twin_reverb_rebuild(fx.reverb, rate);
  for (TwinDelayLine* line : {&fx.delay_left, &fx.delay_right}) {
    twin_line_reset(line->samples, twin_delay_length(rate));
    line->write = 0;
  }
  fx.rate = rate;
  fx.ladder = {};
  // Zero makes the next render with delay jump straight to its target time instead of sliding
  // there.
  fx.delay_smoothed = 0.0;
}

double twin_delay_tick(TwinDelayLine& line, double input, double d, double feedback) {
  const std::size_t n = line.samples.size();
  const double held = std::fmin(std::fmax(d, 1.0), static_cast<double>(n) - 2.0);
  // Adding n keeps the position positive before the wrap. With n = 8, write = 2 and d = 3.25 it is
  // 6.75: a quarter of sample 6 plus three quarters of sample 7.
  const double pos = static_cast<double>(n) + static_cast<double>(line.write) - held;
  const double whole = std::floor(pos);
  const double f = pos - whole;
  const std::size_t i = static_cast<std::size_t>(common::saturating_u64(whole)) % n;
  const std::size_t next = i + 1 == n ? 0 : i + 1;
  const double out = static_cast<double>(line.samples[i]) * (1.0 - f) + static_cast<double>(line.samples[next]) * f;
  line.samples[line.write] = static_cast<float>(input + feedback * out);
  if (++line.write == n) line.write = 0;
  return out;
}

}  // namespace engine
