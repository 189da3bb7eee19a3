/*
 * Pins down the Click's sixteen voices: first the table and its note and code lookups, then the
 * sound of single recipes. ClickProbe fills a KitVoice itself and calls the recipe directly, one
 * sample at a time. Its next() moves the voice on, while at() asks for a value at some time
 * without disturbing the voice. The envelope tests rest on that: two values taken from one state
 * share their noise, so their ratio shows the envelope alone.
 */
#include "engine/src/models/kits/click/click_voices.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

constexpr double kClickTestRate = 48000.0;

// A voice of `row` struck at 48 kHz with `attack` and `decay`, run for
// `frames` samples so its filters and noise are under way.
struct ClickProbe {
  // The warm-up loop comes last because next() needs the spec, rate and params in place. For the
  // toms the attack argument carries the second tune.
  ClickProbe(std::size_t row, double attack, double decay, std::uint32_t seed = 7, std::size_t frames = 0) {
    voice.spec = &click_voices[row];
    voice.row = row;
    voice.base_hz = click_voices[row].base_hz;
    voice.sample_rate = kClickTestRate;
    voice.seed = seed;
    params.level = 1.0;
    params.velocity = 1.0;
    params.attack = attack;
    params.decay = decay;
    voice.params = params;
    for (std::size_t f = 0; f < frames; ++f) (void)next();
  }
  double next() {
    // The time is taken before the count goes up, so the first sample falls at t = 0 and the one
    // after 480 samples at 0.01 s.
    const double t = static_cast<double>(voice.frames) / kClickTestRate;
    ++voice.frames;
    return voice.spec->render(voice, params, t);
  }
  // The value the voice, as it stands, gives at `t`, leaving it as it is.
  double at(double t) const {
    // A recipe may advance the phases, filters and noise of the voice it is given. Rendering on a
    // copy keeps one query from changing the answer to the next.
    KitVoice copy = voice;
    return voice.spec->render(copy, params, t);
  }
  KitVoice voice;
  KitVoiceParams params;
};

