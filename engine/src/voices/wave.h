#pragma once
// The Wave model's band-limited single-cycle tables and its per-voice state.
//
// Every voice playing a wave number reads the same read-only set of tables:
// 64 positions across an additive spectrum, each in 7 bands of fewer
// partials, every position normalised once to a peak of 1 on its full
// spectrum with the thinner bands keeping that gain. Sets are built off the
// audio thread by a WaveLibrary and published whole; a voice never builds a
// table itself.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <span>

#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/dsp/voice_filters.h"
#include "engine/src/voices/voices.h"

namespace engine {

inline constexpr std::size_t kWaveTableSize = 2048;
inline constexpr std::size_t kWaveBands = 7;
inline constexpr std::size_t kWaveSetPositions = 64;
inline constexpr std::size_t kWaveSlots = kWaveBands * kWaveSetPositions;
// Wave numbers above this share its spectrum.
inline constexpr std::uint64_t kWaveLastSpectrum = 31;

using WaveCycle = std::array<float, kWaveTableSize>;

// sin(2 pi i / 2048) as f32, built on first use and shared by every set.
const WaveCycle& wave_sine();

// The number of partials of a wave's spectrum: 11, 16, 21 ... 46.
std::uint64_t wave_partial_count(std::uint64_t wave);

// One position's table of a wave, partials 1 .. min(limit, partial count)
// summed in f64 and scaled by `gain` into `out`. A position above 63 reads
// as 63.
void wave_partials_table(std::span<const float, kWaveTableSize> sine, std::uint64_t wave,
                         std::size_t position, std::size_t limit, double gain,
                         std::span<float, kWaveTableSize> out);

// The tables of one spectrum. Slot index = band + position * 7.
struct WaveSet {
  std::uint64_t spectrum = 0;  // min(wave, 31)
  double partials = 11.0;      // wave_partial_count, for the band choice
  std::array<double, kWaveSetPositions> gains{};  // 0 = not yet measured
  std::array<bool, kWaveSlots> filled{};
  std::array<WaveCycle, kWaveSlots> slots{};
};

// Fills one slot of `set` unless it is filled. The first slot of a position
// measures the position's gain on its full spectrum; when that slot is band
// 0, the measuring table scaled by the gain is its content.
void wave_slot_build(WaveSet& set, std::size_t position, std::size_t band);

// Every slot of `wave`'s spectrum, each position's band 0 first so that each
// gain is measured by the band-0 slot. Allocates: off the audio thread only.
std::unique_ptr<WaveSet> wave_set_build(std::uint64_t wave);

// The sets of one engine, one per spectrum (32 at most), each built once and
// kept until the library goes, so a reader never sees a set freed under it.
// The engine owns its library rather than the process: sets then live and
// die with the instance and its worker, and no static holds a set past the
// threads that read it.
class WaveLibrary {
 public:
  // Builds the starting wave's set before any voice reads it.
  explicit WaveLibrary(std::uint64_t starting_wave);
  WaveLibrary(const WaveLibrary&) = delete;
  WaveLibrary& operator=(const WaveLibrary&) = delete;

  // The published set of `wave`, or null after marking it wanted. Lock-free
  // and allocation-free: the audio thread's call.
  const WaveSet* request(std::uint64_t wave) noexcept;
  // Whether a requested set waits for build_pending.
  bool has_pending() const noexcept;
  // Builds and publishes every wanted set; returns how many. Off the audio
  // thread; concurrent callers take turns.
  std::size_t build_pending();
  // Builds and publishes the set of every spectrum not built yet, so that
  // any wave a voice asks for afterwards is there to switch to. Off the
  // audio thread (the engine's prepare).
  std::size_t build_every();
  // Offline, a voice that asks for a set not yet published builds it in
  // place rather than wait for the drain, so a render never depends on how
  // fast that thread ran. Off by default; the engine sets it.
  void set_offline(bool offline) noexcept { offline_.store(offline, std::memory_order_release); }
  bool offline() const noexcept { return offline_.load(std::memory_order_acquire); }

