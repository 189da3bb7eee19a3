#include "engine/src/models/kits/console/console_voices.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"
#include "engine/src/tables/console.h"

namespace engine {
namespace {

constexpr double kConsoleVoiceRate = 48000.0;
constexpr double kConsoleH0 = -0.5278640985488892;

KitVoice console_voice(std::size_t row, double tune, std::uint32_t seed = 12345) {
  KitVoice voice;
  voice.row = row;
  voice.spec = &kConsoleVoiceTable[row];
  voice.ratio = std::exp2(tune / 12.0);
  voice.sample_rate = kConsoleVoiceRate;
  voice.seed = seed;
  return voice;
}

// One row's reader, frame by frame, at frame `k` after the strike.
double console_frame(KitVoice& voice, std::size_t k, double decay, double noise) {
  KitVoiceParams params;
  params.decay = decay;
  params.noise = noise;
  return voice.spec->render(voice, params, static_cast<double>(k) / kConsoleVoiceRate);
}

TEST(ConsoleVoices, TheTableHoldsTheTwelvePads) {
  struct Row {
    std::string_view id, code, name, label;
    std::uint8_t note;
    double base_hz, gain, decay, noise;
  };
  const Row rows[] = {
      {"bass", "BD", "BASS DRUM", "BassDrum", 36, 48, 0.62, 0.45, 0.04},
      {"snare", "SD", "SNARE", "Snare", 38, 182, 0.64, 0.22, 0.32},
      {"tom1", "T1", "TOM 1", "Tom", 41, 82, 0.58, 0.42, 0.06},
      {"tom2", "T2", "TOM 2", "Tom", 45, 110, 0.56, 0.4, 0.06},
      {"tom3", "T3", "TOM 3", "Tom", 48, 147, 0.54, 0.38, 0.06},
      {"clap", "CP", "CLAP", "Clap", 39, 1100, 0.6, 0.28, 0.45},
      {"hat", "HH", "HI HAT", "HiHat", 42, 800, 0.48, 0.09, 0.25},
      {"ride", "RD", "RIDE", "Ride", 51, 520, 0.44, 0.35, 0.2},
      {"crash", "CR", "CRASH", "Crash", 49, 312, 0.42, 0.7, 0.3},
      {"cowbell", "CB", "COWBELL", "Cowbell", 56, 562, 0.5, 0.4, 0.04},
      {"conga", "CG", "CONGA", "Conga", 64, 196, 0.52, 0.3, 0.08},
      {"clave", "CL", "CLAVE", "Clave", 75, 1180, 0.46, 0.08, 0.04},
  };
  ASSERT_EQ(std::size(rows), kConsoleVoiceTable.size());
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    const KitVoiceSpec& spec = kConsoleVoiceTable[r];
    const Row& want = rows[r];
    EXPECT_EQ(std::tie(spec.id, spec.code, spec.name, spec.label),
              std::tie(want.id, want.code, want.name, want.label)) << r;
    EXPECT_EQ(std::tuple(spec.note, spec.base_hz, spec.gain, spec.decay_default, spec.noise_default),
              std::tuple(want.note, want.base_hz, want.gain, want.decay, want.noise)) << r;
    // Shared by every row.
    EXPECT_EQ(std::tuple(spec.decay_min, spec.decay_max, spec.tune_default, spec.attack_default, spec.second_tune),
              std::tuple(0.02, 2.0, 0.0, 0.0, false)) << r;
    EXPECT_TRUE(spec.aliases.empty()) << r;
    EXPECT_EQ(std::vector<std::string_view>(spec.controls.begin(), spec.controls.end()),
              (std::vector<std::string_view>{"level", "pitch", "decay", "noise"}));
    EXPECT_EQ(spec.finished, &kit_done_decay) << r;
    // The control table's voice cards start from the same figures.
    const ConsoleVoice& card = kConsoleVoices[r];
    EXPECT_EQ(std::tie(card.key, card.short_id, card.label), std::tie(spec.id, spec.code, spec.name)) << r;
    EXPECT_EQ(std::tuple(card.level, card.decay, card.decay_min, card.decay_max, card.noise),
              std::tuple(spec.gain, spec.decay_default, spec.decay_min, spec.decay_max, spec.noise_default))
        << r;
  }
}

TEST(ConsoleVoices, EachRowReadsItsOwnSound) {
  struct Row {
    ConsoleWave wave;
    double length;
    std::size_t positions;
    double fc, fn;
  };
  const Row rows[] = {
      {console_bass_wave, 0.5, 4096, 2000, 4000},    {console_snare_wave, 0.3, 4096, 3400, 5000},
      {console_tom1_wave, 0.42, 4096, 2400, 3000},   {console_tom2_wave, 0.4, 4096, 2400, 3200},
      {console_tom3_wave, 0.38, 4096, 2400, 3400},   {console_clap_wave, 0.34, 4096, 3000, 2500},
      {console_hat_wave, 0.14, 4096, 7000, 8000},    {console_ride_wave, 0.35, 4096, 2900, 5000},
      {console_crash_wave, 0.7, 8192, 2900, 6000},   {console_cowbell_wave, 0.42, 4096, 2400, 3000},
      {console_conga_wave, 0.32, 4096, 3200, 3200},  {console_clave_wave, 0.1, 4096, 10000, 6000},
  };
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    const ConsoleRowSound& sound = kConsoleRowSounds[r];
    EXPECT_EQ(sound.wave, rows[r].wave) << r;
    EXPECT_EQ(sound.length, rows[r].length) << r;
    EXPECT_EQ(sound.positions, rows[r].positions) << r;
    EXPECT_EQ(sound.lowpass_hz, rows[r].fc) << r;
    EXPECT_EQ(sound.noise_hz, rows[r].fn) << r;
    // The grid holds the wave at its Q positions and nowhere else.
    const std::span<const double> grid = console_wave_grid(r);
    ASSERT_EQ(grid.size(), rows[r].positions) << r;
    const double q = static_cast<double>(rows[r].positions);
    for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{777}, grid.size() - 1}) {
      EXPECT_EQ(grid[i], rows[r].wave(static_cast<double>(i) / q)) << r << " at " << i;
    }
  }
}

