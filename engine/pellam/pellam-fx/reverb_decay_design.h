#pragma once
// Per-band decay times for the reverb's feedback lines. The user gives six
// bands, each ringing longer or shorter than the base decay, and a damping
// of the highs; the design fits the gains of a fixed cascade (a low shelf,
// four peaks and a high shelf at the band frequencies, Q 0.7) by weighted
// least squares to the loss each frequency needs, and hands every line its
// six filters and a broadband gain. Everything is fixed-size, so a fit may
// run on the audio thread when a band row moves.

#include <array>
#include <cstddef>
#include <span>

#include "engine/pellam/pellam-dsp/biquad_coeffs.h"

namespace pellam {

class DecayBandDesign {
 public:
  static constexpr std::size_t kBands = 6;
  // Evenly spaced on a log scale from 30 Hz, then one point per band.
  static constexpr std::size_t kAnalysisPoints = 32;
  static constexpr std::size_t kGridPoints = kAnalysisPoints + kBands;

  using Bands = std::array<float, kBands>;

  struct Fit {
    float stretch = 1.0f;  // the longest band decay over the base decay
    double lift = 0.0;     // added to every point's loss so none falls below 2 %
  };

  // Starts with the bands at 100, 250, 630, 1600, 4000 and 10000 Hz.
  explicit DecayBandDesign(float sample_rate);

  // Rebuilds the band grid points and every response the fit reads.
  void refresh_basis(const Bands& frequencies);
  // Frequencies in Hz, gains in dB of decay time, damping 0..1 (clamped
  // again here). The basis is rebuilt only when the frequencies moved.
  Fit fit(const Bands& frequencies, const Bands& gains, float damping);
  // The six sections and the gain of a line losing `loss_db` per pass at
  // 1 kHz, shaped by the last fit.
  float line_filters(double loss_db, std::span<BiquadCoeffs, kBands> out) const;
  // The stretch fit would report for these gains under the present basis;
  // changes nothing.
  float stretch(const Bands& gains, float damping) const;

  const std::array<float, kGridPoints>& grid() const { return grid_; }
  const std::array<double, kBands>& fitted_gains() const { return fitted_; }
  double lift() const { return lift_; }

 private:
  // Loss at each grid point relative to 1 kHz for the gains and damping.
  std::array<double, kGridPoints> relative_loss(const Bands& gains, float damping) const;

  std::array<float, kGridPoints> grid_{};
  std::array<std::array<double, kBands>, kGridPoints> basis_{};
  std::array<double, kBands> basis_1k_{};
  std::array<double, kGridPoints> damping_basis_{};
  double damping_basis_1k_ = 0.0;
  Bands band_frequencies_{-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
  double cos_w_ = 1.0;
  double sin_w_ = 0.0;
  double cos_2w_ = 1.0;
  double sin_2w_ = 0.0;
  std::array<double, kBands> fitted_{};
  double lift_ = 0.0;
  float sample_rate_;
  float stretch_ = 1.0f;
  bool designed_ = false;
};

}  // namespace pellam
