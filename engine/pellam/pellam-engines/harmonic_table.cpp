#include "engine/pellam/pellam-engines/harmonic_table.h"

#include <atomic>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-dsp/sincos.h"

namespace pellam {
namespace {

std::atomic<std::uint64_t> g_harmonic_sine_builds{0};
std::atomic<std::uint64_t> g_harmonic_sine_builds_on_audio_thread{0};

HarmonicSineTable build_harmonic_sine() {
  HarmonicSineTable table{};
  for (std::size_t i = 0; i <= kHarmonicSineSteps; ++i) {
    table[i] = static_cast<float>(sincos_turns(static_cast<double>(i) * (1.0 / kHarmonicSineSteps)).sin);
  }
  return table;
}

}  // namespace

const HarmonicSineTable& harmonic_sine_table() {
  static const HarmonicSineTable table = [] {
    g_harmonic_sine_builds.fetch_add(1, std::memory_order_relaxed);
    if (common::on_audio_thread()) g_harmonic_sine_builds_on_audio_thread.fetch_add(1, std::memory_order_relaxed);
    return build_harmonic_sine();
  }();
  return table;
}

HarmonicSineBuilds harmonic_sine_builds() {
  return {g_harmonic_sine_builds.load(std::memory_order_relaxed),
          g_harmonic_sine_builds_on_audio_thread.load(std::memory_order_relaxed)};
}

}  // namespace pellam
