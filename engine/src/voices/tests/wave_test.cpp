#include "engine/src/voices/wave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// The tables as a voice would fill them on first use: slots built lazily,
// all dropped when the wave changes. The shared sets must read the same.
class LazyWaveVoice {
 public:
  // The one sine table the sets are built from: the library's sine is not
  // what is compared here, and a second one computed in this file could
  // round differently where the maths library is not correctly rounded.
  LazyWaveVoice() : slots_(kWaveSlots), sine_(wave_sine()) {}

  double build(std::uint64_t wave, double position, double phase, double increment) {
    const double e = static_cast<double>(std::min<std::uint64_t>(wave, 31) / 4 * 5 + 11);
    std::size_t b = 0;
    if (increment > 0.0) {
      const double k = std::floor(0.45 / increment);
      b = k >= e ? 0 : k >= 32 ? 1 : k >= std::min(e, 16.0) ? 2 : k > 7 ? 3 : k > 3 ? 4 : k >= 2 ? 5 : 6;
    }
    const double x = std::clamp(position, 0.0, 63.0);
    const auto p = static_cast<std::size_t>(std::floor(x));
    fill(wave, p, b);
    const std::size_t q = std::min<std::size_t>(p + 1, 63);
    const double r = x - static_cast<double>(p);
    const bool fade = q != p && r > 0.0;
    if (fade) fill(wave, q, b);
    const double w = phase - std::floor(phase);
    const double v = w * 2048.0;
    const std::size_t i = static_cast<std::size_t>(std::floor(v)) % 2048;
    const std::size_t j = (i + 1) % 2048;
    const double t = v - std::floor(v);
    const auto read = [&](std::size_t pos) {
      const std::vector<float>& table = *slots_[b + pos * 7];
      return static_cast<double>(table[j]) * t + static_cast<double>(table[i]) * (1.0 - t);
    };
    const double y = read(p);
    return fade ? read(q) * r + y * (1.0 - r) : y;
  }

 private:
  void fill(std::uint64_t wave, std::size_t p, std::size_t b) {
    if (wave != wave_) {
      for (auto& slot : slots_) slot.reset();
      gains_.fill(0.0);
      wave_ = wave;
    }
    std::optional<std::vector<float>>& slot = slots_[b + p * 7];
    if (slot) return;
    slot.emplace(kWaveTableSize);
    std::span<float, kWaveTableSize> out(slot->data(), kWaveTableSize);
    if (gains_[p] == 0.0) {
      WaveCycle full{};
      wave_partials_table(sine_, wave, p, 64, 1.0, full);
      double peak = 0.0;
      for (const float s : full) peak = std::max(peak, std::abs(static_cast<double>(s)));
      gains_[p] = peak > 1e-9 ? 1.0 / peak : 1.0;
      if (b == 0) {
        for (std::size_t i = 0; i < kWaveTableSize; ++i)
          out[i] = static_cast<float>(static_cast<double>(full[i]) * gains_[p]);
        return;
      }
    }
    wave_partials_table(sine_, wave, p, std::size_t{64} >> b, gains_[p], out);
  }

  std::vector<std::optional<std::vector<float>>> slots_;
  const WaveCycle& sine_;
  std::array<double, 64> gains_{};
  std::uint64_t wave_ = UINT64_MAX;
};

// One library for the tests that only read: its sets never change once
// published.
WaveLibrary& shared_library() {
  static WaveLibrary library(0);
  return library;
}

const WaveSet& published(std::uint64_t wave) {
  WaveLibrary& library = shared_library();
  const WaveSet* set = library.request(wave);
  if (set == nullptr) {
    library.build_pending();
    set = library.request(wave);
  }
  return *set;
}

WaveState voice_on(WaveLibrary& library) { return wave_state_new({}, false, 60.0, &library); }

// The increment whose harmonic count below 0.45 of the rate is k.
double increment_for(double k) { return 0.45 / (k + 0.5); }

