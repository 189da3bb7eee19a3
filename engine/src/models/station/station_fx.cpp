/*
 * Turns the four Station buses into the output pair. station_fx_rebuild sets up whatever depends
 * on the sample rate or the bit depth; station_fx_process then takes each sample through the
 * reverb and both choruses, adds them to the dry pair, rounds to the converter's levels, filters,
 * applies the volume and clips. Delay lines and filter memories live in StationFx and run on from
 * block to block, so a rebuild has to come before the first block and after a change of rate.
 */
#include "engine/src/models/station/station_fx.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/dsp/model_shaping.h"

namespace engine {
namespace {

constexpr double kStationFxRoot2 = 0.7071067811865476;
// Q 0.5411961 and 1.306563: the two sections of a fourth-order Butterworth.
constexpr std::array<double, 2> kStationSectionQ2{1.0823922, 2.613126};
// The right reverb channel is built with this offset and the left with 0, so the two do not sound
// alike.
constexpr std::int64_t kStationRightSpread = 23;

// Makes one low-pass section; q2 is twice its Q, so s / q2 is the usual sin(w0) / (2Q). The cutoff
// is 18 kHz until 0.45 of the rate is lower: at 30 kHz it is 13.5 kHz.
VoiceBiquad station_output_section(double sample_rate, double q2) {
  const double f = std::max(std::min(18000.0, 0.45 * sample_rate), 1.0);
  const double w0 = 2.0 * std::numbers::pi * f / sample_rate;
  const double c = std::cos(w0);
  const double s = std::sin(w0);
  const double alpha = s / q2;
  const double a0 = 1.0 + alpha;
  const double a1 = -2.0 * c;
  const double a2 = 1.0 - alpha;
  const double b0 = (1.0 - c) / 2.0;
  const double b1 = 1.0 - c;
  const double b2 = b0;
  // The gain at zero frequency. By the formulas both sums are 2 - 2c, so g only takes out rounding
  // error; the test guards the division when the response is close to zero.
  const double response = (b0 + b1 + b2) / (a0 + a1 + a2);
  const double g = std::fabs(response) > 1e-12 ? 1.0 / response : 1.0;
  VoiceBiquad section;
  section.b0 = b0 * g / a0;
  section.b1 = b1 * g / a0;
  section.b2 = b2 * g / a0;
  section.a1 = a1 / a0;
  section.a2 = a2 / a0;
  return section;
}

}  // namespace

void station_fx_rebuild(StationFx& fx, double sample_rate, double bits) {
  reverb_channel_rebuild(fx.reverb.left, sample_rate, 0);
  reverb_channel_rebuild(fx.reverb.right, sample_rate, kStationRightSpread);
  fx.reverb.sample_rate = sample_rate;
  chorus_line_reset(fx.chorus_a, sample_rate);
  chorus_line_reset(fx.chorus_b, sample_rate);
  fx.sample_rate = sample_rate;
  // std::clamp would let a NaN through, so it is caught first and read as 16 bits.
  const double held_bits = std::isnan(bits) ? 16.0 : std::clamp(bits, 1.0, 32.0);
  // 16 bits give 2^15 = 32,768 levels on each side of zero; 1 bit gives 1, so the divisor in
  // station_quantise is never zero.
  fx.levels = std::exp2(held_bits - 1.0);
  for (auto& channel : fx.output_filter) {
    // Each section is replaced whole, its memory included, so the filter starts afresh.
    for (std::size_t k = 0; k < channel.size(); ++k) channel[k] = station_output_section(sample_rate, kStationSectionQ2[k]);
  }
}

StationFx station_fx_new(double sample_rate, double bits) {
  StationFx fx;
  station_fx_rebuild(fx, sample_rate, bits);
  return fx;
}

double station_output_gain(double volume_db) {
  // The bottom of the range is true silence and not a gain of 0.001, with a small margin for a
  // value just above -60. Higher up, -20 dB gives 0.1.
  return volume_db <= -59.999 ? 0.0 : std::pow(10.0, volume_db / 20.0);
}

// With 4 levels, 0.3 becomes 1.2, rounds to 1 and returns as 0.25.
double station_quantise(double x, double levels) { return common::round_half_away(x * levels) / levels; }

double station_clip(double x) { return soft_clip(x); }

void station_fx_process(StationFx& fx, const StationSettings& settings, const StationBuses& buses,
                        std::span<float> left, std::span<float> right, std::size_t frames) {
  const double gain = station_output_gain(settings.volume);
  const double rate = fx.sample_rate;
  // The second chorus sweeps 1.19 times as fast, so the two sides do not move together.
  const double chorus_rate_b = 1.19 * settings.chorus_rate;
  const double reverb_share = 1.6 * settings.reverb_send;
  const double chorus_share = 0.9 * 0.7 * settings.chorus_send;
  const bool fx_on = settings.fx_on;
  for (std::size_t j = 0; j < frames; ++j) {
    const double dl = buses.left[j];
    const double dr = buses.right[j];
    const double rv = fx_on ? static_cast<double>(buses.reverb[j]) : 0.0;
    const double ch = fx_on ? static_cast<double>(buses.chorus[j]) : 0.0;
    // The lines run on silence while the effects are off, so their tails
    // die away unheard.
    const auto [rl, rr] = reverb_tick(fx.reverb, rv, settings.reverb_time);
    const auto [a1, a2] = chorus_tick(fx.chorus_a, ch, settings.chorus_rate, settings.chorus_depth, rate);
    const auto [b1, b2] = chorus_tick(fx.chorus_b, ch, chorus_rate_b, settings.chorus_depth, rate);
    double l = dl;
    double r = dr;
    if (fx_on) {
      // Each chorus gives the difference of its two taps, so whatever they have in common cancels.
      // Chorus a goes to the left and b to the right.
      const double wa = (a1 - a2) * kStationFxRoot2;
      const double wb = (b1 - b2) * kStationFxRoot2;
      l = dl + reverb_share * rl + chorus_share * wa;
      r = dr + chorus_share * wb + reverb_share * rr;
    }
    // Rounded before filter and volume, so the filter smooths the steps and the volume does not
    // change how coarse they are.
    l = station_quantise(l, fx.levels);
    r = station_quantise(r, fx.levels);
    auto& fl = fx.output_filter[0];
    auto& fr = fx.output_filter[1];
    // The inner call runs first: section 0, then section 1. Each tick moves a section's memory, so
    // each must run once per sample.
    l = biquad_section_tick(fl[1], biquad_section_tick(fl[0], l));
    r = biquad_section_tick(fr[1], biquad_section_tick(fr[0], r));
    // The volume comes before the clip, so a louder setting drives the signal further into it.
    left[j] = static_cast<float>(station_clip(l * gain));
    right[j] = static_cast<float>(station_clip(r * gain));
  }
}

}  // namespace engine
