/*
 * Computes a band-limited unit step and its running integral, then cuts both into rows by
 * sub-sample phase. A windowed sinc is turned into its minimum-phase counterpart, scaled to unit
 * sum, summed into the step and integrated into the ramp. The arithmetic runs in double and
 * narrows to float only when the table is filled. The shared table is built on the first request.
 */
#include "engine/pellam/pellam-engines/blep_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-dsp/fft.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {
namespace {

constexpr std::size_t kKernelPoints = 1025;  // 32 samples oversampled 32 times, plus one
constexpr std::size_t kCepstrumSize = 16384;
constexpr double kKaiserBeta = 6.0;
// Cutoff as a fraction of the Nyquist frequency: the transition band stays
// below it rather than folding back.
constexpr double kCutoff = 0.88;
constexpr double kLn2Exact = 0.6931471805599453;
constexpr double kTwoPi = 6.283185307179586;

TableBuildCount g_builds;

// Sums the power series, each term got from the last by the factor (z * z / 4) / (k * k), until a
// term no longer matters to the sum or k reaches 200.
double bessel_i0(double z) {
  const double quarter_z2 = z * z / 4.0;
  double sum = 1.0;
  double term = 1.0;
  double k = 1.0;
  while (true) {
    term = term * quarter_z2 / (k * k);
    sum = sum + term;
    k = k + 1.0;
    if (k >= 200.0 || term < sum * 1e-18) break;
  }
  return sum;
}

std::vector<double> windowed_sinc() {
  std::vector<double> h(kKernelPoints);
  const double norm = bessel_i0(kKaiserBeta);
  double sum = 0.0;
  for (std::size_t i = 0; i < kKernelPoints; ++i) {
    // Index 512 is the centre: i = 0, 512 and 1024 give x = -1, 0 and 1.
    const double x = static_cast<double>(i) / 512.0 - 1.0;
    const double w = bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - x * x))) / norm;
    const double y = kCutoff * (static_cast<double>(i) - 512.0) / 32.0;
    // sin(pi y) is the sine of y/2 turns.
    const double sinc = std::fabs(y) < 1e-12 ? 1.0 : sincos_turns(y / 2.0).sin / (3.141592653589793 * y);
    h[i] = w * sinc;
    sum += h[i];
  }
  for (double& v : h) v /= sum;
  return h;
}

// The minimum-phase impulse with the same magnitude response, by folding the
// real cepstrum.
std::vector<double> minimum_phase(const std::vector<double>& h) {
  const Fft fft(kCepstrumSize);
  std::vector<double> re(kCepstrumSize, 0.0);
  std::vector<double> im(kCepstrumSize, 0.0);
  std::copy(h.begin(), h.end(), re.begin());
  fft.forward(re, im);
  for (std::size_t k = 0; k < kCepstrumSize; ++k) {
    const double magnitude = std::sqrt(re[k] * re[k] + im[k] * im[k]);
    // The floor of 1e-12 keeps the logarithm finite where the response vanishes.
    re[k] = log2_series(std::max(magnitude, 1e-12)) * kLn2Exact;
    im[k] = 0.0;
  }
  fft.inverse(re, im);
  const std::size_t half = kCepstrumSize / 2;
  // Bins 0 and half have no mirror partner, so they keep their weight; the others double to make
  // up for the half cleared next.
  for (std::size_t k = 1; k < half; ++k) re[k] *= 2.0;
  for (std::size_t k = half + 1; k < kCepstrumSize; ++k) re[k] = 0.0;
  std::fill(im.begin(), im.end(), 0.0);
  fft.forward(re, im);
  for (std::size_t k = 0; k < kCepstrumSize; ++k) {
    const double magnitude = exp2_series(re[k] / kLn2Exact);
    const SinCos angle = sincos_turns(im[k] / kTwoPi);
    re[k] = magnitude * angle.cos;
    im[k] = magnitude * angle.sin;
  }
  fft.inverse(re, im);
  // Cutting the tail can shift the sum away from one, so build() normalises the result again.
  re.resize(kKernelPoints);
  return re;
}

}  // namespace

BlepTable BlepTable::build() {
  std::vector<double> m = minimum_phase(windowed_sinc());
  double sum = 0.0;
  for (double v : m) sum += v;
  for (double& v : m) v /= sum;

  std::vector<double> step(kKernelPoints);
  std::vector<double> ramp(kKernelPoints);
  double running = 0.0;
  for (std::size_t i = 0; i < kKernelPoints; ++i) {
    running += m[i];
    step[i] = running;
  }
  ramp[0] = 0.0;
  for (std::size_t i = 1; i < kKernelPoints; ++i) {
    ramp[i] = ramp[i - 1] + (step[i - 1] + step[i]) / 2.0 * (1.0 / 32.0);
  }

  BlepTable table;
  // An undelayed step would integrate to 32 over the table, so the shortfall is the delay in
  // samples.
  table.offset = static_cast<float>(32.0 - ramp[kKernelPoints - 1]);
  for (std::size_t p = 0; p < kRows; ++p) {
    for (std::size_t k = 0; k < kTaps; ++k) {
      // Row 32 at tap 31 lands on 32 + 992 = 1024, the last point; at lower taps k, row 32 repeats
      // row 0 at tap k + 1.
      const std::size_t j = std::min(p + 32 * k, kKernelPoints - 1);
      table.steps[32 * p + k] = static_cast<float>(step[j]);
      table.ramps[32 * p + k] = static_cast<float>(ramp[j]);
    }
  }
  return table;
}

const BlepTable& blep_table() {
  // A function-local static: C++ guarantees one initialisation, and a second
  // thread that asks meanwhile waits for it.
  static const BlepTable table = [] {
    g_builds.count();
    return BlepTable::build();
  }();
  return table;
}

TableBuilds blep_table_builds() {
  return g_builds.read();
}

}  // namespace pellam