// Holds the table to literal values in row order. The tests below pick voices by row number, such
// as 12 for the reverse cymbal and 4 and 15 for the claps, so a moved row must show up here.
TEST(ClickVoices, TheTableHoldsItsRows) {
  struct Row {
    std::string_view id, code, name, label;
    double base_hz, gain, attack, decay;
    std::uint8_t note;
    KitVoiceRender render;
  };
  const Row rows[] = {
      {"bd", "BD", "BASS DRUM", "Bass", 52, 0.8, 0.4, 0.6, 36, click_bd_render},
      {"sd", "SD", "SNARE", "Snare", 185, 0.75, 0.5, 0.22, 38, click_sd_render},
      {"lt", "LT", "LOW TOM", "Tom", 98, 0.7, 0, 0.5, 41, click_tom_render},
      {"ht", "HT", "HI TOM", "Tom", 165, 0.7, 0, 0.4, 48, click_tom_render},
      {"cl", "CP", "CLAP", "Clap", 1000, 0.7, 0.5, 0.25, 40, click_clap_render},
      {"ch", "CH", "CLOSED HAT", "HatClosed", 1, 0.6, 0.3, 0.4, 42, click_ch_render},
      {"oh", "OH", "OPEN HAT", "HatOpen", 1, 0.6, 0.3, 0.6, 46, click_oh_render},
      {"lc", "LC", "LO CONGA", "Conga", 190, 0.65, 0.3, 0.3, 64, click_conga_render},
      {"hc", "HC", "HI CONGA", "Conga", 260, 0.65, 0.3, 0.25, 63, click_conga_render},
      {"rs", "RS", "RIM SHOT", "Rim", 500, 0.6, 0.5, 0.08, 37, click_rs_render},
      {"ri", "RD", "RIDE", "Ride", 1, 0.5, 0.3, 1.2, 51, click_ride_render},
      {"cr", "CY", "CRASH", "Crash", 1, 0.5, 0.3, 1.6, 49, click_crash_render},
      {"rv", "RC", "REV CYM", "Reverse", 1, 0.5, 0.3, 0.8, 52, click_rev_render},
      {"cb", "CB", "COWBELL", "Cowbell", 587, 0.6, 0.3, 0.3, 56, click_cb_render},
      {"tb", "TB", "TAMBOURINE", "Tambourine", 1, 0.55, 0.3, 0.3, 54, click_tb_render},
      {"hp", "HP", "HAND CLAP", "HandClap", 1500, 0.7, 0.5, 0.2, 39, click_hp_render},
  };
  // Asserted, since the loop indexes rows by the table's size and would read past its end if the
  // table grew.
  ASSERT_EQ(std::size(rows), click_voices.size());
  for (std::size_t r = 0; r < click_voices.size(); ++r) {
    const KitVoiceSpec& spec = click_voices[r];
    const Row& want = rows[r];
    EXPECT_EQ(spec.id, want.id) << r;
    EXPECT_EQ(spec.code, want.code) << r;
    EXPECT_EQ(spec.name, want.name) << r;
    EXPECT_EQ(spec.label, want.label) << r;
    EXPECT_EQ(spec.base_hz, want.base_hz) << r;
    EXPECT_EQ(spec.gain, want.gain) << r;
    EXPECT_EQ(spec.attack_default, want.attack) << r;
    EXPECT_EQ(spec.decay_default, want.decay) << r;
    EXPECT_EQ(spec.note, want.note) << r;
    EXPECT_EQ(spec.render, want.render) << r;
    EXPECT_EQ(spec.tune_default, 0.0) << r;
    EXPECT_EQ(spec.noise_default, 0.0) << r;
    EXPECT_EQ(spec.decay_max, want.id == "sd" ? 1.0 : 2.0) << r;
    EXPECT_EQ(spec.decay_min, want.id == "ch" ? 0.01 : 0.02) << r;
    EXPECT_EQ(spec.finished, want.id == "rv" ? kit_done_decay_tight : kit_done_decay) << r;
    const bool tom = want.id == "lt" || want.id == "ht";
    EXPECT_EQ(spec.second_tune, tom) << r;
    const std::vector<std::string_view> controls(spec.controls.begin(), spec.controls.end());
    // The toms offer tune2 where the other voices offer attack.
    EXPECT_EQ(controls, (tom ? std::vector<std::string_view>{"level", "tune", "tune2", "decay"}
                             : std::vector<std::string_view>{"level", "tune", "attack", "decay"}))
        << r;
    const std::vector<std::string_view> aliases(spec.aliases.begin(), spec.aliases.end());
    const std::vector<std::string_view> want_aliases =
        want.id == "ch" ? std::vector<std::string_view>{"oh"}
                        : (want.id == "oh" ? std::vector<std::string_view>{"ch"} : std::vector<std::string_view>{});
    EXPECT_EQ(aliases, want_aliases) << r;
  }
}

TEST(ClickVoices, NotesAndCodesFindTheirRows) {
  const double notes[] = {36, 38, 41, 48, 40, 42, 46, 64, 63, 37, 51, 49, 52, 56, 54, 39};
  const std::string_view codes[] = {"bd", "sd", "lt", "ht", "cl", "ch", "oh", "lc",
                                    "hc", "rs", "ri", "cr", "rv", "cb", "tb", "hp"};
  // Each lookup must lead back to its own row, so a note or code shared by two rows would fail for
  // at least one of them.
  for (std::size_t r = 0; r < click_voices.size(); ++r) {
    EXPECT_EQ(click_voice_for_note(notes[r]), r) << r;
    EXPECT_EQ(click_row_for_code(codes[r]), r) << r;
  }
  EXPECT_EQ(click_voice_for_note(36.4), 0U);
  EXPECT_EQ(click_voice_for_note(36.5), 9U);  // halves away from zero: 37, the rim
  // A note without a voice and a NaN both give none, not a fallback row.
  EXPECT_EQ(click_voice_for_note(60), std::nullopt);
  EXPECT_EQ(click_voice_for_note(std::nan("")), std::nullopt);
  EXPECT_EQ(click_row_for_code("BD"), std::nullopt);  // the panel code is not the lane's id
  // The whole code has to match: neither a prefix nor a longer string finds the bass drum.
  EXPECT_EQ(click_row_for_code("b"), std::nullopt);
  EXPECT_EQ(click_row_for_code("bdx"), std::nullopt);
}

