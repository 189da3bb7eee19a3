/*
 * Fills the sine and logarithm tables on the first request and hands every later caller the same
 * instance; each build is counted.
 */
#include "engine/pellam/pellam-engines/harmonic_table.h"

#include <atomic>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {
namespace {

TableBuildCount g_harmonic_table_builds;

HarmonicTables build_harmonic_tables() {
  HarmonicTables tables;
  // The bound is inclusive: entry 4096, one full turn, is the closing entry.
  for (std::size_t i = 0; i <= kHarmonicSineSteps; ++i) {
    tables.sine[i] = static_cast<float>(sincos_turns(static_cast<double>(i) * (1.0 / kHarmonicSineSteps)).sin);
  }
  for (std::size_t n = 0; n <= kHarmonicNumbers; ++n) tables.log2_number[n] = log2_series(static_cast<double>(n));
  return tables;
}

}  // namespace

const HarmonicTables& harmonic_tables() {
  // The language runs this initialiser once, even when several threads arrive together.
  static const HarmonicTables tables = [] {
    g_harmonic_table_builds.count();
    return build_harmonic_tables();
  }();
  return tables;
}

TableBuilds harmonic_table_builds() {
  return g_harmonic_table_builds.read();
}

}  // namespace pellam