TEST(WaveBuild, EqualsTheLazyTablesBitForBit) {
  const std::vector<double> positions{0.0, -3.0, 0.3, 17.0, 31.75, 62.5, 62.999, 63.0, 80.0};
  const std::vector<double> phases{0.0, -0.25, 0.75, 0.123456, 0.99999999, 3.5, -7.0001};
  std::vector<double> increments{0.0, -0.01};
  for (const double k : {0.0, 1.0, 2.0, 3.0, 4.0, 7.0, 8.0, 11.0, 15.0, 16.0, 21.0, 31.0, 32.0, 45.0, 46.0, 60.0})
    increments.push_back(increment_for(k));
  for (const std::uint64_t wave : {0u, 1u, 2u, 3u, 7u, 29u, 40u}) {
    LazyWaveVoice lazy;
    WaveState state = voice_on(shared_library());
    static_cast<void>(published(wave));
    // Band 0 first at every position, as a voice's low note would: the set's
    // band-0 slots are the measuring tables, as the lazy voice builds them.
    for (int p = 0; p < 64; ++p)
      ASSERT_EQ(wave_build(state, wave, p, 0.1, 0.0), lazy.build(wave, p, 0.1, 0.0)) << wave << " " << p;
    for (const double x : positions)
      for (const double phase : phases)
        for (const double d : increments)
          ASSERT_EQ(wave_build(state, wave, x, phase, d), lazy.build(wave, x, phase, d))
              << "wave " << wave << " position " << x << " phase " << phase << " increment " << d;
    for (int n = 0; n < 4000; ++n) {
      const double x = std::fmod(n * 0.8137, 66.0) - 1.0;
      const double phase = n * 0.0371 - 40.0;
      const double d = std::fmod(n * 0.00173, 0.5);
      ASSERT_EQ(wave_build(state, wave, x, phase, d), lazy.build(wave, x, phase, d)) << wave << " " << n;
    }
  }
}

// Every slot a fresh voice builds first for its band matches too, whichever
// band first measured the position.
TEST(WaveBuild, FreshVoiceAtAnyBandMatchesTheLazyTables) {
  for (const std::uint64_t wave : {2u, 31u}) {
    WaveState state = voice_on(shared_library());
    static_cast<void>(published(wave));
    for (const double k : {0.0, 1.0, 3.0, 7.0, 15.0, 31.0, 45.0, 100.0}) {
      for (const double x : {0.0, 20.4, 62.5}) {
        LazyWaveVoice lazy;
        EXPECT_EQ(wave_build(state, wave, x, 0.31, increment_for(k)),
                  lazy.build(wave, x, 0.31, increment_for(k)));
      }
    }
  }
}