 private:
  static constexpr std::size_t kSpectra = kWaveLastSpectrum + 1;
  std::array<std::atomic<const WaveSet*>, kSpectra> published_{};
  std::array<std::atomic<bool>, kSpectra> wanted_{};
  std::atomic<bool> any_wanted_{false};
  std::atomic<bool> offline_{false};
  std::mutex build_;
  std::array<std::unique_ptr<WaveSet>, kSpectra> owned_;
};

// Each of a voice's three oscillators' band with the span of steps it is
// known to hold for: the band never falls as the step rises, so every step
// between two that gave one band gives it too and needs no division. Held
// for the partial count it was found for; an empty span (low above high)
// knows nothing.
struct WaveBandSpans {
  static constexpr double kNone = std::numeric_limits<double>::infinity();
  double partials = std::numeric_limits<double>::quiet_NaN();
  std::array<double, 3> low{kNone, kNone, kNone};
  std::array<double, 3> high{-kNone, -kNone, -kNone};
  std::array<std::size_t, 3> band{};
};

// Per voice: the wave envelope, the oscillators', LFO's and filters' memories
// and the set the voice reads its wave through.
struct WaveState {
  VoiceEnvelope env;  // the wave envelope ("wenv_*")
  WaveLibrary* library = nullptr;
  const WaveSet* set = nullptr;  // the set being played, of wave `wave`
  std::array<double, 3> dco_phase{};  // cycles, each in [0, 1)
  double lfo_phase = 0.37;  // cycles
  double lfo_held = 0.0;  // the sample-and-hold level, -1..1
  // Left then right, each two low-pass sections in series.
  std::array<std::array<VoiceBiquad, 2>, 2> filters{};
  std::uint64_t wave = UINT64_MAX;  // no wave yet
  std::uint32_t hold_rng = 0;  // the sample-and-hold's random state
  bool env_released = false;  // the wave envelope has been sent to its release
  WaveBandSpans bands;
};

// A voice's state at note on; allocates nothing, so a pooled voice may take
// it in place. The note is rounded and held to [0, 2^32 - 1] for the seed.
WaveState wave_state_new(const VoiceEnvelope& envelope, bool key_sync, double note,
                         WaveLibrary* library);

// One sample of `wave` at `position` (0..63, clamped), `phase` (cycles) and
// `increment` (cycles per sample, which picks the band). A wave whose set is
// not yet published is requested and the voice keeps playing its previous
// wave until it is, or silence when it has none: the only way the tables
// differ from building each slot on first use. Allocation-free unless the
// library is offline.
double wave_build(WaveState& state, std::uint64_t wave, double position, double phase,
                  double increment);

// wave_build in its steps, for a render that shares them between its
// oscillators and samples: the set the voice plays `wave` from (asking the
// library for it as wave_build does; null while it has none), the band an
// increment reads, the two positions a position blends and one read.
const WaveSet* wave_select(WaveState& state, std::uint64_t wave);

// The band whose partials stay below 0.45 of the rate: 0 (all) .. 6 (one).
inline std::size_t wave_band(const WaveSet& set, double increment) {
  if (!(increment > 0.0)) return 0;
  const double partials = set.partials;
  const double k = std::floor(0.45 / increment);
  if (k >= partials) return 0;
  if (k >= 32.0) return 1;
  if (k >= std::min(partials, 16.0)) return 2;
  if (k > 7.0) return 3;
  if (k > 3.0) return 4;
  if (k >= 2.0) return 5;
  return 6;
}

// wave_band of oscillator `k`'s step, found again only when the step leaves
// the span its band is known for.
inline std::size_t wave_band_spanned(WaveBandSpans& spans, const WaveSet& set, std::size_t k, double step) {
  if (!(set.partials == spans.partials)) {
    spans = WaveBandSpans{};
    spans.partials = set.partials;
  }
  if (step >= spans.low[k] && step <= spans.high[k]) return spans.band[k];
  const std::size_t band = wave_band(set, step);
  if (band == spans.band[k] && spans.low[k] <= spans.high[k]) {
    spans.low[k] = std::min(spans.low[k], step);
    spans.high[k] = std::max(spans.high[k], step);
  } else {
    spans.band[k] = band;
    spans.low[k] = step;
    spans.high[k] = step;
  }
  return band;
}

struct WaveBlend {
  std::size_t first = 0;
  std::size_t second = 0;
  double mix = 0.0;   // the second position's share
  bool both = false;  // whether the second position is read
};

inline WaveBlend wave_blend(double position) {
  // NaN reads position 0.
  const double x = std::max(0.0, std::min(position, 63.0));
  const double px = std::floor(x);
  WaveBlend blend;
  blend.first = static_cast<std::size_t>(px);
  blend.second = std::min<std::size_t>(blend.first + 1, 63);
  blend.mix = x - px;
  blend.both = blend.second != blend.first && blend.mix > 0.0;
  return blend;
}

inline double wave_slot_read(const WaveCycle& table, std::size_t i, std::size_t j, double t) {
  return static_cast<double>(table[j]) * t + static_cast<double>(table[i]) * (1.0 - t);
}

inline double wave_read(const WaveSet& set, std::size_t band, const WaveBlend& blend, double phase) {
  // A phase that is not finite has no place in the cycle: it reads 0.
  const double cycle = std::isfinite(phase) ? phase - std::floor(phase) : 0.0;
  const double v = cycle * 2048.0;
  const double fv = std::floor(v);
  const std::size_t i = saturating_u64(fv) % kWaveTableSize;
  const std::size_t j = (i + 1) % kWaveTableSize;
  const double t = v - fv;
  const double y = wave_slot_read(set.slots[band + blend.first * kWaveBands], i, j, t);
  if (!blend.both) return y;
  const double y2 = wave_slot_read(set.slots[band + blend.second * kWaveBands], i, j, t);
  return y2 * blend.mix + y * (1.0 - blend.mix);
}

}  // namespace engine