TEST(ClickVoices, TheReverseCymbalSwellsToItsDecayAndStopsWithin5ms) {
  constexpr std::size_t kRev = 12;
  const double dec = 0.3;
  const ClickProbe probe(kRev, 0.3, dec, 7, 200);
  const double full = probe.at(dec);
  // With a peak near zero the expected values and the tolerance would shrink with it, and the
  // cases below would prove little.
  ASSERT_GT(std::abs(full), 1e-6);
  struct Case {
    double t, envelope;
  };
  // The swell follows the square of t over the decay, so half way it stands at 0.5 * 0.5 = 0.25.
  // After the peak it falls in a straight line over 5 ms: half is left after 2.5 ms and nothing
  // from 5 ms on.
  const Case cases[] = {{dec, 1.0},       {0.5 * dec, 0.25}, {dec + 0.0025, 0.5},
                        {dec + 0.005, 0.0}, {dec + 0.007, 0.0}, {dec + 1.0, 0.0}};
  for (const Case& c : cases) EXPECT_NEAR(probe.at(c.t), c.envelope * full, 1e-12 * std::abs(full)) << c.t;
  const KitVoiceParams& params = probe.params;
  // The voice counts as finished only once more than 10 ms have passed since the peak, well after
  // the 5 ms fall has reached zero.
  EXPECT_FALSE(click_voices[kRev].finished(params, dec + 0.01));
  EXPECT_TRUE(click_voices[kRev].finished(params, dec + 0.0101));
}

// A clap's burst envelope at `t` against its first sample's (1): the
// output is tanh of the noise times the envelope, so from one state the
// ratio of the two inverse tanh values is the envelope.
double click_clap_envelope(const ClickProbe& probe, double t) {
  // The inverse tanh undoes the output's curve, and the division cancels the noise common to both
  // values. The value at 0 must not be zero, which the caller asserts first.
  return std::atanh(probe.at(t)) / std::atanh(probe.at(0.0));
}

TEST(ClickVoices, ClapsBurstAtTheirSpacingAndThenTail) {
  struct Case {
    std::size_t row;
    double attack;
    double spacing;  // seconds
    int bursts;
  };
  // More attack packs the bursts closer: row 4 goes from 15.4 ms between bursts to 6.6 ms, row 15
  // from 9.8 ms to 4.2 ms.
  const Case cases[] = {
      {4, 0.0, 0.0154, 4}, {4, 1.0, 0.0066, 4}, {15, 0.0, 0.0098, 3}, {15, 1.0, 0.0042, 3}};
  // Small enough that a burst has hardly decayed (400 * 1e-7 is 0.00004), yet it puts each query
  // clearly on one side of a burst's start.
  const double eps = 1e-7;
  for (const Case& c : cases) {
    const ClickProbe probe(c.row, c.attack, 0.25, 11, 300);
    ASSERT_GT(std::abs(probe.at(0.0)), 1e-4);
    // The last burst is left out because the tail starts with it; it is checked after the loop.
    // Four bursts give k = 1 and 2, three give only 1.
    for (int k = 1; k < c.bursts - 1; ++k) {
      const double start = k * c.spacing;
      // Each burst starts afresh at full height; the one before has decayed.
      EXPECT_NEAR(click_clap_envelope(probe, start + eps), std::exp(-400.0 * eps), 1e-6) << c.row << " " << k;
      // Just before a start the previous burst has run nearly a full spacing. At 4.2 ms about
      // exp(-1.68) = 0.19 of it is left, so the restart shows as a jump back to about 1.
      EXPECT_NEAR(click_clap_envelope(probe, start - eps), std::exp(-400.0 * (c.spacing - eps)), 1e-6)
          << c.row << " " << k;
    }
    // The tail starts with the last burst, at 0.8 of full.
    const double tail = (c.bursts - 1) * c.spacing;
    EXPECT_NEAR(click_clap_envelope(probe, tail - eps), std::exp(-400.0 * (c.spacing - eps)), 1e-6) << c.row;
    // The last burst and the tail sound together, so their envelopes add.
    EXPECT_NEAR(click_clap_envelope(probe, tail + eps), std::exp(-400.0 * eps) + 0.8 * kit_decay(eps, 0.25), 1e-6)
        << c.row;
    // After the bursts only the tail sounds.
    const double after = c.bursts * c.spacing + eps;
    // The tail's age counts from its own start, not from the strike. For row 4 without attack the
    // tail starts at 3 * 0.0154 = 0.0462 s and the bursts are over at 0.0616 s.
    EXPECT_NEAR(click_clap_envelope(probe, after), 0.8 * kit_decay(after - tail, 0.25), 1e-6) << c.row;
  }
}

