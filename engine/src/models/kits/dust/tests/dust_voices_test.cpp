/*
 * Checks the Dust's sources from their table to their sound. The first tests compare the voice
 * table with a second copy of its values and the word functions with numbers worked by hand. The
 * rest render a single voice frame by frame through its row's render function and measure the
 * output: where it ends, how fast it oscillates, how it fades and how it is quantized. The helpers
 * in the middle build the parameters, run the voice and find its last sounding frame.
 */
#include "engine/src/models/kits/dust/dust_voices.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/kits/dust/dust_settings.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"
#include "engine/src/tables/dust.h"

namespace engine {
namespace {

// Times in these tests are frame counts over this rate, so 4,800 frames are 0.1 s.
constexpr double kDustTestRate = 48000.0;

TEST(DustVoices, TableRowsAreTheSourcesOfTheSoundMemory) {
  // `words` is a double because the stored lengths are fractional. They come to 26,040 words for
  // each second of sound: the kick's 0.5 s gives 13,020. Toms 4 to 6 store 0.42 s, or 10,936.8
  // words, although their default decays are shorter.
  struct Row {
    std::string_view id, code, name, label;
    int note;
    double gain, decay, words;
  };
  const Row rows[] = {
      {"kick", "KIK", "KICK", "Kick", 36, 0.62, 0.5, 13020},
      {"snare", "SNR", "SNARE", "Snare", 38, 0.64, 0.3, 7812},
      {"clap", "CLP", "CLAP", "Clap", 39, 0.6, 0.34, 8853.6},
      {"tom1", "T1", "TOM 1", "Tom", 41, 0.55, 0.42, 10936.8},
      {"tom2", "T2", "TOM 2", "Tom", 43, 0.55, 0.42, 10936.8},
      {"tom3", "T3", "TOM 3", "Tom", 45, 0.55, 0.42, 10936.8},
      {"rim", "RIM", "RIM", "RimShot", 37, 0.44, 0.09, 2343.6},
      {"hat", "HAT", "HAT", "HiHat", 42, 0.46, 0.14, 3645.6},
      {"hatop", "HOP", "HATOP", "OpenHiHat", 46, 0.5, 0.42, 10936.8},
      {"crash", "CRS", "CRASH", "Crash", 49, 0.42, 1.6, 41664},
      {"ride", "RD", "RIDE", "Ride", 51, 0.44, 0.9, 23436},
      {"perc", "PRC", "PERC", "Percussion", 75, 0.48, 0.18, 4687.2},
      {"bell", "BEL", "BELL", "Bell", 14, 0.5, 1.2, 31248},
      {"kick2", "K2", "KICK 2", "Kick", 35, 0.56, 0.38, 9895.2},
      {"snar2", "S2", "SNARE 2", "Snare", 40, 0.6, 0.26, 6770.4},
      {"clap2", "C2", "CLAP 2", "Clap", 77, 0.54, 0.24, 6249.6},
      {"tom4", "T4", "TOM 4", "Tom", 47, 0.52, 0.4, 10936.8},
      {"tom5", "T5", "TOM 5", "Tom", 48, 0.52, 0.4, 10936.8},
      {"tom6", "T6", "TOM 6", "Tom", 50, 0.5, 0.38, 10936.8},
      {"shake", "SHK", "SHAKE", "Shaker", 54, 0.48, 0.22, 5728.8},
      {"zap", "ZAP", "ZAP", "Vibraslap", 58, 0.48, 0.3, 7812},
      {"vox", "VOX", "VOICE", "Voice", 53, 0.5, 0.75, 19530},
      {"thud", "THD", "THUD", "Thud", 64, 0.52, 0.34, 8853.6},
      {"amb", "AMB", "AMB", "Ambience", 55, 0.4, 1.4, 36456},
      {"cow", "COW", "COW", "Cowbell", 56, 0.5, 0.3, 7812},
      {"glass", "GLS", "GLASS", "Glass", 76, 0.46, 0.55, 14322},
  };
  // The loop below indexes both tables with the same r, so a row missing here has to stop the
  // build rather than be read past the end.
  static_assert(std::size(rows) == kDustVoiceCount);
  for (std::size_t r = 0; r < kDustVoiceCount; ++r) {
    const KitVoiceSpec& spec = kDustVoiceTable[r];
    const Row& want = rows[r];
    EXPECT_EQ(spec.id, want.id) << r;
    EXPECT_EQ(spec.code, want.code) << r;
    EXPECT_EQ(spec.name, want.name) << r;
    EXPECT_EQ(spec.label, want.label) << r;
    EXPECT_EQ(spec.note, want.note) << r;
    EXPECT_EQ(spec.gain, want.gain) << r;
    EXPECT_EQ(spec.decay_default, want.decay) << r;
    EXPECT_EQ(kDustStoredWords[r], want.words) << r;
    EXPECT_TRUE(spec.aliases.empty()) << r;
    // This one is an ASSERT because the next lines index the list; with fewer entries they would
    // read beyond it.
    ASSERT_EQ(spec.controls.size(), 3U) << r;
    EXPECT_EQ(spec.controls[0], "level");
    EXPECT_EQ(spec.controls[1], "tune");
    EXPECT_EQ(spec.controls[2], "decay");
    EXPECT_EQ(spec.base_hz, 0.0);
    EXPECT_EQ(spec.decay_min, 0.01);
    EXPECT_EQ(spec.decay_max, 2.0);
    EXPECT_EQ(spec.finished, &kit_done_decay);
    EXPECT_FALSE(spec.second_tune);
    ASSERT_NE(spec.render, nullptr);
    // The control table names and lengthens the same sources.
    EXPECT_EQ(kDustSourceTable[r].entry.id, spec.id) << r;
    EXPECT_EQ(kDustSourceTable[r].entry.label, spec.name) << r;
    EXPECT_EQ(kDustSourceTable[r].decay, spec.decay_default) << r;
  }
}

TEST(DustVoices, WordFunctionsGiveTheirFormulasValues) {
  // `tau` is the time into the stored sound in seconds and `n` is the noise value handed to the
  // word function. Passing the noise in makes the result repeatable.
  struct Case {
    std::size_t row;
    double tau;
    double n;
    double word;
  };
  // Worked from the sounds' formulas by hand.
  const Case cases[] = {
      {0, 0.01, 0.5, 0.8793551476577389},      // kick
      {1, 0.02, -0.25, -0.29768624916900455},  // snare
      {2, 0.025, 0.5, 0.4252200034887683},     // clap: its third burst and its tail
      {5, 0.05, 0.1, -0.019897309595227536},   // tom3
      {20, 0.012, 0.5, 0.5988914332597128},    // zap, rattle open
      {20, 0.016, 0.5, 0.06822539108380286},   // zap, rattle closed
      {24, 0.003, 0.9, 0.0304359250478645},    // cow
      {23, 0.5, -0.75, -0.11762060489941294},  // amb
  };
  for (const Case& c : cases) EXPECT_NEAR(kDustWords[c.row](c.tau, c.n), c.word, 1e-12) << c.row;
}

// The noise is the second argument, so a source that ignores it must give exactly equal words for
// 1 and −1. Row 24 is the cow and row 23 the amb.
TEST(DustVoices, CowHasNoNoiseAndAmbStartsSilent) {
  for (const double tau : {0.0, 0.004, 0.05, 0.2}) {
    EXPECT_EQ(kDustWords[24](tau, 1.0), kDustWords[24](tau, -1.0)) << tau;
  }
  EXPECT_EQ(kDustWords[23](0.0, 0.9), 0.0);
  EXPECT_EQ(kDustWords[23](0.0, -0.9), 0.0);
  // Every other source but the cow hears its noise.
  for (std::size_t r = 0; r < kDustVoiceCount; ++r) {
    if (r == 24) continue;
    // The time is 0.01 s rather than 0 because the amb is silent at 0 whatever its noise, which
    // would make its two words equal.
    EXPECT_NE(kDustWords[r](0.01, 1.0), kDustWords[r](0.01, -1.0)) << r;
  }
}

// Renders one voice of `row` with `params` straight through its row.
std::vector<double> dust_voice_run(std::size_t row, const KitVoiceParams& params, std::size_t frames) {
  // The voice has to carry its rate, row and table entry before the first render call, as no
  // trigger sets them here.
  KitVoice voice;
  voice.sample_rate = kDustTestRate;
  voice.row = row;
  voice.spec = &kDustVoiceTable[row];
  voice.params = params;
  std::vector<double> out(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    out[f] = kDustVoiceTable[row].render(voice, params, static_cast<double>(f) / kDustTestRate);
  }
  return out;
}

KitVoiceParams dust_test_params(double tune, double decay, double start = 0.0) {
  KitVoiceParams params;
  // dust_voice_params would already have multiplied the source's gain into the level. A level and
  // velocity of 1 leave the bare sound, so it can be compared directly with the word functions.
  params.level = 1.0;
  params.velocity = 1.0;
  params.tune = tune;
  params.decay = decay;
  params.start = start;
  return params;
}

// The time of the last sounding frame.
double dust_last_sound(const std::vector<double>& out) {
  // Searching from the end with f one above the index keeps the unsigned counter from wrapping at
  // 0. The test against exactly 0.0 relies on a finished voice giving true zeros, not a small
  // filter tail. A silent or empty run returns −1, which cannot be mistaken for sound in frame 0.
  for (std::size_t f = out.size(); f > 0; --f) {
    if (out[f - 1] != 0.0) return static_cast<double>(f - 1) / kDustTestRate;
  }
  return -1.0;
}

TEST(DustVoices, KickAnOctaveUpEndsAtAQuarterSecondSweepingDownTo220Hz) {
  // Twelve semitones double the reading speed, so the half second of stored sound is used up in
  // 0.25 s. The decay of 2 s is longer than that and cannot be what ends it.
  const std::vector<double> out = dust_voice_run(0, dust_test_params(12.0, 2.0), 24000);
  const double end = dust_last_sound(out);
  EXPECT_LT(end, 0.25);
  EXPECT_GT(end, 0.249);
  // Late in the sound the sweep has settled: upward crossings at 220 Hz.
  std::size_t crossings = 0;
  const std::size_t from = 4800;  // 0.1 s
  const std::size_t to = 11520;   // 0.24 s
  // A full cycle has one upward crossing. At 220 Hz the 0.14 s window holds 30.8 cycles, so a
  // count of 30 or 31 gives 214 or 221 Hz and passes, while 29 or 32 falls outside the tolerance
  // of 8 Hz.
  for (std::size_t f = from + 1; f < to; ++f) crossings += out[f - 1] < 0.0 && out[f] >= 0.0 ? 1 : 0;
  EXPECT_NEAR(static_cast<double>(crossings) / 0.14, 220.0, 8.0);
  // At the start the stored sine runs at 137.5 Hz, twice that an octave up.
  const double d = 1e-6;
  // With no noise, dividing by the envelope exp(−7 d) leaves a sine, and its arcsine is the phase
  // after d seconds. Phase over 2π d is the frequency. One microsecond keeps the phase tiny, well
  // within the range where the arcsine is unambiguous.
  const double early = std::asin(kDustWords[0](d, 0.0) / std::exp(-7.0 * d)) / (2.0 * std::numbers::pi * d);
  EXPECT_NEAR(2.0 * early, 275.0, 0.01);
  // Untuned the kick lasts its half second.
  EXPECT_NEAR(dust_last_sound(dust_voice_run(0, dust_test_params(0.0, 2.0), 26000)), 0.5, 1e-4);
}

TEST(DustVoices, StartSkipsIntoTheStoredSound) {
  // 4,095 words are 0.157 s of the kick's half second.
  const double end = dust_last_sound(dust_voice_run(0, dust_test_params(0.0, 2.0, 4095.0), 26000));
  // The 8,925 words that remain last 0.343 s at 26,040 words a second. The tolerance of 0.1 ms is
  // a little under five frames.
  EXPECT_NEAR(end, (13020.0 - 4095.0) / 26040.0, 1e-4);
  // The rim holds fewer words than that: silent from the first frame.
  for (const double y : dust_voice_run(6, dust_test_params(0.0, 0.09, 4095.0), 4800)) ASSERT_EQ(y, 0.0);
}

TEST(DustVoices, DecayTruncatesWithAnEightMillisecondFade) {
  // Both runs play the same sound and differ only in decay, so dividing out the voice leaves the
  // fade. It runs from 0.092 s to 0.1 s; at 0.096 s the factor is 0.004 / 0.008 = 0.5.
  const std::vector<double> full = dust_voice_run(0, dust_test_params(0.0, 2.0), 6000);
  const std::vector<double> cut = dust_voice_run(0, dust_test_params(0.0, 0.1), 6000);
  for (std::size_t f = 0; f < full.size(); ++f) {
    const double t = static_cast<double>(f) / kDustTestRate;
    // Before the fade the samples must match exactly, not just closely. The narrow bands around
    // 0.092 s and just before 0.1 s are left unchecked.
    if (t < 0.0915) {
      ASSERT_EQ(cut[f], full[f]) << f;
    } else if (t > 0.0925 && t < 0.0995) {
      ASSERT_NEAR(cut[f], full[f] * (0.1 - t) / 0.008, 1e-12) << f;
    } else if (t >= 0.1) {
      ASSERT_EQ(cut[f], 0.0) << f;
    }
  }
}

TEST(DustVoices, StoredWordsAreTwelveBitRounded) {
  // The first stored word of the kick is its noise alone, held to a
  // 12-bit step and smoothed once at 9 kHz on its way out.
  const double word = std::round(0.3 * kit_position_noise(0.0, 13020.0) * 2047.0) / 2047.0;
  // The factor (1 − k) is applied twice, from a memory of zero, so the first frame carries about
  // 0.48 of the word.
  const double k = std::exp(-2.0 * std::numbers::pi * 9000.0 / kDustTestRate);
  const double a = word * (1.0 - k);
  const double b = a * (1.0 - k);
  EXPECT_NEAR(dust_voice_run(0, dust_test_params(0.0, 2.0), 1)[0], b, 1e-15);
}

}  // namespace
}  // namespace engine