TEST(WaveBuild, PositionsPhasesAndBandsReadTheirSlots) {
  const WaveSet& set = published(31);
  WaveState state = voice_on(shared_library());
  const auto slot = [&](std::size_t band, std::size_t p, std::size_t i) {
    return static_cast<double>(set.slots[band + p * kWaveBands][i]);
  };
  // Phases on whole table indices leave nothing to interpolate.
  EXPECT_EQ(wave_build(state, 31, 10.0, 0.25, 0.0), slot(0, 10, 512)) << "increment 0 reads band 0";
  EXPECT_EQ(wave_build(state, 31, 62.5, 0.25, 0.0), slot(0, 63, 512) * 0.5 + slot(0, 62, 512) * 0.5);
  EXPECT_EQ(wave_build(state, 31, 63.0, 0.25, 0.0), slot(0, 63, 512));
  EXPECT_EQ(wave_build(state, 31, 70.0, 0.25, 0.0), slot(0, 63, 512));
  EXPECT_EQ(wave_build(state, 31, -2.0, 0.25, 0.0), slot(0, 0, 512));
  EXPECT_EQ(wave_build(state, 31, std::nan(""), 0.25, 0.0), slot(0, 0, 512));
  EXPECT_EQ(wave_build(state, 31, 5.0, -0.25, 0.0), slot(0, 5, 1536)) << "phase -0.25 reads 0.75";
  EXPECT_EQ(wave_build(state, 31, 5.0, 0.75, 0.0), slot(0, 5, 1536));
  EXPECT_EQ(wave_build(state, 31, 5.0, std::numeric_limits<double>::infinity(), 0.0), slot(0, 5, 0));
  // Between indices 2047 and 0 the cycle wraps.
  EXPECT_EQ(wave_build(state, 31, 5.0, 2047.5 / 2048.0, 0.0), slot(0, 5, 0) * 0.5 + slot(0, 5, 2047) * 0.5);

  // Harmonics below 0.45 of the rate against the 46 partials of wave 31.
  struct Case {
    double k;
    std::size_t band;
  };
  for (const Case c : {Case{46, 0}, Case{200, 0}, Case{45, 1}, Case{32, 1}, Case{31, 2}, Case{16, 2},
                       Case{15, 3}, Case{8, 3}, Case{7, 4}, Case{4, 4}, Case{3, 5}, Case{2, 5},
                       Case{1, 6}, Case{0, 6}})
    EXPECT_EQ(wave_build(state, 31, 9.0, 0.25, increment_for(c.k)), slot(c.band, 9, 512)) << c.k;
  // With 11 partials, 10 harmonics is already under min(11, 16).
  const WaveSet& small = published(0);
  EXPECT_EQ(wave_build(state, 0, 9.0, 0.25, increment_for(10)),
            static_cast<double>(small.slots[3 + 9 * kWaveBands][512]));
  EXPECT_EQ(wave_build(state, 0, 9.0, 0.25, increment_for(11)),
            static_cast<double>(small.slots[0 + 9 * kWaveBands][512]));
}

// The magnitude of harmonic u of a table.
double harmonic(const WaveCycle& table, int u) {
  std::complex<double> sum;
  for (std::size_t i = 0; i < kWaveTableSize; ++i)
    sum += static_cast<double>(table[i]) *
           std::polar(1.0, -2.0 * std::numbers::pi * u * static_cast<double>(i) / 2048.0);
  return std::abs(sum) / 1024.0;
}

// The held bands give what wave_band gives, step after step: pitches
// swept to and fro across the bands' edges, jumps, the ends of the range,
// and a set of another partial count taking over halfway.
TEST(WaveBandSpans, GiveTheBandOfEveryStep) {
  auto few = std::make_unique<WaveSet>();
  few->partials = 11.0;
  auto many = std::make_unique<WaveSet>();
  many->partials = 46.0;
  WaveBandSpans spans;
  std::size_t changes = 0;
  std::size_t last = 0;
  for (int i = 0; i < 40000; ++i) {
    const WaveSet& set = i < 20000 ? *few : *many;
    const double sweep = std::exp2(1.5 * std::sin(static_cast<double>(i) * 0.003));
    const std::array<double, 3> steps{0.45 / 9.0 * sweep, i % 997 == 0 ? 0.5 : 0.45 / 33.0 * sweep,
                                      i % 501 == 0 ? 0.0 : 0.01 * sweep * sweep};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t band = wave_band_spanned(spans, set, k, steps[k]);
      ASSERT_EQ(band, wave_band(set, steps[k])) << i << " " << k;
      if (k == 0 && band != last) ++changes;
      if (k == 0) last = band;
    }
  }
  EXPECT_GT(changes, 10U);  // the sweep crossed edges both ways
}

