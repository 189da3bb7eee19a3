/*
 * Sums sine partials into tables and gets them to voices without a lock on the reading side. A
 * voice's request marks a missing spectrum as wanted; build_pending, serialised by a mutex, later
 * fills every slot of a new set from the shared sine and only then publishes its pointer. Nothing
 * here writes to a set after that. Until a set appears, wave_select keeps the voice on its
 * previous one.
 */
#include "engine/src/voices/wave.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "common/saturating.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

constexpr double kWaveTwoPi = 2.0 * std::numbers::pi;

}  // namespace

const WaveCycle& wave_sine() {
  static const WaveCycle sine = [] {
    WaveCycle s{};
    for (std::size_t i = 0; i < kWaveTableSize; ++i)
      s[i] = static_cast<float>(std::sin(kWaveTwoPi * static_cast<double>(i) / 2048.0));
    return s;
  }();
  return sine;
}

std::uint64_t wave_partial_count(std::uint64_t wave) {
  // The division comes first, so four neighbouring waves share a count and differ in law: wave 6
  // gives 1 * 5 + 11 = 16 partials and law 2.
  return std::min(wave, kWaveLastSpectrum) / 4 * 5 + 11;
}

void wave_partials_table(std::span<const float, kWaveTableSize> sine, std::uint64_t wave,
                         std::size_t position, std::size_t limit, double gain,
                         std::span<float, kWaveTableSize> out) {
  const std::uint64_t law = std::min(wave, kWaveLastSpectrum) % 4;
  const std::uint64_t count = wave_partial_count(wave);
  const std::uint64_t n = std::min<std::uint64_t>(limit, count);
  const double e = static_cast<double>(count);
  const double f = static_cast<double>(std::min<std::size_t>(position, 63)) / 63.0;
  // The centre of the weighting, in partial numbers. It moves with position from 1 to 1 + count /
  // 2, so 11 partials end at 6.5; h, the width, grows with the square root of the count.
  const double g = f * e * 0.5 + 1.0;
  const double h = std::sqrt(e / 11.0) * 4.5;
  const double l = 2.0 * h;
  const double m = g + h;
  std::array<double, kWaveTableSize> sum{};
  for (std::uint64_t k = 1; k <= n; ++k) {
    const double u = static_cast<double>(k);
    double a = 0.0;
    double phi = 0.0;
    switch (law) {
      case 0:
        a = std::exp(-((u - g) * (u - g)) / h) / std::pow(u, 0.55);
        phi = u * u * 0.45;
        break;
      case 1:
        if (k % 2 == 0) continue;
        a = std::exp(-((u - g) * (u - g)) / h) / std::pow(u, 0.55);
        break;
      case 2: {
        // A smooth edge from full 1/u at g - h to nothing at g + h. Wave 2 at position 0 has g = 1
        // and h = 4.5: partial 1 gets c = 0.5 and a = 0.5, partials from 6 up get 0.
        const double c = std::min(std::max((m - u) / l, 0.0), 1.0);
        a = (3.0 - 2.0 * c) * (c * c) / u;
        break;
      }
      default:
        a = std::exp(-((u - g) * (u - g)) / l) * std::pow(u, -0.8);
        // Phases spread with position: none at 0, while at 63 partial 4 is turned by 4^1.5 / 8 = 1
        // whole cycle.
        phi = f * kWaveTwoPi * std::pow(u, 1.5) * 0.125;
        break;
    }
    if (std::abs(a) < 1e-12) continue;
    // A 16-bit index: its wrap leaves the index mod 2048 alone.
    auto d = static_cast<std::uint16_t>(saturating_u64(common::round_half_away(phi / kWaveTwoPi * 2048.0)) & 0xFFFFu);
    const auto step = static_cast<std::uint16_t>(k & 0xFFFFu);
    for (std::size_t i = 0; i < kWaveTableSize; ++i) {
      sum[i] += static_cast<double>(sine[d % kWaveTableSize]) * a;
      d = static_cast<std::uint16_t>(d + step);
    }
  }
  for (std::size_t i = 0; i < kWaveTableSize; ++i) out[i] = static_cast<float>(sum[i] * gain);
}

void wave_slot_build(WaveSet& set, std::size_t position, std::size_t band) {
  position = std::min(position, kWaveSetPositions - 1);
  band = std::min(band, kWaveBands - 1);
  const std::size_t slot = band + position * kWaveBands;
  if (set.filled[slot]) return;
  WaveCycle& table = set.slots[slot];
  if (set.gains[position] == 0.0) {
    WaveCycle full{};
    wave_partials_table(wave_sine(), set.spectrum, position, 64, 1.0, full);
    double peak = 0.0;
    for (const float x : full) peak = std::max(peak, std::abs(static_cast<double>(x)));
    // A near-silent table takes gain 1: no huge factor, and not 0, which would have the position
    // measured again for each band.
    set.gains[position] = peak > 1e-9 ? 1.0 / peak : 1.0;
    if (band == 0) {
      for (std::size_t i = 0; i < kWaveTableSize; ++i)
        table[i] = static_cast<float>(static_cast<double>(full[i]) * set.gains[position]);
      set.filled[slot] = true;
      return;
    }
  }
  wave_partials_table(wave_sine(), set.spectrum, position, std::size_t{64} >> band,
                      set.gains[position], table);
  set.filled[slot] = true;
}

