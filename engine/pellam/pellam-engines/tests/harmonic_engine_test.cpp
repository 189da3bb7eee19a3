#include "engine/pellam/pellam-engines/harmonic_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <span>
#include <thread>
#include <vector>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/warm_tables.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"

namespace pellam {
namespace {

constexpr float kHmNaN = std::numeric_limits<float>::quiet_NaN();

// The engine as the layer builds it: no material, no drawn spectrum.
struct HarmonicBuild {
  float rate = 48000.0f;
  EngineCaps caps{};
  MaterialRef material;
  CurveSet tables;
  std::uint8_t layer = 0;
  std::uint8_t slot = 0;

  HarmonicEngine make() const { return HarmonicEngine(rate, 1, caps, material, tables, layer, slot); }
};

MaterialRef harmonic_material(std::vector<float> amps) {
  auto analysis = std::make_shared<SoundAnalysis>();
  for (float amp : amps) analysis->partials.push_back(Partial{.freq = 100.0f, .amp = amp});
  auto material = std::make_shared<Material>();
  material->payload = Recording{};
  material->analysis = analysis;
  return material;
}

// `count` samples of one voice in the layer's 16-sample calls at a steady
// pitch (semitones from A4).
std::vector<float> render_harmonic(HarmonicEngine& engine, unsigned voice, const SourceParams& params, float pitch,
                                 std::size_t count) {
  std::vector<float> out(count);
  for (std::size_t at = 0; at < count; at += 16) {
    const std::size_t n = std::min<std::size_t>(16, count - at);
    engine.render(voice, params, PitchLane{.start = pitch, .end = pitch}, std::nullopt,
                  std::span<float>(out).subspan(at, n));
  }
  return out;
}

// Sine amplitude of harmonic h (from 1) of a signal holding a whole number of
// `period`-sample cycles.
double harmonic_amplitude(std::span<const float> x, double period, unsigned h) {
  std::complex<double> acc = 0.0;
  const double w = 2.0 * std::numbers::pi * h / period;
  for (std::size_t n = 0; n < x.size(); ++n) acc += static_cast<double>(x[n]) * std::polar(1.0, -w * n);
  return 2.0 * std::abs(acc) / static_cast<double>(x.size());
}

double signal_energy(std::span<const float> x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return sum;
}

// The level of each partial as the engine should compute it, in doubles.
std::vector<double> harmonic_expected_levels(std::span<const double> mixed, double parity, double tilt, std::size_t q) {
  std::vector<double> levels(mixed.size());
  const double g = std::pow(10.0, -100.0 * parity * parity / 20.0);
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    const bool even_number = i % 2 == 1;
    const bool thinned = parity > 0 ? even_number : (parity < 0 && !even_number && i > 0);
    levels[i] = mixed[i] * (thinned ? g : 1.0) * std::pow(10.0, tilt * std::log2(i + 1.0) / 20.0);
  }
  const double s = std::accumulate(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(q), 0.0);
  for (double& level : levels) level /= s;
  return levels;
}

struct HarmonicSoundingCase {
  const char* what;
  float a4;
  float pitch;
  std::uint8_t quality;
  std::uint16_t limit;
  std::uint16_t cap;
  unsigned sounding;  // partials at 1 / sounding each; none above
};

// A flat spectrum sounds exactly the partials below the Nyquist frequency
// that the quality, the limit and the cap allow, each at 1/Q.
TEST(HarmonicEngine, SoundsThePartialsBelowNyquistThatTheCapsAllowAtOneOverQ) {
  const HarmonicSoundingCase cases[] = {
      {"A4 at 48 kHz stops below 55 x 440 = 24200", 440.0f, 0.0f, 2, 512, 512, 54},
      {"Draft caps a low note at 64", 100.0f, 0.0f, 0, 512, 512, 64},
      {"Standard under Nyquist's 239", 100.0f, 0.0f, 1, 512, 512, 239},
      {"Standard caps at 256", 50.0f, 0.0f, 1, 512, 512, 256},
      {"Render reaches Nyquist's 479", 50.0f, 0.0f, 2, 512, 512, 479},
      {"the limit row", 50.0f, 0.0f, 2, 100, 512, 100},
      {"the engine's cap", 50.0f, 0.0f, 2, 512, 32, 32},
      {"a cap of 0 is none", 50.0f, 0.0f, 2, 300, 0, 300},
      {"limit 0 still sounds the fundamental", 50.0f, 0.0f, 2, 0, 512, 1},
      {"four octaves up: 3 x 7040 Hz", 440.0f, 48.0f, 2, 512, 512, 3},
  };
  for (const HarmonicSoundingCase& c : cases) {
    SCOPED_TRACE(c.what);
    HarmonicBuild build;
    build.caps.partials = c.cap;
    HarmonicEngine engine = build.make();
    engine.note_on(0, SourceNote{.id = 77});
    const double f0 = c.a4 * std::exp2(c.pitch / 12.0);
    // Whole cycles of f0 at 48 kHz.
    const double period = 48000.0 / f0;
    const auto cycles = static_cast<std::size_t>(std::lround(48000.0 / std::gcd(48000L, std::lround(f0))));
    const std::size_t length = cycles * std::max<std::size_t>(1, 960 / cycles);
    const HarmonicExtras params{.a4 = c.a4, .limit = c.limit, .quality = c.quality};
    const std::vector<float> out = render_harmonic(engine, 0, params, c.pitch, length);
    double harmonic_energy = 0.0;
    for (unsigned h = 1; h <= c.sounding + 3 && h * f0 < 24000.0; ++h) {
      const double amp = harmonic_amplitude(out, period, h);
      const double want = h <= c.sounding ? 1.0 / c.sounding : 0.0;
      EXPECT_NEAR(amp, want, 2e-6 + want * 1e-4) << "harmonic " << h;
      harmonic_energy += amp * amp / 2.0;
    }
    // Nothing else: no partial above Nyquist folded back.
    EXPECT_NEAR(signal_energy(out) / static_cast<double>(out.size()), harmonic_energy, 1e-8);
  }
}

TEST(HarmonicEngine, AFundamentalAboveNyquistIsSilent) {
  HarmonicEngine engine = HarmonicBuild{}.make();
  engine.note_on(0, SourceNote{.id = 5});
  // 28160 Hz, and a pitch that is not a number (no frequency at all).
  for (float pitch : {72.0f, kHmNaN}) {
    const std::vector<float> out = render_harmonic(engine, 0, HarmonicExtras{.quality = 2}, pitch, 64);
    for (float v : out) EXPECT_EQ(v, 0.0f) << pitch;
  }
}

struct HarmonicLevelCase {
  const char* what;
  std::vector<float> table;     // a.hm1; empty: none drawn
  std::vector<float> peaks;     // the material's analysis; empty: none
  HarmonicExtras params;
  unsigned voice;
  std::vector<double> spectrum_a;  // as the engine should have read them
  std::vector<double> spectrum_b;
  double tilt;  // after the member's width
};

// Spectra A and B, their morph, parity both ways and the tilt, through the
// amplitudes the engine sounds: 16 partials of 100 Hz at 48 kHz.
TEST(HarmonicEngine, LevelsFollowMorphParityAndTilt) {
  const std::vector<double> flat(16, 1.0);
  const std::vector<double> none(16, 0.0);
  const std::vector<double> drawn = {1, 0.5, 0.25, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<double> peaks = {1, 0.5, 0, 0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const HarmonicExtras base{.a4 = 100.0f, .limit = 16, .quality = 2};
  auto with = [&base](auto change) {
    HarmonicExtras p = base;
    change(p);
    return p;
  };
  const HarmonicLevelCase cases[] = {
      {"no table, no material: all partials alike", {}, {}, base, 0, flat, none, 0.0},
      {"a short table, clamped, zeros after", {1, 0.5, 0.25, 2, -1, kHmNaN}, {}, base, 0, drawn, none, 0.0},
      {"morph 1 plays the analysis peaks scaled to the largest", {}, {4, 2, -3, 1, kHmNaN},
       with([](HarmonicExtras& p) { p.morph = 1.0f; }), 0, flat, peaks, 0.0},
      {"morph half way", {1, 0.5, 0.25, 2}, {4, 2, -3, 1}, with([](HarmonicExtras& p) { p.morph = 0.5f; }), 0,
       drawn, peaks, 0.0},
      {"morph past 1 holds at 1", {}, {4, 2, -3, 1}, with([](HarmonicExtras& p) { p.morph = 3.0f; }), 0, flat,
       peaks, 0.0},
      {"parity 0.3 thins the even partials by 9 dB", {}, {}, with([](HarmonicExtras& p) { p.parity = 0.3f; }), 0,
       flat, none, 0.0},
      {"parity -0.3 thins 3, 5, 7 by 9 dB", {}, {}, with([](HarmonicExtras& p) { p.parity = -0.3f; }), 0, flat,
       none, 0.0},
      {"tilt -6 dB per octave", {}, {}, with([](HarmonicExtras& p) { p.tilt = -6.0f; }), 0, flat, none, -6.0},
      {"tilt past 12 holds at 12", {}, {}, with([](HarmonicExtras& p) { p.tilt = 40.0f; }), 0, flat, none, 12.0},
      {"first of three members, width 0.5: 3 dB down", {}, {},
       with([](HarmonicExtras& p) { p.spread1 = 0.5f, p.unison = 3; }), 0, flat, none, -3.0},
      {"middle member keeps the tilt", {}, {}, with([](HarmonicExtras& p) { p.spread1 = 0.5f, p.unison = 3; }), 1,
       flat, none, 0.0},
      {"last member, both widths", {}, {},
       with([](HarmonicExtras& p) { p.tilt = 1.0f, p.spread1 = 0.5f, p.spread2 = -0.25f, p.unison = 3; }), 2, flat,
       none, 2.5},
  };
  for (const HarmonicLevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    HarmonicBuild build;
    if (!c.table.empty()) build.tables.spectra["a.hm1"] = c.table;
    if (!c.peaks.empty()) build.material = harmonic_material(c.peaks);
    HarmonicEngine engine = build.make();
    engine.note_on(c.voice, SourceNote{.id = 3});
    const std::vector<float> out = render_harmonic(engine, c.voice, c.params, 0.0f, 960);
    const double morph = std::min(std::max(static_cast<double>(c.params.morph), 0.0), 1.0);
    std::vector<double> mixed(16);
    for (std::size_t i = 0; i < 16; ++i) mixed[i] = c.spectrum_a[i] + (c.spectrum_b[i] - c.spectrum_a[i]) * morph;
    const std::vector<double> want = harmonic_expected_levels(mixed, c.params.parity, c.tilt, 16);
    for (unsigned h = 1; h <= 18; ++h) {
      const double level = h <= 16 ? want[h - 1] : 0.0;
      EXPECT_NEAR(harmonic_amplitude(out, 480.0, h), std::fabs(level), 2e-6 + std::fabs(level) * 1e-4)
          << "harmonic " << h;
    }
  }
}

// Full parity is a 100 dB cut: measured against the partials it keeps.
TEST(HarmonicEngine, FullParityCutsOneSetOfPartialsByAHundredDecibels) {
  for (const float parity : {1.0f, -1.0f}) {
    SCOPED_TRACE(parity);
    HarmonicEngine engine = HarmonicBuild{}.make();
    engine.note_on(0, SourceNote{.id = 9});
    const std::vector<float> out =
        render_harmonic(engine, 0, HarmonicExtras{.parity = parity, .a4 = 100.0f, .limit = 8, .quality = 2}, 0, 960);
    // Kept: 1 3 5 7 for parity 1; 1 2 4 6 8 for parity -1.
    const std::vector<unsigned> kept = parity > 0 ? std::vector<unsigned>{1, 3, 5, 7} : std::vector<unsigned>{1, 2, 4, 6, 8};
    const std::vector<unsigned> cut = parity > 0 ? std::vector<unsigned>{2, 4, 6, 8} : std::vector<unsigned>{3, 5, 7};
    const double full = harmonic_amplitude(out, 480.0, 1);
    for (unsigned h : kept) EXPECT_NEAR(harmonic_amplitude(out, 480.0, h), full, full * 1e-4) << h;
    for (unsigned h : cut) {
      EXPECT_NEAR(harmonic_amplitude(out, 480.0, h) / full, 1e-5, 3e-6) << h;
    }
  }
}

TEST(HarmonicEngine, SpectrumTableOfTheSourceByLayerAndSlot) {
  CurveSet tables;
  tables.spectra["a.hm1"] = {-0.5f, 0.25f, 2.0f};
  tables.spectra["b.hm3"] = {kHmNaN, 0.5f};
  tables.spectra["a.hm2"] = std::vector<float>(600, 0.75f);
  struct Case {
    std::uint8_t layer, index;
    std::vector<float> head;  // then zeros, or ones when `ones`
    bool ones;
  };
  const Case cases[] = {
      {0, 0, {0.0f, 0.25f, 1.0f}, false},
      {1, 2, {0.0f, 0.5f}, false},
      {0, 2, {}, true},  // a.hm3 is not drawn
      {1, 0, {}, true},
      {7, 1, {}, true},  // any layer but 0 is "b": b.hm2 is not drawn
  };
  for (const Case& c : cases) {
    const HarmonicSpectrum levels = spectrum_b_levels(tables, c.layer, c.index);
    for (std::size_t i = 0; i < kHarmonicPartials; ++i) {
      const float want = i < c.head.size() ? c.head[i] : (c.ones ? 1.0f : 0.0f);
      ASSERT_EQ(levels[i], want) << int(c.layer) << "/" << int(c.index) << " entry " << i;
    }
  }
  const HarmonicSpectrum long_table = spectrum_b_levels(tables, 0, 1);
  EXPECT_TRUE(std::ranges::all_of(long_table, [](float v) { return v == 0.75f; }));
  // Index 255 names source 256; the key is still found by its digits.
  tables.spectra["a.hm256"] = {0.125f};
  EXPECT_EQ(spectrum_b_levels(tables, 0, 255)[0], 0.125f);
  EXPECT_EQ(spectrum_b_levels(tables, 0, 255)[1], 0.0f);
}

TEST(HarmonicEngine, TiltGainPerPartial) {
  struct Case {
    float tilt;
    std::uint16_t n;
    double gain;
  };
  const Case cases[] = {
      {-6.0f, 2, 0.5011872336272722},  // 10^(-6/20)
      {-6.0f, 1, 1.0},
      {12.0f, 1, 1.0},
      {0.0f, 512, 1.0},
      {12.0f, 4, 15.848931924611133},  // 24 dB
      {-12.0f, 512, 3.981071705534973e-06},  // 108 dB down
      {3.0f, 3, 1.7287984922393647},  // 3 log2(3) dB
      {1.0f, 0, 0.0},  // log2(0) read as -1074: 2^-178.4 is below the f32 range
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(partial_tilt_gain(c.tilt, c.n), c.gain, c.gain * 2e-7) << c.tilt << " dB/oct, partial " << c.n;
  }
}

TEST(HarmonicEngine, CostCountsThePartialsTheQualityAllows) {
  struct Case {
    std::uint8_t quality;
    std::uint16_t limit;
    std::uint16_t cap;
    float cost;
  };
  const Case cases[] = {
      {0, 512, 512, 64 * 3.5f}, {1, 512, 512, 256 * 3.5f}, {2, 512, 512, 512 * 3.5f}, {7, 512, 512, 512 * 3.5f},
      {2, 100, 512, 100 * 3.5f}, {2, 0, 512, 3.5f},       {2, 512, 16, 16 * 3.5f},   {2, 600, 0, 512 * 3.5f},
  };
  for (const Case& c : cases) {
    HarmonicBuild build;
    build.caps.partials = c.cap;
    const HarmonicEngine engine = build.make();
    // The quality asked, not the record's, sets the count.
    EXPECT_EQ(engine.cost(HarmonicExtras{.limit = c.limit, .quality = 0}, c.quality), c.cost)
        << int(c.quality) << " " << c.limit << " " << c.cap;
  }
  const HarmonicEngine engine = HarmonicBuild{}.make();
  EXPECT_EQ(engine.cost(ModalExtras{}, 2), 0.0f);
  EXPECT_EQ(engine.cost(SampleExtras{}, 2), 0.0f);
  EXPECT_EQ(engine.kind(), 5);
  EXPECT_EQ(engine.build_arg(), 1u);
}

const HarmonicExtras kHarmonicPlay{.tilt = -3.0f, .morph = 0.0f, .limit = 200, .quality = 2};

// A note on a voice that has sounded: Free and Reset filter let the phase run
// on, Reset osc and Reset all start it again from the new note's seed.
TEST(HarmonicEngine, OnsetKeepsOrRestartsTheRunningPhase) {
  for (std::uint8_t onset = 0; onset < 4; ++onset) {
    SCOPED_TRACE(int(onset));
    HarmonicEngine played = HarmonicBuild{}.make();
    HarmonicEngine unbroken = HarmonicBuild{}.make();
    HarmonicEngine fresh = HarmonicBuild{}.make();
    played.note_on(2, SourceNote{.id = 11, .onset = onset});
    unbroken.note_on(2, SourceNote{.id = 11, .onset = onset});
    (void)render_harmonic(played, 2, kHarmonicPlay, -5.0f, 100);
    const std::vector<float> before = render_harmonic(unbroken, 2, kHarmonicPlay, -5.0f, 100);
    played.note_on(2, SourceNote{.id = 4093, .onset = onset});
    fresh.note_on(2, SourceNote{.id = 4093, .onset = onset});
    const std::vector<float> after = render_harmonic(played, 2, kHarmonicPlay, -5.0f, 64);
    const std::vector<float> ran_on = render_harmonic(unbroken, 2, kHarmonicPlay, -5.0f, 64);
    const std::vector<float> restarted = render_harmonic(fresh, 2, kHarmonicPlay, -5.0f, 64);
    EXPECT_NE(ran_on, restarted);
    EXPECT_EQ(after, onset_restarts(onset) ? restarted : ran_on);
  }
}

TEST(HarmonicEngine, SameNoteSameSoundOtherSlotOtherPhase) {
  HarmonicBuild build;
  HarmonicEngine a = build.make();
  HarmonicEngine b = build.make();
  build.slot = 1;
  HarmonicEngine other_slot = build.make();
  const SourceNote note{.pitch = 60.0f, .id = 0x17156075, .part = 1};
  for (HarmonicEngine* e : {&a, &b, &other_slot}) e->note_on(3, note);
  const std::vector<float> first = render_harmonic(a, 3, kHarmonicPlay, 0.0f, 160);
  EXPECT_EQ(first, render_harmonic(b, 3, kHarmonicPlay, 0.0f, 160));
  EXPECT_NE(first, render_harmonic(other_slot, 3, kHarmonicPlay, 0.0f, 160));
  // Another id, another part, another voice: other phases too.
  HarmonicEngine c = HarmonicBuild{}.make();
  c.note_on(3, SourceNote{.pitch = 60.0f, .id = 0x17156075, .part = 0});
  EXPECT_NE(first, render_harmonic(c, 3, kHarmonicPlay, 0.0f, 160));
}

TEST(HarmonicEngine, VoiceIndexAboveSevenActsOnSeven) {
  HarmonicEngine high = HarmonicBuild{}.make();
  HarmonicEngine seven = HarmonicBuild{}.make();
  HarmonicEngine untouched = HarmonicBuild{}.make();
  high.note_on(12, SourceNote{.id = 21});
  seven.note_on(7, SourceNote{.id = 21});
  EXPECT_EQ(render_harmonic(high, 12, kHarmonicPlay, 3.0f, 80), render_harmonic(seven, 7, kHarmonicPlay, 3.0f, 80));
  // Voice 6 was left alone: it still starts from phase 0, as in a new engine.
  EXPECT_EQ(render_harmonic(high, 6, kHarmonicPlay, 3.0f, 80), render_harmonic(untouched, 6, kHarmonicPlay, 3.0f, 80));
}

// Voices of one engine at different tilts, qualities and morphs, rendered in
// turn, sound as each would alone: what one voice's levels were computed from
// never leaks into another's.
TEST(HarmonicEngine, VoicesInTurnSoundAsEachAlone) {
  struct Step {
    unsigned voice;
    HarmonicExtras params;
  };
  const HarmonicExtras wide{.tilt = 2.0f, .spread1 = 1.0f, .limit = 512, .unison = 3, .quality = 0};
  HarmonicExtras draft_morph = wide;
  draft_morph.morph = 0.7f;
  HarmonicExtras render_quality = wide;
  render_quality.quality = 2;
  const Step steps[] = {{0, wide},         {2, wide},           {0, render_quality}, {1, wide},
                        {2, draft_morph},  {0, render_quality}, {2, render_quality}, {1, draft_morph}};
  HarmonicBuild build;
  build.material = harmonic_material({0.2f, 1.0f, 0.4f});
  HarmonicEngine shared = build.make();
  std::vector<HarmonicEngine> alone;
  for (unsigned v = 0; v < 3; ++v) {
    alone.push_back(build.make());
    shared.note_on(v, SourceNote{.id = 31});
    alone[v].note_on(v, SourceNote{.id = 31});
  }
  for (const Step& step : steps) {
    EXPECT_EQ(render_harmonic(shared, step.voice, step.params, -40.0f, 32),
              render_harmonic(alone[step.voice], step.voice, step.params, -40.0f, 32))
        << "voice " << step.voice;
  }
}

TEST(HarmonicEngine, AnotherFamilysRecordWritesZerosAndLeavesTheVoiceAlone) {
  HarmonicEngine engine = HarmonicBuild{}.make();
  HarmonicEngine reference = HarmonicBuild{}.make();
  engine.note_on(1, SourceNote{.id = 99});
  reference.note_on(1, SourceNote{.id = 99});
  (void)render_harmonic(engine, 1, kHarmonicPlay, 0.0f, 32);
  (void)render_harmonic(reference, 1, kHarmonicPlay, 0.0f, 32);
  const SourceParams foreign[] = {AnalogueParams{}, WavetableParams{}, SampleExtras{}, ModalExtras{}};
  for (const SourceParams& params : foreign) {
    std::vector<float> out(16, 0.5f);
    engine.render(1, params, PitchLane{.start = 12.0f, .end = 12.0f}, std::nullopt, out);
    EXPECT_TRUE(std::ranges::all_of(out, [](float v) { return v == 0.0f; }));
  }
  EXPECT_EQ(render_harmonic(engine, 1, kHarmonicPlay, 0.0f, 64), render_harmonic(reference, 1, kHarmonicPlay, 0.0f, 64));
}

// A pitch too high for any double to hold the frequency leaves the phase
// undefined; the voice starts again from 0 and sounds at the next sane pitch.
TEST(HarmonicEngine, AnOverflowingPitchDoesNotSilenceTheVoiceForGood) {
  HarmonicEngine engine = HarmonicBuild{}.make();
  HarmonicEngine reference = HarmonicBuild{}.make();
  engine.note_on(0, SourceNote{.id = 1});
  const std::vector<float> overflow = render_harmonic(engine, 0, kHarmonicPlay, 20000.0f, 16);
  EXPECT_TRUE(std::ranges::all_of(overflow, [](float v) { return v == 0.0f; }));
  // The untouched voice 0 of another engine starts from phase 0 as well.
  EXPECT_EQ(render_harmonic(engine, 0, kHarmonicPlay, 0.0f, 64), render_harmonic(reference, 0, kHarmonicPlay, 0.0f, 64));
}

TEST(HarmonicEngine, NoteOnRenderAndCostAllocateNothing) {
  HarmonicBuild build;
  build.tables.spectra["a.hm1"] = {1.0f, 0.3f, 0.6f};
  build.material = harmonic_material({1.0f, 0.5f, 0.25f});
  HarmonicEngine engine = build.make();
  std::vector<float> out(16);
  PitchLane lane{.per_sample = true};
  for (std::size_t i = 0; i < 16; ++i) lane.pitches[i] = -12.0f + static_cast<float>(i);
  std::size_t calls = 0;
  float total_cost = 0.0f;
  {
    engine::test::CountedHeapCalls heap;
    for (unsigned block = 0; block < 400; ++block) {
      const unsigned voice = block % 9;
      if (block % 50 == 0) engine.note_on(voice, SourceNote{.id = 2 * block + 1, .onset = std::uint8_t(block % 4)});
      // Every few blocks a parameter moves, so levels are recomputed too.
      const HarmonicExtras params{.tilt = static_cast<float>(block % 5) - 2.0f,
                                  .morph = 0.1f * static_cast<float>(block % 3),
                                  .parity = block % 7 == 0 ? -0.5f : 0.25f,
                                  .spread1 = 0.5f,
                                  .limit = 512,
                                  .unison = 4,
                                  .quality = static_cast<std::uint8_t>(block % 3)};
      engine.render(voice, params, block % 2 == 0 ? lane : PitchLane{.start = -30.0f, .end = 10.0f}, std::nullopt,
                    out);
      total_cost += engine.cost(params, static_cast<std::uint8_t>(block % 3));
    }
    calls = heap.calls();
  }
  EXPECT_EQ(calls, 0u);
  EXPECT_GT(total_cost, 0.0f);
}

TEST(HarmonicEngine, FactoryDropsTheMaterialOnceCopied) {
  MaterialRef material = harmonic_material({0.5f, 1.0f});
  const std::unique_ptr<SoundEngine> engine =
      make_harmonic_engine(44100.0f, 1, EngineCaps{}, material, CurveSet{}, 1, 2);
  EXPECT_EQ(material.use_count(), 1);
  EXPECT_EQ(engine->kind(), 5);
  EXPECT_EQ(engine->build_arg(), 1u);
}

// The engine computes with the project's own series in a fixed order, so
// every build must give these bits; the hash was recorded once from this code.
TEST(HarmonicEngine, SameBitsInEveryBuild) {
  HarmonicBuild build;
  build.rate = 44100.0f;
  build.tables.spectra["a.hm2"] = {1.0f, 0.2f, 0.7f, 0.1f, 0.9f, 0.05f, 0.4f};
  build.material = harmonic_material({0.3f, 1.0f, 0.5f, 0.25f, 0.8f, 0.1f});
  build.slot = 1;
  HarmonicEngine engine = build.make();
  engine.note_on(2, SourceNote{.pitch = 57.0f, .id = 0x2545F491u, .part = 1});
  std::vector<float> out(400);
  const HarmonicExtras params{.tilt = -3.0f, .morph = 0.4f, .parity = -0.3f, .a4 = 442.0f, .spread1 = 0.6f,
                              .spread2 = -0.2f, .limit = 300, .unison = 5, .quality = 2};
  // A glide, then a per-sample block, then a steady note: every path of the
  // render enters the hash.
  for (std::size_t at = 0; at < 160; at += 16) {
    engine.render(2, params, PitchLane{.start = -12.0f + at / 16.0f, .end = -11.0f + at / 16.0f}, std::nullopt,
                  std::span<float>(out).subspan(at, 16));
  }
  PitchLane lane{.per_sample = true};
  for (std::size_t i = 0; i < 16; ++i) lane.pitches[i] = 7.0f - 0.5f * static_cast<float>(i);
  engine.render(2, params, lane, std::nullopt, std::span<float>(out).subspan(160, 16));
  for (std::size_t at = 176; at < 400; at += 16) {
    engine.render(2, params, PitchLane{.start = 3.0f, .end = 3.0f}, std::nullopt,
                  std::span<float>(out).subspan(at, 16));
  }
  // Normalised levels bound the sum of the partials by 1.
  const float peak = std::ranges::max(out, {}, [](float v) { return std::fabs(v); });
  EXPECT_GT(std::fabs(peak), 0.1f);
  EXPECT_LE(std::fabs(peak), 1.0f);
  const std::uint64_t hash = test::bits_hash(out);
  EXPECT_EQ(hash, 0xce72b2168c858a24ull) << std::hex << "0x" << hash;
}

TEST(HarmonicSineTable, OneCycleWithExactQuarterPoints) {
  const HarmonicSineTable& table = harmonic_sine_table();
  EXPECT_EQ(table[0], 0.0f);
  EXPECT_EQ(table[1024], 1.0f);
  EXPECT_EQ(table[2048], 0.0f);
  EXPECT_EQ(table[3072], -1.0f);
  EXPECT_EQ(table[4096], 0.0f);
  for (std::size_t i = 0; i <= kHarmonicSineSteps; ++i) {
    ASSERT_NEAR(table[i], std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 4096.0), 6e-8) << i;
  }
  // The tabled logarithms are the series' own bits, so levels computed from
  // them match partial_tilt_gain exactly.
  for (std::size_t n = 0; n <= kHarmonicNumbers; ++n) {
    ASSERT_EQ(harmonic_tables().log2_number[n], log2_series(static_cast<double>(n))) << n;
  }
}

// Run alone (as ctest runs each test), the warm-up is the table's first
// caller; an engine built and played on the audio thread afterwards builds
// nothing there.
TEST(HarmonicSineTable, WarmedBeforeTheAudioThreadAsks) {
  warm_pellam_tables();
  const TableBuilds warmed = harmonic_table_builds();
  EXPECT_EQ(warmed.total, 1u);
  std::thread audio([] {
    common::AudioThreadScope marked;
    HarmonicEngine engine = HarmonicBuild{}.make();
    engine.note_on(0, SourceNote{});
    (void)render_harmonic(engine, 0, kHarmonicPlay, 0.0f, 64);
  });
  audio.join();
  EXPECT_EQ(harmonic_table_builds().total, warmed.total);
  EXPECT_EQ(harmonic_table_builds().on_audio_thread, 0u);
}

}  // namespace
}  // namespace pellam
