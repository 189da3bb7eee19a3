/*
 * Computes single-cycle waves by formula or by summing sine partials, scales them to a peak of 1
 * and keeps them in one table built on first use. Wave numbers count from 1 and are held to the
 * table before they become an index.
 */
#include "engine/src/models/strain/strain_tables.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace engine {
namespace {

constexpr int kStrainPartials = 32;

std::uint64_t strain_wave_number(std::uint64_t number) { return std::clamp<std::uint64_t>(number, 1, 64); }

double strain_wave_point(std::uint64_t w, double x) {
  const double two_pi = 2.0 * std::numbers::pi;
  if (w == 1) return std::sin(two_pi * x);
  if (w == 2) return 1.0 - 4.0 * std::abs(x - 0.5);
  // The falloff of the partials repeats every eight waves: w 3 gives 0.7, the brightest, w 10
  // gives 1.5, and w 11 is back at 0.7.
  const double p = 0.7 + 0.8 * static_cast<double>((w + 5) % 8) / 7.0;
  double sum = 0.0;
  for (int k = 1; k <= kStrainPartials; ++k) {
    const double kd = static_cast<double>(k);
    const double a = (std::cos(two_pi * kd * static_cast<double>(w - 2) / 17.0) + 1.0) / 2.0 / std::pow(kd, p);
    sum += a * std::sin(two_pi * kd * x);
  }
  return sum;
}

}  // namespace

void strain_wavetable(StrainWave& wave, std::uint64_t number) {
  const std::uint64_t w = strain_wave_number(number);
  std::array<double, kStrainWavePoints> points{};
  double peak = 0.0;
  for (std::size_t i = 0; i < kStrainWavePoints; ++i) {
    points[i] = strain_wave_point(w, static_cast<double>(i) / static_cast<double>(kStrainWavePoints));
    peak = std::max(peak, std::abs(points[i]));
  }
  peak = std::max(peak, 1e-9);
  for (std::size_t i = 0; i < kStrainWavePoints; ++i) wave[i] = static_cast<float>(points[i] / peak);
}

// The table takes 64 x 2048 floats, 512 KiB, so it is built on the heap and not on the stack. The
// static is initialised once even if threads arrive together.
const StrainWaves& strain_waves() {
  static const std::unique_ptr<const StrainWaves> waves = [] {
    auto built = std::make_unique<StrainWaves>();
    for (std::uint64_t w = 1; w <= kStrainWaveCount; ++w) strain_wavetable((*built)[w - 1], w);
    return std::unique_ptr<const StrainWaves>(std::move(built));
  }();
  return *waves;
}

const StrainWave& strain_wave(std::uint64_t number) { return strain_waves()[strain_wave_number(number) - 1]; }

}  // namespace engine
