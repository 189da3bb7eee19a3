/*
 * Builds and runs a stereo reverb whose two channels hear the same input through lines of
 * different lengths. Building sizes and zeroes the lines; each tick then sums a channel's combs
 * and passes the sum through its all-passes in series. The comb feedback is derived from the line
 * lengths, the rate and the decay, and is cached in the channel. A channel must be built before
 * its first tick, which reads the lines without checking for empty ones.
 */
#include "engine/src/dsp/reverb.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/saturating.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr std::array<double, 4> kCombBases{1116.0, 1188.0, 1277.0, 1356.0};
constexpr std::array<double, 2> kAllpassBases{556.0, 441.0};
// Below 1, so the combs still die away when the decay time is endless.
constexpr double kLongestFeedback = 0.998;

// Rounded half away from zero, at least 2 samples; written with a plain
// comparison so that a NaN length (NaN ratio) gives the minimum.
std::size_t line_length(double scaled) {
  const double rounded = common::round_half_away(scaled);
  return rounded > 2.0 ? saturating_u64(rounded) : 2;
}

void update_feedback(ReverbChannel& channel, double decay, double rate) {
  if (decay == channel.feedback_decay && rate == channel.feedback_rate) return;
  for (std::size_t k = 0; k < channel.combs.size(); ++k) {
    const auto n = static_cast<double>(channel.combs[k].buffer.size());
    // A trip round the loop takes n / rate seconds, so this gain leaves 10^-3 (-60 dB) after
    // `decay` seconds: n = 1116 at 44100 Hz and 2 s gives about 0.916. A NaN result fails the test
    // below and becomes 0.
    const double g = std::pow(10.0, -3.0 * n / (rate * decay));
    channel.feedback[k] = g > 0.0 ? (g < kLongestFeedback ? g : kLongestFeedback) : 0.0;
  }
  channel.feedback_decay = decay;
  channel.feedback_rate = rate;
}

double channel_tick(ReverbChannel& channel, double in, double decay, double rate) {
  update_feedback(channel, decay, rate);
  double s = 0.0;
  for (std::size_t k = 0; k < channel.combs.size(); ++k) {
    ReverbComb& comb = channel.combs[k];
    const auto o = static_cast<double>(comb.buffer[comb.position]);
    comb.damp = 0.25 * comb.damp + 0.75 * o;
    // The old sample was read first, so the delay is exactly the buffer's length; the damped copy
    // goes round the loop while the undamped one is heard.
    comb.buffer[comb.position] = static_cast<float>(comb.damp * channel.feedback[k] + in);
    if (++comb.position == comb.buffer.size()) comb.position = 0;
    s += o;
  }
  double y = s;
  for (ReverbAllpass& allpass : channel.allpasses) {
    const auto a = static_cast<double>(allpass.buffer[allpass.position]);
    allpass.buffer[allpass.position] = static_cast<float>(0.5 * a + y);
    if (++allpass.position == allpass.buffer.size()) allpass.position = 0;
    // Needs the stage's input, so it follows the store above: an input of 1 into a silent line
    // gives -0.5 at once, 1 after one pass and 0.5 after two.
    y = a - 0.5 * y;
  }
  return y;
}

}  // namespace

ReverbChannel reverb_channel_new(double sample_rate, std::int64_t spread) {
  ReverbChannel channel;
  reverb_channel_rebuild(channel, sample_rate, spread);
  return channel;
}

void reverb_channel_rebuild(ReverbChannel& channel, double sample_rate, std::int64_t spread) {
  const double rate = sample_rate > 1.0 ? sample_rate : 1.0;
  const auto s = static_cast<double>(spread);
  // Starting from a fresh channel zeroes the positions, since one past the end of a shortened line
  // would miss the equality test that wraps it, and drops the cached feedback, which belongs to
  // the old lengths.
  ReverbChannel fresh;
  for (std::size_t k = 0; k < kCombBases.size(); ++k) {
    fresh.combs[k].buffer = std::move(channel.combs[k].buffer);
    fresh.combs[k].buffer.assign(line_length((kCombBases[k] + s) * rate / 44100.0), 0.0f);
  }
  for (std::size_t k = 0; k < kAllpassBases.size(); ++k) {
    fresh.allpasses[k].buffer = std::move(channel.allpasses[k].buffer);
    fresh.allpasses[k].buffer.assign(line_length((kAllpassBases[k] + s) * rate / 44100.0), 0.0f);
  }
  channel = std::move(fresh);
}

void reverb_channel_reset(ReverbChannel& channel) {
  ReverbChannel fresh;
  for (std::size_t k = 0; k < channel.combs.size(); ++k) {
    fresh.combs[k].buffer = std::move(channel.combs[k].buffer);
    std::fill(fresh.combs[k].buffer.begin(), fresh.combs[k].buffer.end(), 0.0f);
  }
  for (std::size_t k = 0; k < channel.allpasses.size(); ++k) {
    fresh.allpasses[k].buffer = std::move(channel.allpasses[k].buffer);
    std::fill(fresh.allpasses[k].buffer.begin(), fresh.allpasses[k].buffer.end(), 0.0f);
  }
  channel = std::move(fresh);
}

Reverb reverb_new(double sample_rate) {
  return Reverb{reverb_channel_new(sample_rate, 0),
                reverb_channel_new(sample_rate, kReverbRightSpread), sample_rate};
}

std::pair<double, double> reverb_tick(Reverb& reverb, double x, double decay) {
  const double t = decay > 0.05 ? decay : 0.05;
  // The quarter offsets the summing of four combs.
  const double in = 0.25 * x;
  const double left = channel_tick(reverb.left, in, t, reverb.sample_rate);
  const double right = channel_tick(reverb.right, in, t, reverb.sample_rate);
  return {left, right};
}

std::array<CombLine, 4> reverb_comb_bank_new(double ratio, double spread) {
  std::array<CombLine, 4> combs;
  for (std::size_t k = 0; k < combs.size(); ++k) {
    combs[k].line.samples.assign(line_length((kCombBases[k] + spread) * ratio), 0.0);
  }
  return combs;
}

std::array<DelayLine, 2> reverb_allpass_pair_new(double ratio, double spread) {
  std::array<DelayLine, 2> lines;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Halves round up here: base 441 at ratio 0.5 and spread 0 is 220.5, giving 221 samples.
    lines[k].samples.assign(line_length((kAllpassBases[k] + spread) * ratio), 0.0);
  }
  return lines;
}

}  // namespace engine
