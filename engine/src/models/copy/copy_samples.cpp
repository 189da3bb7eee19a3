/*
 * Synthesises the built-in drum sounds from sines, square waves and seeded noise, then scales them
 * to integers. A row's kind picks a recipe, which writes doubles at whatever level its formulas
 * give. The builder then divides by the peak, so the constants inside a recipe set the balance
 * between its parts and not the final loudness. The finished table is built on first request and
 * shared from then on.
 */
#include "engine/src/models/copy/copy_samples.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/dsp/model_shaping.h"

namespace engine {
namespace {

constexpr double kCopyTwoPi = 2.0 * std::numbers::pi;
// The smallest peak a sample is normalised by, so silence stays silence.
constexpr double kCopyLeastPeak = 1e-9;

enum class CopyRecipe : std::uint8_t {
  Bass = 0,
  Snare = 1,
  Hat = 2,
  OpenHat = 3,
  Clap = 4,
  Tom = 5,
  Conga = 6,
  Rim = 7,
  Cowbell = 8,
  Maracas = 9,
};

// The row's noise: a generator seeded by its root note, so that every run
// and every instance draws the same values.
class CopyNoise {
 public:
  // Different roots give different seeds, while two rows with the same root draw the same noise.
  explicit CopyNoise(std::uint8_t root) : state_((static_cast<std::uint32_t>(root) * 7919u) ^ 0x9E3779B9u) {}
  // -1 to just under 1.
  double next() {
    state_ = lcg_next(state_);
    // The top 24 bits give 0 to 2^24 - 1, which the scale brings to 0 up to just under 2 before
    // the shift down by 1.
    return static_cast<double>(state_ >> 8) * 0x1p-23 - 1.0;
  }

 private:
  std::uint32_t state_;
};

// Noise less a one-pole low-pass of itself.
class CopyHighPassNoise {
 public:
  // The smoothing share k follows from the cutoff: 6000 Hz at 40,000 frames a second gives 1 -
  // exp(-0.942), about 0.61, and 900 Hz about 0.13.
  CopyHighPassNoise(std::uint8_t root, double cutoff)
      : noise_(root), k_(1.0 - std::exp(-kCopyTwoPi * cutoff / kCopySampleRate)) {}
  double next() {
    const double x = noise_.next();
    // The low-pass takes in the new value before it is subtracted, so the very first output is x *
    // (1 - k) and not x.
    low_ = low_ * (1.0 - k_) + x * k_;
    return x - low_;
  }

 private:
  CopyNoise noise_;
  double k_;
  double low_ = 0.0;
};

double copy_decay(double s, double tau) { return std::exp(-s / tau); }

// Zero counts as positive, so the wave starts at +1 on frame 0.
double copy_square(double hz, double s) { return std::sin(kCopyTwoPi * hz * s) >= 0.0 ? 1.0 : -1.0; }

// The clap's four bursts, each 8 ms long, 10 ms apart.
double copy_clap_bursts(double s) {
  const bool on = s < 0.008 || (s >= 0.01 && s < 0.018) || (s >= 0.02 && s < 0.028) ||
                  (s >= 0.03 && s < 0.038);
  return on ? 1.0 : 0.0;
}

double copy_clap_tail(double s) { return s >= 0.03 ? 0.7 * std::exp(-(s - 0.03) / 0.07) : 0.0; }

// A sine falling from f2 to f (the toms and congas), with a noise click.
struct CopyDrumSweep {
  double pitch_tau;
  double level_tau;
  double click;
  std::size_t click_frames;
};
constexpr CopyDrumSweep kCopyTomSweep{0.02, 0.18, 0.25, 30};
constexpr CopyDrumSweep kCopyCongaSweep{0.015, 0.09, 0.3, 20};

// The phase is summed frame by frame because the frequency moves; sin(2 pi * hz * s) with a
// changing hz would bend the pitch wrongly. The sweep starts at freq2 and closes in on freq1 with
// the time constant pitch_tau.
void copy_fill_sweep(std::vector<double>& out, const CopyVoiceRow& row, const CopyDrumSweep& sweep) {
  CopyNoise noise(row.note);
  double phase = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double s = static_cast<double>(i) / kCopySampleRate;
    double v = std::sin(phase) * copy_decay(s, sweep.level_tau);
    if (i < sweep.click_frames) v += sweep.click * noise.next();
    out[i] = v;
    const double hz = row.freq1 + (row.freq2 - row.freq1) * copy_decay(s, sweep.pitch_tau);
    phase += kCopyTwoPi * hz / kCopySampleRate;
  }
}

void copy_fill_bass(std::vector<double>& out, const CopyVoiceRow& row) {
  CopyNoise noise(row.note);
  double phase = 0.0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double s = static_cast<double>(i) / kCopySampleRate;
    double v = std::sin(phase) * copy_decay(s, 0.16);
    // The click fades in a straight line over 40 frames (1 ms), its factor falling from 0.4 at
    // frame 0 to 0.01 at frame 39.
    if (i < 40) v += (1.0 - static_cast<double>(i) / 40.0) * 0.4 * noise.next();
    out[i] = v;
    // The pitch starts at 2.5 times freq1 and settles on freq1. The phase moves on after the frame
    // is written, so the sine begins at 0.
    phase += kCopyTwoPi * row.freq1 * (1.0 + 1.5 * copy_decay(s, 0.012)) / kCopySampleRate;
  }
}

