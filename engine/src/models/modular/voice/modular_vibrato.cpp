/*
 * Gives the pitch ratio of a detune plus a sine vibrato at sample n. modular_vibrato works out the
 * constants once; modular_vibrato_next then turns a stored sine and cosine by one sample's angle,
 * while modular_vibrato_exact asks the library for each sample and keeps no state.
 */
#include "engine/src/models/modular/voice/modular_vibrato.h"

#include <cmath>
#include <numbers>

namespace engine {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kLn2 = std::numbers::ln2;
// Past this many octaves (120 cents) the series would need more terms:
// the library's power of two takes over.
constexpr double kSeriesOctaves = 0.1;

// 2^x for |x| <= kSeriesOctaves: the exponential's series to the eighth
// power, whose remainder there is below 1e-16 of the ratio.
double exp2_small(double x) {
  constexpr double kInverseFactorials[] = {1.0,        1.0,         1.0 / 2.0,    1.0 / 6.0,    1.0 / 24.0,
                                           1.0 / 120.0, 1.0 / 720.0, 1.0 / 5040.0, 1.0 / 40320.0};
  const double y = x * kLn2;
  double sum = kInverseFactorials[8];
  // Horner's scheme from the highest term down; x = 0 leaves just the last term, 1.
  for (int k = 7; k >= 0; --k) sum = sum * y + kInverseFactorials[k];
  return sum;
}

}  // namespace

ModularVibrato modular_vibrato(double rate, double vibrato_rate, double depth_cents, double detune_cents) {
  ModularVibrato v;
  v.rate = rate;
  v.vibrato_rate = vibrato_rate;
  v.detune_cents = detune_cents;
  v.depth_cents = depth_cents;
  v.turn = kTwoPi * vibrato_rate / rate;
  v.fixed_ratio = detune_cents == 0.0 ? 1.0 : std::exp2(detune_cents / 1200.0);
  v.sin_turn = std::sin(v.turn);
  v.cos_turn = std::cos(v.turn);
  return v;
}

double modular_vibrato_exact(const ModularVibrato& vibrato, std::uint64_t n) {
  const double c = vibrato.detune_cents +
                   vibrato.depth_cents * std::sin(static_cast<double>(n) * kTwoPi * vibrato.vibrato_rate / vibrato.rate);
  return c == 0.0 ? 1.0 : std::exp2(c / 1200.0);
}

double modular_vibrato_next(ModularVibrato& vibrato, std::uint64_t n) {
  if (n != vibrato.at) {
    // The highest count plus one wraps to 0, so without the first test sample 0 could pass for its
    // successor and turn a stale sine.
    if (vibrato.at != std::numeric_limits<std::uint64_t>::max() && n == vibrato.at + 1) {
      // The old sine is still needed for the cosine, hence the temporary.
      const double s = vibrato.sine * vibrato.cos_turn + vibrato.cosine * vibrato.sin_turn;
      vibrato.cosine = vibrato.cosine * vibrato.cos_turn - vibrato.sine * vibrato.sin_turn;
      vibrato.sine = s;
    } else {
      const double phase = static_cast<double>(n) * kTwoPi * vibrato.vibrato_rate / vibrato.rate;
      vibrato.sine = std::sin(phase);
      vibrato.cosine = std::cos(phase);
    }
    vibrato.at = n;
  }
  const double octaves = vibrato.depth_cents * vibrato.sine * (1.0 / 1200.0);
  // Written as a negation so that NaN also takes the exact path.
  if (!(std::fabs(octaves) <= kSeriesOctaves)) return modular_vibrato_exact(vibrato, n);
  return vibrato.fixed_ratio * exp2_small(octaves);
}

}  // namespace engine
