/*
 * Runs a small reverb from delay lines sized once for a rate. Each sample feeds the same input to
 * the combs, sums their delayed outputs and passes the sum through the all-passes in turn. A reset
 * clears contents but keeps lengths, so a new rate needs a new state.
 */
#include "engine/src/voices/pin.h"

#include <algorithm>
#include <cmath>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr std::array<double, 4> kPinCombLengths{1557, 1617, 1491, 1422};
constexpr std::array<double, 2> kPinAllpassLengths{225, 556};
constexpr double kPinRightSpread = 23.0;

// Multiplied by the rate before the division: a ratio taken first truncates
// one sample short at some rates where the product divides exactly.
std::size_t pin_line_length(double nominal, double spread, double rate) {
  // At 48000 the 1557 comb gets 1694 samples on the left and, with the spread, 1719 on the right.
  // The minimum of 1 matters because pin_read_out indexes a line without checking for emptiness.
  return std::max<std::uint64_t>(1, saturating_u64(std::trunc((nominal + spread) * rate / 44100.0)));
}

PinReverbChannel pin_channel_new(double rate, double spread) {
  PinReverbChannel channel;
  for (std::size_t k = 0; k < channel.combs.size(); ++k)
    channel.combs[k].line.samples.assign(pin_line_length(kPinCombLengths[k], spread, rate), 0.0);
  for (std::size_t k = 0; k < channel.allpasses.size(); ++k)
    channel.allpasses[k].samples.assign(pin_line_length(kPinAllpassLengths[k], spread, rate), 0.0);
  return channel;
}

void pin_channel_reset(PinReverbChannel& channel) {
  for (CombLine& comb : channel.combs) {
    std::ranges::fill(comb.line.samples, 0.0);
    comb.line.position = 0;
    comb.filter = 0.0;
  }
  for (DelayLine& line : channel.allpasses) {
    std::ranges::fill(line.samples, 0.0);
    line.position = 0;
  }
}

void pin_advance(DelayLine& line) {
  if (++line.position >= line.samples.size()) line.position = 0;
}

}  // namespace

PinState pin_state_new(double rate) {
  return PinState{pin_channel_new(rate, 0.0), pin_channel_new(rate, kPinRightSpread)};
}

void pin_state_reset(PinState& state) {
  pin_channel_reset(state.left);
  pin_channel_reset(state.right);
}

double pin_read_out(PinReverbChannel& channel, double input) {
  double s = 0.0;
  for (CombLine& comb : channel.combs) {
    DelayLine& line = comb.line;
    // Reading before overwriting the same slot makes the delay the full length of the line.
    const double out = line.samples[line.position];
    comb.filter = comb.filter * 0.2 + out * 0.8;
    line.samples[line.position] = comb.filter * 0.84 + input;
    pin_advance(line);
    s += out;
  }
  for (DelayLine& line : channel.allpasses) {
    const double e = line.samples[line.position];
    // The store needs the incoming s, so it must precede the update of s.
    line.samples[line.position] = e * 0.5 + s;
    s = e - s;
    pin_advance(line);
  }
  // Brings the sum of four combs back to their average.
  return s * 0.25;
}

}  // namespace engine
