/*
 * Builds single wave cycles by adding up harmonics. table_wave_spectrum blends the bank's harmonic
 * amplitudes at two neighbouring positions, then adds each harmonic's scaled sine and cosine rows
 * into the output. The rows come from table_harmonic_rows, which computes them once and shares
 * them, so building a cycle evaluates no sines.
 */
#include "engine/src/models/table/table_wave.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "common/once.h"
#include "engine/src/design/engine_tables.h"

namespace engine {
namespace {

std::unique_ptr<const TableHarmonicRows> table_build_rows() {
  const TableWaveBank& bank = table_wave_bank();
  auto rows = std::make_unique<TableHarmonicRows>();
  for (std::size_t h = 0; h < rows->sine.size(); ++h) {
    const std::size_t k = h + 1;
    for (std::size_t j = 0; j < kTableCyclePoints; ++j) {
      // The mask wraps the step round the 256 points: harmonic 3 at point 100 reads entry 300 &
      // 255 = 44.
      rows->sine[h][j] = bank.sine[(k * j) & 255];
      rows->cosine[h][j] = bank.sine[(k * j + 64) & 255];
    }
  }
  return rows;
}

}  // namespace

const TableHarmonicRows& table_harmonic_rows() {
  static common::OnceCell<std::unique_ptr<const TableHarmonicRows>> cell;
  return *cell.get_or_init(table_build_rows);
}

void table_wave_spectrum(TableCycle& output, std::uint64_t table, double position, std::uint64_t limit) {
  const TableWaveBank& bank = table_wave_bank();
  const TableHarmonicRows& rows = table_harmonic_rows();
  // fmax returns its other argument for a NaN, so the cast below gets a number in range.
  const double p = std::fmin(63.0, std::fmax(0.0, position));
  const std::size_t lo = static_cast<std::size_t>(p);  // p is within [0, 63]: the cast truncates safely
  const float f = static_cast<float>(p - static_cast<double>(lo));
  // Position 10.25 gives lo 10, hi 11 and f 0.25, a mix of 0.75 and 0.25; the bound keeps hi on
  // the last position at the top end.
  const std::size_t hi = std::min<std::size_t>(lo + 1, kWavePositions - 1);
  const std::size_t t = static_cast<std::size_t>(std::min<std::uint64_t>(table, kWaveTables - 1));
  const std::uint64_t counts = std::max(bank.counts[t * kWavePositions + lo], bank.counts[t * kWavePositions + hi]);
  // A limit of 0 leaves the cycle silent.
  const std::size_t used = static_cast<std::size_t>(std::min({limit, counts, std::uint64_t{kWaveHarmonics}}));
  const std::size_t base_lo = (t * kWavePositions + lo) * kWaveHarmonics;
  const std::size_t base_hi = (t * kWavePositions + hi) * kWaveHarmonics;

  output.fill(0.0F);
  for (std::size_t h = 0; h < used; ++h) {
    // The bank's cos_part scales the sine term and its sin_part the cosine
    // term: a_k sin(2 pi k theta + p_k) split in two.
    const float sine_amp = bank.cos_part[base_hi + h] * f + bank.cos_part[base_lo + h] * (1.0F - f);
    const float cosine_amp = bank.sin_part[base_hi + h] * f + bank.sin_part[base_lo + h] * (1.0F - f);
    if (sine_amp == 0.0F && cosine_amp == 0.0F) continue;
    const std::array<float, kTableCyclePoints>& sine = rows.sine[h];
    const std::array<float, kTableCyclePoints>& cosine = rows.cosine[h];
    for (std::size_t j = 0; j < kTableCyclePoints; ++j) output[j] += cosine_amp * cosine[j] + sine_amp * sine[j];
  }
  // Copied after the sum is complete, since a read at 255.5 blends points 255 and 256.
  output[kTableCyclePoints] = output[0];
}

}  // namespace engine