TEST(ConsoleVoices, HashNoiseAndWaveValuesByHand) {
  EXPECT_EQ(console_hash_noise(0.0), kConsoleH0);
  // n = floor(65536 x), held to 32 bits.
  EXPECT_EQ(console_hash_noise(1.0 / 65536.0), console_hash_noise(1.5 / 65536.0));
  EXPECT_EQ(console_hash_noise(-3.0), kConsoleH0);
  for (const double x : {0.1, 0.37, 0.99, 1e12}) {
    EXPECT_GE(console_hash_noise(x), -1.0);
    EXPECT_LT(console_hash_noise(x), 1.0);
  }
  // The hat's 317 Hz partial over its 0.14 s: K = 2π × 317 × 0.14.
  EXPECT_DOUBLE_EQ(2.0 * std::numbers::pi * 317.0 * 0.14, 278.8477639326301);
  struct Case {
    ConsoleWave wave;
    double x, value;
  };
  const Case cases[] = {
      {console_bass_wave, 0.5, 0.1617771303294195},
      {console_tom2_wave, 0.25, -0.18488989997627256},
      {console_hat_wave, 0.25, 0.15802854633251315},
      {console_clap_wave, 0.05, 0.0003057293152210483},   // the second burst, 6 ms in
      {console_clap_wave, 0.08, -0.3241706887311505},     // the third burst over the tail
      {console_clave_wave, 0.125, -0.5180631853203322},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.wave(c.x), c.value, 1e-12) << c.x;
  // At x = 0 every partial is at its zero: only the noise burst's share of H(0).
  const double noise_share[] = {0.3, 0.85, 0.34, 0.34, 0.34, 1.25, 0.45, 0.22, 0.26, 0.18, 0.42, 0.55};
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    EXPECT_NEAR(kConsoleRowSounds[r].wave(0.0), noise_share[r] * kConsoleH0, 1e-15) << r;
  }
}

TEST(ConsoleVoices, TheFirstValueReadsPositionZeroThroughClearedStages) {
  for (std::size_t r = 0; r < kConsoleVoiceCount; ++r) {
    KitVoice voice = console_voice(r, 0.0);
    const double c = 1.0 - std::exp(-2.0 * std::numbers::pi * kConsoleRowSounds[r].lowpass_hz / kConsoleVoiceRate);
    const double s = kConsoleRowSounds[r].wave(0.0);
    // Three stages from zero: s × c, then × c, then × c; the envelope is 1.
    EXPECT_NEAR(console_frame(voice, 0, 0.3, 0.0), ((s * c) * c) * c, 1e-15) << r;
  }
}