// The noise recipes: high-passed noise at `cutoff` times `shape(s)`.
template <class Shape>
void copy_fill_noise(std::vector<double>& out, const CopyVoiceRow& row, double cutoff, Shape shape) {
  CopyHighPassNoise noise(row.note, cutoff);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double s = static_cast<double>(i) / kCopySampleRate;
    out[i] = noise.next() * shape(s);
  }
}

// Fills the whole of `out`, whose size sets the sound's length; the recipes work from the time in
// seconds and don't look at where the buffer ends.
void copy_fill(std::vector<double>& out, const CopyVoiceRow& row) {
  const double f = row.freq1;
  switch (static_cast<CopyRecipe>(row.kind)) {
    case CopyRecipe::Bass: copy_fill_bass(out, row); return;
    case CopyRecipe::Snare: {
      CopyHighPassNoise noise(row.note, 1500.0);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double s = static_cast<double>(i) / kCopySampleRate;
        // Two sines a factor of 1.6 apart make the body, and the noise has the longest time
        // constant, so the end of the sound is mostly noise.
        out[i] = 0.55 * std::sin(kCopyTwoPi * f * s) * copy_decay(s, 0.06) +
                 0.35 * std::sin(kCopyTwoPi * 1.6 * f * s) * copy_decay(s, 0.04) +
                 0.9 * noise.next() * copy_decay(s, 0.09);
      }
      return;
    }
    case CopyRecipe::Hat:
      copy_fill_noise(out, row, 6000.0, [](double s) { return 1.4 * copy_decay(s, 0.03); });
      return;
    case CopyRecipe::Clap:
      copy_fill_noise(out, row, 900.0,
                      [](double s) { return 1.2 * (0.9 * copy_clap_bursts(s) + copy_clap_tail(s)); });
      return;
    case CopyRecipe::Tom: copy_fill_sweep(out, row, kCopyTomSweep); return;
    case CopyRecipe::Conga: copy_fill_sweep(out, row, kCopyCongaSweep); return;
    case CopyRecipe::Rim: {
      CopyNoise noise(row.note);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double s = static_cast<double>(i) / kCopySampleRate;
        double v = 0.5 * std::sin(kCopyTwoPi * 1670.0 * s) * copy_decay(s, 0.012) +
                   0.6 * std::sin(kCopyTwoPi * f * s) * copy_decay(s, 0.02);
        // The noise lasts 80 frames (2 ms) and stops without a fade.
        if (i < 80) v += 0.5 * noise.next();
        out[i] = v;
      }
      return;
    }
    case CopyRecipe::Cowbell:
      for (std::size_t i = 0; i < out.size(); ++i) {
        const double s = static_cast<double>(i) / kCopySampleRate;
        // The envelope falls from 1 towards 0.35 and not 0, so the sound is still going when the
        // sample ends.
        out[i] = (copy_square(587.0, s) + copy_square(845.0, s)) * 0.35 * (0.65 * copy_decay(s, 0.18) + 0.35);
      }
      return;
    case CopyRecipe::Maracas:
      // The level rises in a straight line for 30 ms while the decay already runs: at 15 ms it is
      // 1.2 * 0.5 * exp(-1/6), about 0.51.
      copy_fill_noise(out, row, 4000.0,
                      [](double s) { return 1.2 * std::min(s / 0.03, 1.0) * copy_decay(s, 0.09); });
      return;
    case CopyRecipe::OpenHat:
    default:
      // Any other kind is the open hat.
      copy_fill_noise(out, row, 6000.0, [](double s) { return 1.4 * copy_decay(s, 0.18); });
      return;
  }
}

CopyBuiltinSamples copy_build_all() {
  CopyBuiltinSamples samples;
  const auto rows = copy_voice_rows();
  // Row v fills entry v, which lets a voice number index the table directly.
  for (std::size_t v = 0; v < rows.size(); ++v) samples[v] = copy_build_samples(rows[v]);
  return samples;
}

}  // namespace

CopySample copy_build_samples(const CopyVoiceRow& row) {
  // The row's length is in seconds: 0.5 would give 20,000 frames.
  std::vector<double> values(common::saturating_trunc<std::size_t>(row.length * kCopySampleRate), 0.0);
  copy_fill(values, row);
  double peak = 0.0;
  for (const double v : values) {
    if (!std::isnan(v)) peak = std::max(peak, std::abs(v));
  }
  // Without this floor an all-zero sample would divide 0 by 0.
  peak = std::max(peak, kCopyLeastPeak);
  CopySample sample(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The loudest frame lands on 2047 or -2047, and one at a quarter of the peak on 511.75, stored
    // as 512.
    sample[i] = common::saturating_nearest<std::int16_t>(values[i] / peak * kCopyFullScale);
  }
  return sample;
}

const CopyBuiltinSamples& copy_builtin_samples() {
  // A local static is initialised once even if several threads arrive together; the others wait
  // until the build is done.
  static const CopyBuiltinSamples samples = copy_build_all();
  return samples;
}

std::size_t copy_builtin_samples_bytes() {
  // The array's size covers the vectors' own records, and the loop adds their frames. Calling this
  // builds the table if nothing has yet.
  std::size_t bytes = sizeof(CopyBuiltinSamples);
  for (const CopySample& sample : copy_builtin_samples()) bytes += sample.size() * sizeof(std::int16_t);
  return bytes;
}

}  // namespace engine
