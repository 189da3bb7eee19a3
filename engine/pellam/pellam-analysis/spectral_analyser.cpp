/*
 * Turns windowed stretches of audio into magnitudes and complex spectra, and supplies the helpers
 * that read peaks, phases and channels out of them. Both public frame calls wrap their sample
 * layout in a small accessor and share one template that windows, transforms and scales. The
 * window is built once, but the work arrays are overwritten by each call, so one analyser must not
 * be used from two threads at once.
 */
#include "engine/pellam/pellam-analysis/spectral_analyser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = std::numbers::pi / 2.0;
// 4/2048: a Hann-windowed sine of amplitude A centred on a bin peaks at 512A.
constexpr double kMagScale = 0.001953125;

}  // namespace

SpectralAnalyser::SpectralAnalyser()
    : fft_(*AnalysisFft::make(kAnalysisFrameLength)), re_(kAnalysisFrameLength), im_(kAnalysisFrameLength) {
  // The factor is 1/2048, and the quarter turn makes the sine a cosine: the window is 0 at i = 0,
  // 0.5 at 512 and 1 at 1024, the sample the frame is centred on.
  for (std::size_t i = 0; i < kAnalysisFrameLength; ++i) {
    window_[i] = 0.5 - 0.5 * sin_turns(static_cast<double>(i) * 0.00048828125 + 0.25);
  }
}

template <class Sample>
void SpectralAnalyser::frame(Sample sample, std::size_t length, bool stereo, std::int64_t k, SpectralFrame& out) {
  // Half a frame is taken off to centre it: frame 0 starts at -1024, and frame 4 is the first to
  // start at 0.
  const std::int64_t first = k * static_cast<std::int64_t>(kAnalysisHop) - 1024;
  const auto signal_end = static_cast<std::int64_t>(length);
  for (std::size_t i = 0; i < kAnalysisFrameLength; ++i) {
    const std::int64_t position = first + static_cast<std::int64_t>(i);
    double x = 0.0;
    double y = 0.0;
    // Tested while still signed, since a negative position would wrap to a huge index in the cast.
    if (position >= 0 && position < signal_end) {
      const auto t = static_cast<std::size_t>(position);
      x = sample_or_zero(sample(t, 0));
      if (stereo) y = sample_or_zero(sample(t, 1));
    }
    re_[i] = window_[i] * x;
    // Mono must clear this array each time, as the transform left its previous output there.
    im_[i] = stereo ? window_[i] * y : 0.0;
  }
  (void)fft_.forward(re_, im_);  // the work arrays always match the plan
  if (!stereo) {
    for (std::size_t bin = 0; bin < kSpectrumBins; ++bin) {
      out.mag[bin] = std::sqrt(re_[bin] * re_[bin] + im_[bin] * im_[bin]) * kMagScale;
      out.re[bin] = re_[bin];
      out.im[bin] = im_[bin];
    }
    return;
  }
  // Real signals have conjugate-symmetric spectra, so half the sum of a bin and its conjugated
  // mirror is the left channel, and half the difference, divided by i, is the right.
  for (std::size_t bin = 0; bin < kSpectrumBins; ++bin) {
    // The remainder maps bin 0 to itself instead of to 2048; bin 3 pairs with 2045, and bin 1024
    // is its own mirror.
    const std::size_t mirror = (kAnalysisFrameLength - bin) % kAnalysisFrameLength;
    const double left_re = (re_[bin] + re_[mirror]) / 2.0;
    const double left_im = (im_[bin] - im_[mirror]) / 2.0;
    const double right_re = (im_[bin] + im_[mirror]) / 2.0;
    const double right_im = -(re_[bin] - re_[mirror]) / 2.0;
    const double power = left_re * left_re + left_im * left_im + (right_re * right_re + right_im * right_im);
    // Power is averaged, not the signal: opposite channels keep their full magnitude here while re
    // and im below cancel to 0.
    out.mag[bin] = std::sqrt(power * 0.5) * kMagScale;
    out.re[bin] = (left_re + right_re) * 0.5;
    out.im[bin] = (left_im + right_im) * 0.5;
  }
}

void SpectralAnalyser::frame_interleaved(InterleavedAudio audio, std::int64_t k, SpectralFrame& out) {
  const std::size_t channels = audio.channels == 0 ? 1 : audio.channels;
  const auto samples = audio.samples;
  frame([samples, channels](std::size_t t, std::size_t h) { return samples[t * channels + h]; },
        samples.size() / channels, channels >= 2, k, out);
}