std::unique_ptr<WaveSet> wave_set_build(std::uint64_t wave) {
  auto set = std::make_unique<WaveSet>();
  set->spectrum = std::min(wave, kWaveLastSpectrum);
  set->partials = static_cast<double>(wave_partial_count(wave));
  const std::uint64_t count = wave_partial_count(wave);
  for (std::size_t p = 0; p < kWaveSetPositions; ++p) {
    wave_slot_build(*set, p, 0);
    for (std::size_t b = 1; b < kWaveBands; ++b) {
      // Bands whose limit reaches past the spectrum hold the same partials
      // at the same gain as the band before them.
      const std::size_t slot = b + p * kWaveBands;
      // Only waves 0 to 7 copy, at band 2, where 16 covers their 11 or 16 partials. Band 1 is
      // built even when it holds all partials: band 0 was rounded to float before scaling, so its
      // last bits may differ.
      if (b >= 2 && (std::size_t{64} >> b) >= count) {
        set->slots[slot] = set->slots[slot - 1];
        set->filled[slot] = true;
      } else {
        wave_slot_build(*set, p, b);
      }
    }
  }
  return set;
}

WaveLibrary::WaveLibrary(std::uint64_t starting_wave) {
  static_cast<void>(wave_sine());
  static_cast<void>(request(starting_wave));
  build_pending();
}

const WaveSet* WaveLibrary::request(std::uint64_t wave) noexcept {
  const std::size_t index = std::min(wave, kWaveLastSpectrum);
  const WaveSet* set = published_[index].load(std::memory_order_acquire);
  // Once marked, a pending spectrum is only read here, however often voices ask. The flag is
  // raised after the mark, with release order, so a drain that sees the flag sees the mark.
  if (set == nullptr && !wanted_[index].load(std::memory_order_relaxed)) {
    wanted_[index].store(true, std::memory_order_relaxed);
    any_wanted_.store(true, std::memory_order_release);
  }
  return set;
}

bool WaveLibrary::has_pending() const noexcept {
  return any_wanted_.load(std::memory_order_acquire);
}

std::size_t WaveLibrary::build_pending() {
  const std::lock_guard<std::mutex> lock(build_);
  // Cleared first: a request arriving during the builds raises it again.
  any_wanted_.exchange(false, std::memory_order_acq_rel);
  std::size_t built = 0;
  for (std::size_t index = 0; index < kSpectra; ++index) {
    // Marks are never lowered; owned_ is what prevents a second build.
    if (!wanted_[index].load(std::memory_order_relaxed) || owned_[index]) continue;
    owned_[index] = wave_set_build(index);
    // Pairs with the acquire load in request: a reader that sees the pointer also sees the filled
    // tables.
    published_[index].store(owned_[index].get(), std::memory_order_release);
    ++built;
  }
  return built;
}

std::size_t WaveLibrary::build_every() {
  for (std::atomic<bool>& wanted : wanted_) wanted.store(true, std::memory_order_relaxed);
  any_wanted_.store(true, std::memory_order_release);
  return build_pending();
}

WaveState wave_state_new(const VoiceEnvelope& envelope, bool key_sync, double note,
                         WaveLibrary* library) {
  WaveState state;
  state.env = envelope;
  state.library = library;
  state.lfo_phase = key_sync ? 0.0 : 0.37;
  const std::uint64_t index = std::min<std::uint64_t>(saturating_u64(common::round_half_away(note)), 0xFFFFFFFFu);
  // Unsigned arithmetic wraps mod 2^32, so equal notes start with equal held levels. The next line
  // keeps the top 24 bits, giving [-1, 1).
  state.hold_rng = (static_cast<std::uint32_t>(index) ^ 0x9E3779B9u) * 1664525u + 1013904223u;
  state.lfo_held = static_cast<double>(state.hold_rng >> 8) * 0x1p-24 * 2.0 - 1.0;
  return state;
}

const WaveSet* wave_select(WaveState& state, std::uint64_t wave) {
  if (wave != state.wave || state.set == nullptr) {
    WaveLibrary* library = state.library;
    const WaveSet* set = library != nullptr ? library->request(wave) : nullptr;
    if (set == nullptr && library != nullptr && library->offline()) {
      library->build_pending();
      set = library->request(wave);
    }
    // On null both set and wave stay as they were, so the mismatch makes the next call ask again.
    if (set != nullptr) {
      state.set = set;
      state.wave = wave;
    }
  }
  return state.set;
}

double wave_build(WaveState& state, std::uint64_t wave, double position, double phase,
                  double increment) {
  const WaveSet* set = wave_select(state, wave);
  if (set == nullptr) return 0.0;
  // The band is chosen from the set in hand, which may still be the previous wave's with another
  // partial count.
  return wave_read(*set, wave_band(*set, increment), wave_blend(position), phase);
}

}  // namespace engine