TEST(ClickVoices, TheTomsUpperPartialSitsAFifthAboveTheSecondTune) {
  struct Case {
    std::size_t row;
    double tune2;
    double ratio;
  };
  // The ratio is 1.5 * 2^(tune2 / 12): 12 semitones up double it to 3, 12 down halve it to 0.75.
  const Case cases[] = {{2, 0.0, 1.5}, {2, 12.0, 3.0}, {3, 0.0, 1.5}, {3, -12.0, 0.75}};
  for (const Case& c : cases) {
    ClickProbe probe(c.row, c.tune2, 0.5);
    (void)probe.next();
    // The phases' first steps: the body's and the upper partial's.
    const double body = probe.voice.state[0];
    // The phase counts in cycles, so one step is frequency over sample rate. For row 2 that is 98
    // * 2.1 / 48000 = 0.0042875.
    EXPECT_NEAR(body, click_voices[c.row].base_hz * 2.1 / kClickTestRate, 1e-15) << c.row;
    // Dividing by the body's step cancels the base frequency and the 2.1, which leaves the
    // interval between the two partials.
    EXPECT_NEAR(probe.voice.state[1] / body, c.ratio, 1e-12) << c.row << " " << c.tune2;
  }
}

TEST(ClickVoices, TheBassDrumWithoutAttackIsItsBodyAlone) {
  // The body has no noise in it: strikes with other noise give the same
  // samples without attack, and other samples with it.
  for (const double attack : {0.0, 0.4}) {
    // The two probes differ in nothing but the seed, so a difference between their samples can
    // only come from the noise.
    ClickProbe a(0, attack, 0.6, 1);
    ClickProbe b(0, attack, 0.6, 99991);
    bool differ = false;
    for (int f = 0; f < 2000; ++f) {
      const double x = a.next();
      const double y = b.next();
      if (attack == 0.0) {
        ASSERT_EQ(x, y) << f;
      } else {
        differ = differ || x != y;
      }
    }
    EXPECT_EQ(differ, attack != 0.0);
  }
  // Its first sample sits at phase 0: nothing of the body.
  ClickProbe first(0, 0.0, 0.6);
  EXPECT_EQ(first.next(), 0.0);
}

TEST(ClickVoices, EveryRecipeStaysFiniteAndEndsByItsFinishedTest) {
  for (std::size_t r = 0; r < click_voices.size(); ++r) {
    for (const double attack : {0.0, 1.0}) {
      // The toms take the two attack values as second tunes of 0 and 1 semitones.
      ClickProbe probe(r, attack, click_voices[r].decay_default, 3);
      double peak = 0.0;
      std::size_t frames = 0;
      // This count and the probe's own both start at 0, so the time asked about is that of the
      // sample next() would render.
      while (!click_voices[r].finished(probe.params, static_cast<double>(frames) / kClickTestRate)) {
        const double y = probe.next();
        ASSERT_TRUE(std::isfinite(y)) << r;
        peak = std::max(peak, std::abs(y));
        ++frames;
        // Ten seconds at 48 kHz: a finished test that never turns true fails here and does not
        // loop forever.
        ASSERT_LT(frames, 10U * 48000U) << r;
      }
      // Without a peak to reach, a recipe that gave only zeros would pass the checks above.
      EXPECT_GT(peak, 0.01) << r << " " << attack;
    }
  }
}

}  // namespace
}  // namespace engine