void SpectralAnalyser::frame_planar(std::span<const float> left, std::span<const float> right, std::int64_t k,
                                    SpectralFrame& out) {
  // Only the left length bounds the index, so a right array that is not empty must be at least as
  // long.
  frame([left, right](std::size_t t, std::size_t h) { return h == 0 ? left[t] : right[t]; }, left.size(),
        !right.empty(), k, out);
}

// The centre must be positive, as it alone has no floor. Magnitudes 1, e, e have logarithms 0, 1,
// 1 and a curve of -1, giving 0.5: halfway to the upper neighbour.
double log_peak_offset(double below, double centre, double above) {
  const double lm = log2_series(std::max(below, 1e-12)) * kLn2;
  const double l0 = log2_series(centre) * kLn2;
  const double lp = log2_series(std::max(above, 1e-12)) * kLn2;
  const double curve = lm - 2.0 * l0 + lp;
  return curve < 0.0 ? 0.5 * (lm - lp) / curve : 0.0;
}

double phase_angle(double y, double x) {
  if (x == 0.0) {
    if (y > 0.0) return kHalfPi;
    if (y < 0.0) return -kHalfPi;
    return 0.0;
  }
  // A NaN quotient leaves r at 0, so the answer then rests on the sign tests at the end alone.
  const double c = y / x;
  double r = 0.0;
  if (!std::isnan(c)) {
    const double a = std::fabs(c);
    // Ratios above 1 are inverted and later taken from pi/2, which keeps the series argument
    // small.
    double t = a > 1.0 ? 1.0 / a : a;
    // Two half-angle steps bring t below tan(pi/16), where 13 odd terms of
    // the arctangent series reach the last bit.
    t = t / (std::sqrt(t * t + 1.0) + 1.0);
    t = t / (std::sqrt(t * t + 1.0) + 1.0);
    const double t2 = t * t;
    double power = t;
    double s = t;
    for (int k = 3; k <= 25; k += 2) {
      power = power * t2;
      s = (k % 4 == 3) ? s - power / static_cast<double>(k) : s + power / static_cast<double>(k);
    }
    // Undoes the two halvings. For y = x = 1, t goes from 1 to 0.4142 to 0.1989, whose arctangent
    // pi/16 becomes pi/4.
    const double m = 4.0 * s;
    r = a > 1.0 ? kHalfPi - m : m;
    if (c < 0.0) r = -r;
  }
  // Opposite points share a quotient, so the left half-plane is shifted by pi: (-1, -1) goes from
  // pi/4 to -3pi/4. A y of -0.0 counts as non-negative and yields +pi.
  if (!(x > 0.0)) r = y >= 0.0 ? r + kPi : r - kPi;
  return r;
}

std::vector<double> mid_signal(InterleavedAudio audio, std::size_t a, std::size_t b) {
  b = std::min(b, audio.frames());
  if (b <= a) return {};
  const std::size_t channels = audio.channels == 0 ? 1 : audio.channels;
  std::vector<double> mid(b - a);
  for (std::size_t t = a; t < b; ++t) {
    const double x = sample_or_zero(audio.samples[t * channels]);
    const double y = channels >= 2 ? sample_or_zero(audio.samples[t * channels + 1]) : x;
    mid[t - a] = (x + y) * 0.5;
  }
  return mid;
}

// The channel must exist: on a mono clip, channel 1 would read the following frame.
std::vector<float> channel_samples(InterleavedAudio audio, std::size_t channel, std::size_t a, std::size_t b) {
  b = std::min(b, audio.frames());
  if (b <= a) return {};
  const std::size_t channels = audio.channels == 0 ? 1 : audio.channels;
  std::vector<float> out(b - a);
  for (std::size_t t = a; t < b; ++t) out[t - a] = audio.samples[t * channels + channel];
  return out;
}

// The upper bound is not clamped and must not exceed kSpectrumBins.
std::vector<double> frame_phases(const SpectralFrame& frame, std::size_t a, std::size_t b) {
  if (b <= a) return {};
  std::vector<double> phases(b - a);
  for (std::size_t k = a; k < b; ++k) phases[k - a] = phase_angle(frame.im[k], frame.re[k]);
  return phases;
}

}  // namespace pellam
