#pragma once
// Sinusoidal partials of a sound: a phase-vocoder peak picker over the
// analysis frames, peaks joined frame to frame into tracks, the strongest
// tracks kept, and a last re-measure with a longer transform at the
// loudest moment.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/pellam/pellam-analysis/analysis_fft.h"
#include "engine/pellam/pellam-analysis/sound_analysis.h"
#include "engine/pellam/pellam-analysis/spectral_analyser.h"

namespace pellam {

// Frequencies in bins of the 2048-point frame; phase in (-pi, pi] at
// sample 0.
struct SpectralPeak {
  double freq = 0.0;
  double amp = 0.0;
  double phase = 0.0;
};

struct PartialTrack {
  double freq = 0.0;  // bins, the last matched peak
  double amp_sum = 0.0;
  double hz_amp_sum = 0.0;
  double amp2_sum = 0.0;
  double max_amp = 0.0;
  double phase = 0.0;  // of the peak with the largest amplitude
  std::uint32_t frame_count = 0;
  std::uint8_t misses = 0;
};

class PartialTracker {
 public:
  PartialTracker(double sample_rate, std::size_t frame_count);

  // Frames come in order 0, 1, 2, ..., each exactly once.
  void step(std::size_t a, const SpectralFrame& frame);
  // Ascending by frequency, at most max_count.
  std::vector<Partial> finish(std::size_t max_count = kMaxPartials);

  // Tracks alive after the last step, ascending by frequency.
  const std::vector<PartialTrack>& active() const noexcept { return active_; }
  std::size_t frames_seen() const noexcept { return frames_seen_; }
  std::size_t frames_analysed() const noexcept { return frames_analysed_; }
  std::size_t loudest_frame() const noexcept { return loudest_frame_; }
  // -1 until a frame is analysed.
  double loudest_energy() const noexcept { return loudest_energy_; }
  // Ended tracks that were matched in more than one frame.
  const std::vector<PartialTrack>& finished() const noexcept { return finished_; }

 private:
  void analyse(std::size_t a, const SpectralFrame& frame);
  void match(const SpectralPeak& peak);
  void end_unmatched_tracks();
  std::vector<Partial> finish_single_frame(std::size_t max_count) const;

  double sample_rate_ = 0.0;
  std::size_t first_analysed_ = 1;
  std::size_t last_analysed_ = 0;  // inclusive
  std::vector<double> prev_re_;
  std::vector<double> prev_im_;
  std::vector<double> first_mag_;
  std::vector<double> first_phase_;
  std::vector<PartialTrack> active_;
  // The active frequencies as they stood before the frame being matched:
  // tracks taken earlier in that frame keep their old place in the search.
  std::vector<double> keys_;
  std::vector<std::uint8_t> claimed_;
  std::vector<SpectralPeak> peaks_;
  std::vector<PartialTrack> born_;
  std::vector<PartialTrack> finished_;
  std::size_t frames_seen_ = 0;
  std::size_t frames_analysed_ = 0;
  std::size_t loudest_frame_ = 0;
  double loudest_energy_ = -1.0;
};

// Re-measures each partial with a longer transform centred near `centre`
// (256 × the loudest frame's index); partials it cannot confirm stay as
// tracked. The order is kept.
void refine_partials(std::vector<Partial>& partials, std::span<const double> mid, double sample_rate,
                     std::int64_t centre);

struct LongFrame {
  std::vector<double> re;
  std::vector<double> im;
};

// The Hann-windowed segment signal[offset .. offset + N), N the plan's size,
// transformed.
LongFrame long_frame(std::span<const double> signal, std::size_t offset, std::span<const double> window,
                     const AnalysisFft& plan);

}  // namespace pellam
