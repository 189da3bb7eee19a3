#include "engine/pellam/pellam-fx/reverb_decay_design.h"

#include <algorithm>
#include <cmath>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {

namespace {

constexpr float kDecayBandQ = 0.7f;
// Each basis function is a filter's response at +3 dB divided by 3: its
// shape per dB of gain, near enough linear at the small gains fitted.
constexpr float kDecayProbeDb = 3.0f;
constexpr float kDecayDampingHz = 4000.0f;
constexpr std::array<float, DecayBandDesign::kBands> kDecayDefaultBands = {100.0f,  250.0f,  630.0f,
                                                                          1600.0f, 4000.0f, 10000.0f};
// 1/20 of log2 10: 10^(dB/20) through exp2_series.
constexpr double kDecayDbToLog2 = 0.1660964047443681;
// No point may lose less than this share of the broadband loss, or that
// frequency would ring for ever.
constexpr double kDecayLeastLoss = 0.02;

BiquadCoeffs decay_band_filter(std::size_t band, float frequency, float gain_db, float sample_rate) {
  if (band == 0) return BiquadCoeffs::low_shelf(frequency, kDecayBandQ, gain_db, sample_rate);
  if (band == DecayBandDesign::kBands - 1) return BiquadCoeffs::high_shelf(frequency, kDecayBandQ, gain_db, sample_rate);
  return BiquadCoeffs::peak(frequency, kDecayBandQ, gain_db, sample_rate);
}

float decay_top_frequency(float sample_rate) { return std::min(0.45f * sample_rate, 18000.0f); }

// The gain-of-decay of the highs that damping 0..1 asks for, in dB.
double decay_damping_db(float damping) {
  const float d = std::min(std::max(damping, 0.0f), 1.0f);
  return gain_to_db(std::max(1.0f - 0.6f * d, 0.05f));
}

}  // namespace

DecayBandDesign::DecayBandDesign(float sample_rate) : sample_rate_(sample_rate) {
  const float top = decay_top_frequency(sample_rate);
  const double octaves = log2_series(static_cast<double>(top) / 30.0);
  for (std::size_t i = 0; i < kAnalysisPoints; ++i) {
    grid_[i] = static_cast<float>(30.0 * exp2_series(static_cast<double>(i) / 31.0 * octaves));
  }
  const BiquadCoeffs damping =
      BiquadCoeffs::high_shelf(kDecayDampingHz, kDecayBandQ, kDecayProbeDb, sample_rate);
  damping_basis_1k_ = static_cast<double>(damping.response_db(1000.0f, sample_rate)) / kDecayProbeDb;
  const SinCos w = sincos_turns(1000.0 / static_cast<double>(sample_rate));
  const SinCos w2 = sincos_turns(2000.0 / static_cast<double>(sample_rate));
  cos_w_ = w.cos;
  sin_w_ = w.sin;
  cos_2w_ = w2.cos;
  sin_2w_ = w2.sin;
  refresh_basis(kDecayDefaultBands);
}

void DecayBandDesign::refresh_basis(const Bands& frequencies) {
  const float top = decay_top_frequency(sample_rate_);
  for (std::size_t j = 0; j < kBands; ++j) {
    grid_[kAnalysisPoints + j] = std::min(std::max(frequencies[j], 30.0f), top);
  }
  const BiquadCoeffs damping =
      BiquadCoeffs::high_shelf(kDecayDampingHz, kDecayBandQ, kDecayProbeDb, sample_rate_);
  for (std::size_t i = 0; i < kGridPoints; ++i) {
    damping_basis_[i] = static_cast<double>(damping.response_db(grid_[i], sample_rate_)) / kDecayProbeDb;
  }
  // The filter stands at the band's own frequency even where its grid point
  // had to be pulled below the top.
  for (std::size_t j = 0; j < kBands; ++j) {
    const BiquadCoeffs band = decay_band_filter(j, frequencies[j], kDecayProbeDb, sample_rate_);
    for (std::size_t i = 0; i < kGridPoints; ++i) {
      basis_[i][j] = static_cast<double>(band.response_db(grid_[i], sample_rate_)) / kDecayProbeDb;
    }
    basis_1k_[j] = static_cast<double>(band.response_db(1000.0f, sample_rate_)) / kDecayProbeDb;
  }
  band_frequencies_ = frequencies;
}

std::array<double, DecayBandDesign::kGridPoints> DecayBandDesign::relative_loss(const Bands& gains,
                                                                                  float damping) const {
  const double z = decay_damping_db(damping);
  double model_1k = z * damping_basis_1k_;
  for (std::size_t j = 0; j < kBands; ++j) model_1k += static_cast<double>(gains[j]) * basis_1k_[j];
  std::array<double, kGridPoints> h{};
  for (std::size_t i = 0; i < kGridPoints; ++i) {
    double model = z * damping_basis_[i];
    for (std::size_t j = 0; j < kBands; ++j) model += static_cast<double>(gains[j]) * basis_[i][j];
    h[i] = exp2_series(-(model - model_1k) * kDecayDbToLog2);
  }
  return h;
}

