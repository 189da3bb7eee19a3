#include "engine/pellam/pellam-engines/harmonic_table.h"

#include <atomic>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {
namespace {

std::atomic<std::uint64_t> g_harmonic_table_builds{0};
std::atomic<std::uint64_t> g_harmonic_table_builds_on_audio_thread{0};

HarmonicTables build_harmonic_tables() {
  HarmonicTables tables;
  for (std::size_t i = 0; i <= kHarmonicSineSteps; ++i) {
    tables.sine[i] = static_cast<float>(sincos_turns(static_cast<double>(i) * (1.0 / kHarmonicSineSteps)).sin);
  }
  for (std::size_t n = 0; n <= kHarmonicNumbers; ++n) tables.log2_number[n] = log2_series(static_cast<double>(n));
  return tables;
}

}  // namespace

const HarmonicTables& harmonic_tables() {
  static const HarmonicTables tables = [] {
    g_harmonic_table_builds.fetch_add(1, std::memory_order_relaxed);
    if (common::on_audio_thread()) g_harmonic_table_builds_on_audio_thread.fetch_add(1, std::memory_order_relaxed);
    return build_harmonic_tables();
  }();
  return tables;
}

HarmonicTableBuilds harmonic_table_builds() {
  return {g_harmonic_table_builds.load(std::memory_order_relaxed),
          g_harmonic_table_builds_on_audio_thread.load(std::memory_order_relaxed)};
}

}  // namespace pellam