TEST(ConsoleVoices, NoiseBlendsTheBandAgainstTheWave) {
  // Noise 1: 0.8 × the band-passed noise alone, whatever the wave.
  KitVoice bass = console_voice(0, 0.0, 77);
  KitVoice snare = console_voice(1, 0.0, 77);
  KitVoice band = console_voice(0, 0.0, 77);
  for (std::size_t k = 0; k < 2000; ++k) {
    const double t = static_cast<double>(k) / kConsoleVoiceRate;
    const double b = kit_bandpass(band, kit_noise(band), 4000.0, 1.4);
    const double want = kit_decay(t, 0.3) * (0.8 * b);
    const double got_bass = console_sample_render(bass, 0.3, 1.0, t, console_wave_grid(0), 0.5, 2000, 4000);
    const double got_snare = console_sample_render(snare, 0.3, 1.0, t, console_wave_grid(1), 0.3, 3400, 4000);
    // The same figures to the bit: the voice takes the band's coefficients
    // once, the runtime's band-pass every frame.
    ASSERT_EQ(got_bass, want) << k;
    ASSERT_EQ(got_snare, want) << k;
  }
  // Noise 0: only the low-passed wave, whatever the noise stream.
  KitVoice a = console_voice(3, 0.0, 1);
  KitVoice b = console_voice(3, 0.0, 999);
  bool sounded = false;
  for (std::size_t k = 0; k < 4000; ++k) {
    const double ya = console_frame(a, k, 0.4, 0.0);
    ASSERT_EQ(ya, console_frame(b, k, 0.4, 0.0)) << k;
    sounded = sounded || std::abs(ya) > 0.05;
  }
  EXPECT_TRUE(sounded);
  // Noise beyond 1 counts as 1.
  KitVoice over = console_voice(0, 0.0, 5);
  KitVoice one = console_voice(0, 0.0, 5);
  for (std::size_t k = 0; k < 200; ++k) ASSERT_EQ(console_frame(over, k, 0.3, 3.0), console_frame(one, k, 0.3, 1.0));
}

// The frame a voice's reader first yields 0, and its read phase then.
std::size_t console_silent_from(KitVoice& voice, double decay) {
  std::size_t k = 0;
  while (k < 2000000 && console_frame(voice, k, decay, 0.0) != 0.0) ++k;
  return k;
}

TEST(ConsoleVoices, PitchSetsTheLengthAndTheSweep) {
  struct Case {
    double tune;
    double seconds;
  };
  for (const Case c : {Case{0.0, 0.5}, Case{12.0, 0.25}, Case{-48.0, 8.0}}) {
    KitVoice voice = console_voice(0, c.tune);
    const std::size_t end = console_silent_from(voice, 4.0);
    EXPECT_NEAR(static_cast<double>(end), c.seconds * kConsoleVoiceRate, 1.0) << c.tune;
    // Past its length the reader stands still: no phase step, no noise draw.
    const auto state = voice.state;
    const std::uint32_t seed = voice.seed;
    EXPECT_EQ(console_frame(voice, end + 10, 4.0, 0.5), 0.0);
    EXPECT_EQ(voice.state, state);
    EXPECT_EQ(voice.seed, seed);
  }
  // Twice the pitch reads the wave twice as fast.
  KitVoice normal = console_voice(0, 0.0);
  KitVoice octave = console_voice(0, 12.0);
  for (std::size_t k = 0; k < 3000; ++k) {
    (void)console_frame(normal, k, 1.0, 0.0);
    (void)console_frame(octave, k, 1.0, 0.0);
  }
  EXPECT_NEAR(octave.state[0], 2.0 * normal.state[0], 1e-12);
  EXPECT_NEAR(normal.state[0], 3000.0 / (0.5 * kConsoleVoiceRate), 1e-12);
}

TEST(ConsoleVoices, TheEnvelopeTakesTheShorterOfDecayAndLength) {
  // At ratio 1/16 the bass lasts 8 s: a 4 s decay is the shorter and rules.
  KitVoice four = console_voice(0, -48.0, 3);
  KitVoice long_decay = console_voice(0, -48.0, 3);
  for (std::size_t k = 0; k < 48000; ++k) {
    const double t = static_cast<double>(k) / kConsoleVoiceRate;
    const double a = console_frame(four, k, 4.0, 1.0);
    const double b = console_frame(long_decay, k, 100.0, 1.0);
    if (k % 4000 == 1) {
      EXPECT_NEAR(a, b * std::exp(-6.9078 * t * (1.0 / 4.0 - 1.0 / 8.0)), 1e-12) << k;
    }
  }
  // At ratio 1 a decay past the 0.5 s length is cut to the length.
  KitVoice cut = console_voice(0, 0.0, 4);
  KitVoice at_length = console_voice(0, 0.0, 4);
  for (std::size_t k = 0; k < 30000; ++k) {
    ASSERT_EQ(console_frame(cut, k, 2.0, 0.3), console_frame(at_length, k, 0.5, 0.3)) << k;
  }
}

}  // namespace
}  // namespace engine