namespace {

float decay_longest_ratio(const std::array<double, DecayBandDesign::kGridPoints>& h) {
  double longest = 1.0;
  for (double v : h) {
    if (v > 0.0) longest = std::max(longest, 1.0 / v);
  }
  return static_cast<float>(longest);
}

}  // namespace

DecayBandDesign::Fit DecayBandDesign::fit(const Bands& frequencies, const Bands& gains, float damping) {
  bool moved = !designed_;
  for (std::size_t j = 0; j < kBands; ++j) {
    // Written so that NaN counts as moved.
    if (!(frequencies[j] == band_frequencies_[j])) moved = true;
  }
  if (moved) refresh_basis(frequencies);

  const std::array<double, kGridPoints> h = relative_loss(gains, damping);
  std::array<std::array<double, kBands>, kBands> a{};
  std::array<double, kBands> r{};
  for (std::size_t i = 0; i < kGridPoints; ++i) {
    // Points that must barely lose are the ones a small error ruins; the
    // cap keeps a near-lossless point from swamping the rest, and the band
    // points count extra so every band lands where the user put it.
    double w = h[i] > 0.05 ? 1.0 / (h[i] * h[i]) : 400.0;
    if (i >= kAnalysisPoints) w *= 6.0;
    const std::array<double, kBands>& b = basis_[i];
    for (std::size_t p = 0; p < kBands; ++p) {
      for (std::size_t q = 0; q < kBands; ++q) a[p][q] += w * b[p] * b[q];
      r[p] += w * (1.0 - h[i]) * b[p];
    }
  }
  for (std::size_t p = 0; p < kBands; ++p) a[p][p] += 1e-6;

  std::array<std::array<double, kBands>, kBands> l{};
  for (std::size_t p = 0; p < kBands; ++p) {
    for (std::size_t q = 0; q <= p; ++q) {
      double v = a[p][q];
      for (std::size_t k = 0; k < q; ++k) v -= l[p][k] * l[q][k];
      if (p == q) {
        l[p][p] = v > 1e-12 ? std::sqrt(v) : 1e-6;
      } else {
        l[p][q] = v / l[q][q];
      }
    }
  }
  std::array<double, kBands> y{};
  for (std::size_t p = 0; p < kBands; ++p) {
    double v = r[p];
    for (std::size_t k = 0; k < p; ++k) v -= l[p][k] * y[k];
    y[p] = v / l[p][p];
  }
  for (std::size_t p = kBands; p-- > 0;) {
    double v = y[p];
    for (std::size_t k = p + 1; k < kBands; ++k) v -= l[k][p] * fitted_[k];
    fitted_[p] = v / l[p][p];
  }

  double least = 0.0;
  for (std::size_t i = 0; i < kGridPoints; ++i) {
    double q = 1.0;
    for (std::size_t j = 0; j < kBands; ++j) q += fitted_[j] * (basis_1k_[j] - basis_[i][j]);
    least = i == 0 ? q : std::min(least, q);
  }
  lift_ = least < kDecayLeastLoss ? kDecayLeastLoss - least : 0.0;
  stretch_ = decay_longest_ratio(h);
  designed_ = true;
  return Fit{stretch_, lift_};
}

float DecayBandDesign::line_filters(double loss_db, std::span<BiquadCoeffs, kBands> out) const {
  double power = 1.0;
  for (std::size_t j = 0; j < kBands; ++j) {
    const BiquadCoeffs c =
        decay_band_filter(j, band_frequencies_[j], static_cast<float>(fitted_[j] * loss_db), sample_rate_);
    out[j] = c;
    const double num_re = c.b0 + c.b1 * cos_w_ + c.b2 * cos_2w_;
    const double num_im = c.b1 * sin_w_ + c.b2 * sin_2w_;
    const double den_re = 1.0 + c.a1 * cos_w_ + c.a2 * cos_2w_;
    const double den_im = c.a1 * sin_w_ + c.a2 * sin_2w_;
    const double den = den_re * den_re + den_im * den_im;
    if (den > 0.0) power *= (num_re * num_re + num_im * num_im) / den;
  }
  // The cascade's own gain at 1 kHz is taken out, so the line loses exactly
  // the asked loss there and the fitted shape around it.
  double gain = db_to_gain(static_cast<float>(-(1.0 + lift_) * loss_db));
  const double magnitude = std::sqrt(power);
  if (magnitude > 1e-12) gain /= magnitude;
  return static_cast<float>(gain);
}

float DecayBandDesign::stretch(const Bands& gains, float damping) const {
  return decay_longest_ratio(relative_loss(gains, damping));
}

}  // namespace pellam
