/*
 * Checks the six voices, the pattern bank and the note and pad maps against figures written out
 * here. The tables are compared value by value, while each voice is run frame by frame from its
 * strike and compared with a recipe built from the test's own envelope, one-pole, noise and
 * band-pass helpers. Filters and noise carry state from frame to frame, so both sides must start
 * at frame 0 and advance once a frame, from the same seed. The metallic bank has no second
 * implementation here: a separate copy of the voice is ticked alongside to supply its values.
 */
#include "engine/src/models/kits/pads/pads_voices.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/kits/runtime/kit_catalogue.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"

namespace engine {
namespace {

constexpr double kPadsTestRate = 48000.0;
constexpr double kPadsTestTwoPi = 2.0 * std::numbers::pi;

TEST(PadsVoices, TheSixRowsHoldTheirFigures) {
  struct Row {
    std::string_view id, code, name, label;
    std::uint8_t note;
    double base_hz, gain, decay;
    KitVoiceRender render;
  };
  // The order matters: a row's index is also its channel and its bit in the pattern masks.
  const Row rows[] = {
      {"bass", "BD", "BASS DRUM", "BassDrum", 36, 52, 0.62, 0.6, pads_bass_voice},
      {"snare", "SD", "SNARE", "Snare", 38, 190, 0.62, 0.24, pads_snare_voice},
      {"tom", "TM", "TOM", "Tom", 45, 105, 0.58, 0.52, pads_tom_voice},
      {"clap", "CP", "CLAP", "Clap", 39, 1050, 0.58, 0.26, pads_clap_voice},
      {"hat", "HH", "HI HAT", "HiHat", 42, 1, 0.52, 0.1, pads_hat_voice},
      {"ride", "RD", "RIDE", "Ride", 51, 480, 0.46, 1.4, pads_ride_voice},
  };
  const auto table = pads_voice_table();
  ASSERT_EQ(table.size(), 6U);
  for (std::size_t r = 0; r < table.size(); ++r) {
    const KitVoiceSpec& spec = table[r];
    const Row& row = rows[r];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(spec.id, row.id);
    EXPECT_EQ(spec.code, row.code);
    EXPECT_EQ(spec.name, row.name);
    EXPECT_EQ(spec.label, row.label);
    EXPECT_EQ(spec.note, row.note);
    EXPECT_EQ(spec.base_hz, row.base_hz);
    EXPECT_EQ(spec.gain, row.gain);
    EXPECT_EQ(spec.decay_default, row.decay);
    // Compares function addresses, so two rows with their voices exchanged fail even when all
    // their figures are right.
    EXPECT_EQ(spec.render, row.render);
    EXPECT_TRUE(spec.aliases.empty());
    ASSERT_EQ(spec.controls.size(), 3U);
    EXPECT_EQ(spec.controls[0], "level");
    EXPECT_EQ(spec.controls[1], "decay");
    EXPECT_EQ(spec.controls[2], "tone");
    EXPECT_EQ(spec.tune_default, 0.0);
    EXPECT_EQ(spec.attack_default, 0.0);
    EXPECT_EQ(spec.decay_min, 0.04);
    EXPECT_EQ(spec.decay_max, 2.0);
    EXPECT_EQ(spec.noise_default, 0.0);
    EXPECT_EQ(spec.finished, &kit_done_decay);
    EXPECT_FALSE(spec.second_tune);
  }
}

TEST(PadsVoices, TheEightPatternsHoldTheirMasks) {
  // Two hex digits a step, lowest bit first row: 13 is bits 0, 1 and 4 (bass, snare, hat), and 3C
  // is bits 2 to 5 (tom, clap, hat, ride).
  const char* const masks[] = {
      "11 00 10 00 13 00 10 00 11 00 10 00 13 00 10 00", "11 00 00 12 00 10 00 00 11 00 00 12 00 10 00 00",
      "11 00 10 01 10 00 12 00 11 00 10 01 10 00 12 00", "11 00 00 00 15 00 00 00 11 00 00 00 15 00 00 00",
      "31 00 00 00 32 00 00 00 31 00 00 00 32 00 00 00", "01 00 00 00 00 00 00 00 01 00 04 00 08 00 14 00",
      "00 10 00 01 02 00 10 00 01 00 08 00 02 00 00 04", "13 00 14 00 13 00 14 00 13 00 14 00 13 00 3C 00",
  };
  const auto& patterns = pads_patterns();
  for (std::size_t p = 0; p < 8; ++p) {
    std::istringstream text(masks[p]);
    for (std::size_t step = 0; step < 16; ++step) {
      // Wider than the stored byte on purpose: extracting into an 8-bit type would read one
      // character instead of a hex number.
      unsigned mask = 0;
      text >> std::hex >> mask;
      EXPECT_EQ(patterns[p][step], mask) << "pattern " << p + 1 << " step " << step;
    }
  }
}

TEST(PadsVoices, NotesRoundToTheirRowsAndPadsNameTheirVoices) {
  // 44.5 pins the rounding of halves: it must go up to 45, where rounding to even would give 44
  // and no row. 35.5 reaches the bass but 35.49 does not, and a negative note matches nothing.
  const std::pair<double, std::optional<std::size_t>> notes[] = {
      {36, 0}, {38, 1}, {45, 2}, {39, 3}, {42, 4}, {51, 5}, {45.4, 2}, {44.5, 2}, {35.5, 0},
      {38.49, 1}, {40, std::nullopt}, {60, std::nullopt}, {35.49, std::nullopt}, {-36, std::nullopt},
  };
  for (const auto& [note, row] : notes) EXPECT_EQ(pads_note_row(note), row) << note;
  EXPECT_EQ(pads_pad_name("bass"), "kick");
  for (const std::string_view id : {"snare", "tom", "clap", "hat"}) EXPECT_EQ(pads_pad_name(id), id);
  EXPECT_FALSE(pads_pad_name("ride").has_value());
  // The map runs one way, from row ids to pads, so a pad's own name is not accepted as an id.
  EXPECT_FALSE(pads_pad_name("kick").has_value());
}

// A voice of `row` as struck at the test rate with the given seed.
KitVoice pads_voice(std::size_t row, std::uint32_t seed = 12345, double ratio = 1.0) {
  // Filled in by hand without the pool, so that the seed is known and the recipes can replay the
  // same noise. Filter memories and phases stay at their initial values, as at a strike.
  KitVoice voice;
  voice.spec = &pads_voice_table()[row];
  voice.row = row;
  voice.base_hz = voice.spec->base_hz;
  voice.ratio = ratio;
  voice.sample_rate = kPadsTestRate;
  voice.seed = seed;
  return voice;
}

// Level and velocity are set to 1, but the render functions read tone and decay only; the scaling
// comes later, in the runtime.
KitVoiceParams pads_params(double tone, double decay) {
  KitVoiceParams params;
  params.tone = tone;
  params.decay = decay;
  params.level = 1.0;
  params.velocity = 1.0;
  return params;
}

// `frames` values of the voice's render from its strike.
std::vector<double> pads_run(KitVoice voice, const KitVoiceParams& params, std::size_t frames) {
  // The voice is taken by value, so a run advances its own copy and the caller's voice stays at
  // its strike, ready for another run.
  std::vector<double> out;
  for (std::size_t n = 0; n < frames; ++n) {
    out.push_back(voice.spec->render(voice, params, static_cast<double>(n) / kPadsTestRate));
  }
  return out;
}

// exp(−6.9078) is about 0.001, so `d` is the time to fall by 60 dB. The floor of 1 ms also keeps a
// zero decay from dividing by zero.
double pads_env(double t, double d) { return std::exp(-6.9078 * t / std::max(d, 0.001)); }
// The step of a one-pole low-pass, used as y += (x − y) × step. A 140 Hz corner gives about 0.018,
// and a higher corner brings it closer to 1, where the output follows the input.
double pads_pole(double fc) { return 1.0 - std::exp(-kPadsTestTwoPi * fc / kPadsTestRate); }

// The test's own noise stream: state × 1664525 + 1013904223, as [-1, 1).
double pads_test_noise(std::uint32_t& seed) {
  // The unsigned product wraps at 2^32 by definition, and the state advances before it is read.
  // The top 24 bits become the value: from seed 0 the state is 1013904223, which gives about
  // −0.528.
  seed = seed * 1664525U + 1013904223U;
  return 2.0 * (static_cast<double>(seed >> 8) * 0x1p-24) - 1.0;
}

// A band-pass with unity gain at its centre, holding the last two inputs and outputs. One instance
// serves one run, since its memory must start at zero with the strike.
struct PadsBiquad {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double operator()(double x, double fc, double q) {
    // Keeps the centre between 0.0005 and 0.45 of the rate, 24 Hz to 21.6 kHz here, clear of zero
    // and of half the rate.
    const double w = kPadsTestTwoPi * std::clamp(fc / kPadsTestRate, 0.0005, 0.45);
    const double a = std::sin(w) / (2.0 * q);
    const double y = (a * x - a * x2 + 2.0 * std::cos(w) * y1 - (1.0 - a) * y2) / (1.0 + a);
    // The older values move first; in the other order both memories would hold the newest one.
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

TEST(PadsVoices, BassAndTomLowPassesOpenFromTheirCornersByTone) {
  // Tone 0 puts the bass's corner at 140 Hz and tone 1 at 140 × 10^2.2; the
  // tom's at 220 Hz and 22 kHz.
  const std::pair<double, double> bass_corners[] = {{0.0, 140.0}, {1.0, 22188.4}, {0.5, 140.0 * 12.5893}};
  for (const auto& [tone, fc] : bass_corners) {
    const std::vector<double> got = pads_run(pads_voice(0), pads_params(tone, 0.3), 200);
    double y = 0.0;
    for (std::size_t n = 0; n < got.size(); ++n) {
      const double t = static_cast<double>(n) / kPadsTestRate;
      const double f = 52.0;
      // The bracket is the integral of a falling pitch: its slope is 1 + 0.035 × 40 × exp(−40t),
      // so the bass starts at 2.4 × 52 = 124.8 Hz and settles at 52 Hz. The envelope sits inside
      // the tanh, so the saturation eases as the note decays.
      const double d = std::tanh(pads_env(t, 0.3) * 1.6 *
                                 std::sin(kPadsTestTwoPi * f * (t + 0.035 * (1.0 - std::exp(-40.0 * t)))));
      y += (d - y) * pads_pole(fc);
      // The tolerance is relative because two of the corners above are rounded figures; the tom's
      // are exact and can be held to 1e-9.
      EXPECT_NEAR(got[n], y, 1e-5 * std::abs(y) + 1e-12) << tone << " at frame " << n;
    }
  }
  const std::pair<double, double> tom_corners[] = {{0.0, 220.0}, {1.0, 22000.0}};
  for (const auto& [tone, fc] : tom_corners) {
    const std::vector<double> got = pads_run(pads_voice(2, 1, 2.0), pads_params(tone, 0.52), 200);
    double y = 0.0;
    for (std::size_t n = 0; n < got.size(); ++n) {
      const double t = static_cast<double>(n) / kPadsTestRate;
      // The ratio of 2 shows that the tom's pitch follows the voice's tuning.
      const double f = 105.0 * 2.0;
      // The same kind of glide, with a slope of 1 + 1.1 × exp(−35t): from 2.1 × 210 = 441 Hz down
      // to 210 Hz. The result counts in cycles, not radians, and its fractional part shapes the
      // triangle.
      const double p = f * (t + (1.1 / 35.0) * (1.0 - std::exp(-35.0 * t))) + 0.25;
      const double tri = 1.0 - 4.0 * std::abs(p - std::floor(p) - 0.5);
      y += (pads_env(t, 0.52) * tri - y) * pads_pole(fc);
      EXPECT_NEAR(got[n], 0.95 * y, 1e-9) << tone << " at frame " << n;
    }
  }
  // The tom starts on the rising quarter of its triangle: 1 − 4 × |0.25 − 0.5| = 0.
  EXPECT_EQ(pads_run(pads_voice(2), pads_params(1.0, 0.5), 1)[0], 0.0);
}

TEST(PadsVoices, ClapCentreComesFromToneAloneAndDecayZeroIsOneMillisecond) {
  for (const double tone : {0.0, 1.0, 0.4}) {
    const double fc = 800.0 + 1300.0 * tone;  // 800 to 2,100 Hz
    // Starts from the voice's own seed. One draw a frame on each side keeps the two streams level,
    // and a missed or extra draw would break every later frame.
    std::uint32_t seed = 777;
    PadsBiquad band;
    const std::vector<double> got = pads_run(pads_voice(3, 777), pads_params(tone, 0.26), 300);
    for (std::size_t n = 0; n < got.size(); ++n) {
      const double t = static_cast<double>(n) / kPadsTestRate;
      // The noise is filtered before the envelope is applied, so the filter sees a steady level
      // and its ringing fades with the envelope.
      const double want = 1.7 * pads_env(t, 0.26) * band(pads_test_noise(seed), fc, 1.4);
      EXPECT_NEAR(got[n], want, 1e-12) << tone << " at frame " << n;
    }
    // Neither the row's pitch nor the tune moves the centre.
    KitVoice retuned = pads_voice(3, 777, 1.7);
    retuned.base_hz = 3000.0;
    EXPECT_EQ(pads_run(retuned, pads_params(tone, 0.26), 300), got);
  }
  // Decay 0 is taken as 1 ms: after 1 ms the envelope is down 60 dB.
  EXPECT_EQ(pads_run(pads_voice(3), pads_params(0.5, 0.0), 400), pads_run(pads_voice(3), pads_params(0.5, 0.001), 400));
  EXPECT_NEAR(pads_env(0.001, 0.0), 0.001, 1e-6);
}

TEST(PadsVoices, TwoHatStrikesHaveTheirOwnNoiseAndOneMetallicTone) {
  KitVoicePool pool = make_kit_voice_pool(6);
  const KitVoiceParams params = pads_params(0.5, 0.4);
  // Struck through the pool rather than built by hand, because the trigger is what gives each
  // strike its seed.
  kit_voice_trigger(pool, 4, pads_voice_table()[4], params, kPadsTestRate);
  kit_voice_trigger(pool, 4, pads_voice_table()[4], params, kPadsTestRate);
  // Copies, so the runs below leave the pool's voices as they were struck.
  KitVoice a = pool.voices[0];
  KitVoice b = pool.voices[1];
  ASSERT_NE(a.seed, b.seed);
  const std::vector<double> first = pads_run(a, params, 256);
  const std::vector<double> second = pads_run(b, params, 256);
  EXPECT_NE(first, second);
  // Each strike follows the recipe with its own noise over one and the same
  // metallic sequence (the bank's phases start at zero at every strike).
  for (KitVoice* voice : {&a, &b}) {
    const std::uint32_t seed0 = voice->seed;
    std::uint32_t seed = seed0;
    double k = 0.0;
    double n_prev = 0.0;
    double h = 0.0;
    double m_prev = 0.0;
    // Taken while `voice` is still at its strike, so this bank's phases match those from which the
    // compared run began.
    KitVoice bank = *voice;
    const double tone = 0.5;
    // The feedback of a one-pole high-pass. Tone 0.5 puts the corners at 3,800 + 2,600 = 6,400 Hz
    // for the metal and 5,200 + 3,250 = 8,450 Hz for the noise.
    const double g_hat = std::exp(-kPadsTestTwoPi * (3800.0 + 5200.0 * tone) / kPadsTestRate);
    const double g_noise = std::exp(-kPadsTestTwoPi * (5200.0 + 6500.0 * tone) / kPadsTestRate);
    const std::vector<double> got = voice == &a ? first : second;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const double t = static_cast<double>(i) / kPadsTestRate;
      const double m = metallic_bank_tick(bank, 1.0) * pads_env(t, 0.4);
      // A high-pass passes on the change in its input, so the previous value is replaced only
      // after it has been used.
      h = g_hat * (h + m - m_prev);
      m_prev = m;
      const double n = pads_test_noise(seed);
      k = g_noise * (k + n - n_prev);
      n_prev = n;
      // The metal went through its envelope before its filter, whereas the noise is enveloped
      // here, after its own, and with the shorter time of 0.32 s against 0.4 s.
      EXPECT_NEAR(got[i], 0.75 * h + 0.3 * k * pads_env(t, 0.32), 1e-12) << i;
    }
  }
}

TEST(PadsVoices, RideAndSnareFollowTheirRecipes) {
  {
    const double tone = 0.25;
    const double decay = 1.4;
    // Built exactly like the voice under test, then ticked once a frame beside it.
    KitVoice bank = pads_voice(5);
    const std::vector<double> got = pads_run(pads_voice(5), pads_params(tone, decay), 300);
    double b = 0.0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const double t = static_cast<double>(i) / kPadsTestRate;
      const double m = metallic_bank_tick(bank, 1.35);
      // At tone 0.25 the corner is 700 × 10^0.525, about 2,345 Hz. The envelope is applied ahead
      // of the filter.
      b += (pads_env(t, decay) * m - b) * pads_pole(700.0 * std::pow(10.0, 2.1 * tone));
      // The ping's phase runs at 4 × 480 Hz from 0.
      const double phase = std::fmod(static_cast<double>(i) * 1920.0 / kPadsTestRate, 1.0);
      const double want = 0.45 * b + 0.15 * pads_env(t, 0.42) * std::sin(kPadsTestTwoPi * phase);
      EXPECT_NEAR(got[i], want, 1e-9) << i;
    }
  }
  {
    const double tone = 0.8;
    const double decay = 0.24;
    std::uint32_t seed = 4242;
    PadsBiquad band;
    double lp = 0.0;
    const std::vector<double> got = pads_run(pads_voice(1, 4242), pads_params(tone, decay), 300);
    for (std::size_t i = 0; i < got.size(); ++i) {
      const double t = static_cast<double>(i) / kPadsTestRate;
      // Both phases come straight from the frame number, 190 Hz and 1.78 × 190 = 338.2 Hz, so they
      // gather no rounding error. The tolerance of 1e-9 leaves room for a voice that adds up its
      // phase step by step.
      const double p1 = std::fmod(static_cast<double>(i) * 190.0 / kPadsTestRate, 1.0);
      const double p2 = std::fmod(static_cast<double>(i) * 1.78 * 190.0 / kPadsTestRate, 1.0);
      // Three decays run at once: 0.24 s for the lower tone, 0.85 × 0.24 = 0.204 s for the upper
      // and 0.6 × 0.24 = 0.144 s for the noise.
      const double body = pads_env(t, decay) * std::sin(kPadsTestTwoPi * p1) +
                          0.6 * pads_env(t, 0.85 * decay) * std::sin(kPadsTestTwoPi * p2);
      lp += (body - lp) * pads_pole(420.0 * std::pow(10.0, 1.8 * tone));
      const double y = band(pads_test_noise(seed), 1100.0 + 2200.0 * tone, 1.0);
      // Tone moves three things together. At 0.8 the body's corner is near 11.6 kHz, the noise is
      // centred on 1,100 + 1,760 = 2,860 Hz and its gain is 0.3 + 0.4 = 0.7. Only the two tones
      // pass through the low-pass.
      const double want = 0.6 * lp + y * pads_env(t, 0.6 * decay) * (0.3 + 0.5 * tone);
      EXPECT_NEAR(got[i], want, 1e-9) << i;
    }
  }
}

}  // namespace
}  // namespace engine