TEST(WavePartialsTable, EachLawGivesItsPartialAmplitudes) {
  struct Case {
    std::uint64_t wave;
    std::size_t position;
    int partial;
    double amplitude;  // from the law's formula
  };
  // wave 0: E 11, g = f 5.5 + 1, h 4.5; wave 1 odd partials; wave 2: C
  // ramps down to m = g + h; wave 7: law 3 with E 16.
  const double h11 = 4.5;
  const double h16 = std::sqrt(16.0 / 11.0) * 4.5;
  const auto gauss = [](double u, double g, double w) { return std::exp(-(u - g) * (u - g) / w); };
  const auto c2 = [&](double u, double g) { return std::clamp((g + h11 - u) / (2 * h11), 0.0, 1.0); };
  const Case cases[] = {
      {0, 0, 1, gauss(1, 1, h11)},
      {0, 0, 5, gauss(5, 1, h11) / std::pow(5.0, 0.55)},
      {0, 63, 7, gauss(7, 6.5, h11) / std::pow(7.0, 0.55)},
      {1, 63, 5, gauss(5, 6.5, h11) / std::pow(5.0, 0.55)},
      {1, 63, 6, 0.0},
      {2, 0, 1, (3 - 2 * c2(1, 1)) * c2(1, 1) * c2(1, 1)},
      {2, 63, 9, (3 - 2 * c2(9, 6.5)) * c2(9, 6.5) * c2(9, 6.5) / 9},
      {2, 63, 11, 0.0},
      {7, 21, 4, gauss(4, 21.0 / 63 * 8 + 1, 2 * h16) * std::pow(4.0, -0.8)},
      {7, 63, 16, gauss(16, 9, 2 * h16) * std::pow(16.0, -0.8)},
  };
  for (const Case& c : cases) {
    WaveCycle table{};
    wave_partials_table(wave_sine(), c.wave, c.position, 64, 1.0, table);
    EXPECT_NEAR(harmonic(table, c.partial), c.amplitude, 1e-5)
        << "wave " << c.wave << " position " << c.position << " partial " << c.partial;
  }
  // A partial limit cuts the spectrum; the gain scales it.
  WaveCycle cut{};
  wave_partials_table(wave_sine(), 0, 63, 4, 2.0, cut);
  EXPECT_NEAR(harmonic(cut, 4), 2.0 * gauss(4, 6.5, h11) / std::pow(4.0, 0.55), 1e-5);
  EXPECT_NEAR(harmonic(cut, 5), 0.0, 1e-5);
}

TEST(WavePartialsTable, WaveOneHasNoEvenPartials) {
  for (const std::size_t position : {0u, 20u, 63u}) {
    WaveCycle table{};
    wave_partials_table(wave_sine(), 1, position, 64, 1.0, table);
    double odd = 0.0;
    for (int u = 2; u <= 16; u += 2) {
      EXPECT_NEAR(harmonic(table, u), 0.0, 1e-6) << position << " " << u;
      odd += harmonic(table, u + 1);
    }
    EXPECT_GT(odd, 0.01);
  }
}

TEST(WaveSet, EveryPositionPeaksAtOneOnItsFullSpectrum) {
  for (const std::uint64_t wave : {0u, 3u, 31u}) {
    const WaveSet& set = published(wave);
    for (std::size_t p = 0; p < kWaveSetPositions; ++p) {
      float peak = 0.0f;
      for (const float x : set.slots[p * kWaveBands]) peak = std::max(peak, std::abs(x));
      EXPECT_NEAR(peak, 1.0f, 1e-6f) << wave << " " << p;
      EXPECT_TRUE(std::ranges::all_of(set.filled, [](bool f) { return f; }));
    }
  }
  // Waves past the last spectrum share its set.
  EXPECT_EQ(&published(31), &published(UINT64_MAX));
}

TEST(WaveStateNew, SeedNoiseAndLfoFromTheNote) {
  struct Case {
    double note;
    std::uint32_t seed;
    double noise;
  };
  for (const Case c : {Case{60.0, 0x3da81d20u, -0.518307089805603}, Case{59.6, 0x3da81d20u, -0.518307089805603},
                       Case{-4.0, 0x42d0d7c4u, -0.4780017137527466}, Case{std::nan(""), 0x42d0d7c4u, -0.4780017137527466},
                       Case{1e30, 0x35f3a8edu, -0.5785017013549805}}) {
    const WaveState s = wave_state_new({}, false, c.note, nullptr);
    EXPECT_EQ(s.hold_rng, c.seed) << c.note;
    EXPECT_DOUBLE_EQ(s.lfo_held, c.noise) << c.note;
    EXPECT_EQ(s.wave, UINT64_MAX);
    EXPECT_EQ(s.lfo_phase, 0.37);
  }
  EXPECT_EQ(wave_state_new({}, true, 60.0, nullptr).lfo_phase, 0.0);
}

