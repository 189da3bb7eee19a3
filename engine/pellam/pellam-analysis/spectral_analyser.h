#pragma once
// Short-time spectra of material audio: Hann-windowed 2048-sample frames
// every 256 samples, frame k centred on sample 256k, samples outside the
// signal and non-finite samples read as 0. Stereo input costs one complex
// transform per frame (the two real channels ride in its real and imaginary
// parts).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/pellam/pellam-analysis/analysis_fft.h"
#include "engine/pellam/pellam-analysis/sound_analysis.h"

namespace pellam {

inline constexpr std::size_t kAnalysisFrameLength = 2048;
inline constexpr std::size_t kAnalysisHop = 256;

// Interleaved audio: frame t of channel h is samples[t × channels + h]; a
// partial last frame is ignored. Only channels 0 and 1 are read.
struct InterleavedAudio {
  std::span<const float> samples;
  std::size_t channels = 1;  // 0 reads as 1

  std::size_t frames() const noexcept { return samples.size() / (channels == 0 ? 1 : channels); }
};

// One analysed frame, bins 0 to 1024. `mag` reads A for a steady sine of
// amplitude A centred on a bin (the power mean of both channels for
// stereo); `re` and `im` are the unscaled spectrum (of the mid signal for
// stereo).
struct SpectralFrame {
  std::array<double, kSpectrumBins> mag{};
  std::array<double, kSpectrumBins> re{};
  std::array<double, kSpectrumBins> im{};
};

class SpectralAnalyser {
 public:
  SpectralAnalyser();

  // Frame k of interleaved audio into `out`; allocates nothing.
  void frame_interleaved(InterleavedAudio audio, std::int64_t k, SpectralFrame& out);
  // The same over planar audio: the left array's length is the signal's;
  // an empty right array means mono.
  void frame_planar(std::span<const float> left, std::span<const float> right, std::int64_t k,
                    SpectralFrame& out);

 private:
  template <class Sample>
  void frame(Sample sample, std::size_t length, bool stereo, std::int64_t k, SpectralFrame& out);

  std::array<double, kAnalysisFrameLength> window_{};
  AnalysisFft fft_;
  std::vector<double> re_;
  std::vector<double> im_;
};

// An input sample as the analysis reads it: f64, non-finite as 0.
inline double sample_or_zero(float sample) { return std::isfinite(sample) ? static_cast<double>(sample) : 0.0; }

// Where a spectral peak at a bin really lies, in bins from it: the vertex of
// the parabola through the natural logarithms of the three magnitudes (the
// neighbours floored at 1e-12); 0 when they do not curve downwards.
double log_peak_offset(double below, double centre, double above);

// The angle of the point (x, y) in radians, in [-pi, pi], from a fixed
// series (no platform arctangent).
double phase_angle(double y, double x);

// (left + right) / 2 of frames [a, b) in f64, non-finite samples as 0; a
// mono signal is its own mid. Empty when b <= a.
std::vector<double> mid_signal(InterleavedAudio audio, std::size_t a, std::size_t b);

// Channel 0 or 1 of frames [a, b), unchanged.
std::vector<float> channel_samples(InterleavedAudio audio, std::size_t channel, std::size_t a, std::size_t b);

// phase_angle(im[k], re[k]) for bins [a, b).
std::vector<double> frame_phases(const SpectralFrame& frame, std::size_t a, std::size_t b);

}  // namespace pellam