TEST(WaveLibrary, AVoiceKeepsItsWaveUntilTheNewOneIsPublished) {
  WaveLibrary library(5);
  WaveState state = wave_state_new({}, false, 60.0, &library);
  const double five = wave_build(state, 5, 12.25, 0.3, 0.001);
  EXPECT_NE(five, 0.0);
  {
    test::CountedHeapCalls heap;
    EXPECT_EQ(library.request(9), nullptr);
    EXPECT_TRUE(library.has_pending());
    for (int n = 0; n < 100; ++n) EXPECT_EQ(wave_build(state, 9, 12.25, 0.3, 0.001), five);
    EXPECT_EQ(state.wave, 5u);
    EXPECT_EQ(heap.calls(), 0u);
  }
  // A voice with nothing to keep is silent.
  WaveState fresh = wave_state_new({}, false, 60.0, &library);
  EXPECT_EQ(wave_build(fresh, 12, 12.25, 0.3, 0.001), 0.0);

  EXPECT_EQ(library.build_pending(), 2u);
  EXPECT_FALSE(library.has_pending());
  EXPECT_EQ(library.build_pending(), 0u);
  LazyWaveVoice lazy;
  double nine = 0.0;
  {
    test::CountedHeapCalls heap;
    nine = wave_build(state, 9, 12.25, 0.3, 0.001);
    EXPECT_EQ(heap.calls(), 0u);
  }
  EXPECT_EQ(state.wave, 9u);
  EXPECT_EQ(nine, lazy.build(9, 12.25, 0.3, 0.001));
  EXPECT_NE(wave_build(fresh, 12, 12.25, 0.3, 0.001), 0.0);
}

// After build_every a voice switches to any of the 32 spectra at once,
// offline too, without building anything; wave numbers above 31 share the
// last spectrum's set.
TEST(WaveLibrary, EverySpectrumBuiltAheadIsSwitchedToAtOnce) {
  WaveLibrary library(5);
  EXPECT_EQ(library.build_every(), 31u);
  EXPECT_EQ(library.build_every(), 0u);
  library.set_offline(true);
  WaveState state = wave_state_new({}, false, 60.0, &library);
  const test::CountedHeapCalls heap;
  for (std::uint64_t wave = 0; wave < 40; ++wave) {
    EXPECT_NE(wave_select(state, wave), nullptr) << wave;
    EXPECT_EQ(state.wave, wave);
  }
  EXPECT_EQ(library.request(40), library.request(31));
  EXPECT_FALSE(library.has_pending());
  EXPECT_EQ(heap.calls(), 0u);
}

// The audio thread reads while a worker builds: the reader sees the old wave
// until the publish, then the new set whole.
TEST(WaveLibraryThreads, ReaderSeesTheSetPublishedByTheBuilder) {
  WaveLibrary library(0);
  const WaveSet& expected = published(6);
  const double old_value = [&] {
    WaveState s = wave_state_new({}, false, 60.0, &library);
    return wave_build(s, 0, 33.0, 0.125, 0.0);
  }();
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done.load()) {
      if (library.has_pending()) library.build_pending();
      std::this_thread::yield();
    }
  });
  WaveState state = wave_state_new({}, false, 60.0, &library);
  EXPECT_EQ(wave_build(state, 0, 33.0, 0.125, 0.0), old_value);
  double value = old_value;
  for (long n = 0; n < 200'000'000 && state.wave != 6; ++n) {
    value = wave_build(state, 6, 33.0, 0.125, 0.0);
    if (state.wave != 6) {
      ASSERT_EQ(value, old_value);
      std::this_thread::yield();
    }
  }
  done.store(true);
  worker.join();
  ASSERT_EQ(state.wave, 6u);
  EXPECT_EQ(value, static_cast<double>(expected.slots[33 * kWaveBands][256]));
  for (std::size_t s = 0; s < kWaveSlots; ++s) ASSERT_EQ(state.set->slots[s], expected.slots[s]);
}

}  // namespace
}  // namespace engine
