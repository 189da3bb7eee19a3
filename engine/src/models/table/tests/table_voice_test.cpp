/*
 * Tests a single Table voice below the engine: its envelopes, pitch, filter cutoff, wave position
 * and LFO, and the renderer that plays several voices together. A voice is initialised from a
 * settings record, then rendered with its pitch in Hz passed in by the caller, and the tests read
 * the fields the last sample left in it. Rendering adds to the buffer and advances the voice, so
 * consecutive calls continue one note. That is what lets a test stop at a chosen sample and look
 * inside.
 */
#include "engine/src/models/table/table_voice.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/table/tests/table_test_design.h"

namespace engine {
namespace {

constexpr double kTableTestRate = 48000.0;

TableSettings table_test_settings() {
  const EngineDesign design = test::table_test_design();
  return table_settings(design, trimmed_control_values(design));
}

// Hz of note 69 at 440.
constexpr double kTableA4 = 440.0;

// Returns the voice rather than the sound, for tests that need just its state after a number of
// samples. The pitch is always 440 Hz, to match the note 69 it starts.
TableVoice table_rendered(const TableSettings& s, std::size_t frames, double rate = kTableTestRate) {
  TableVoice voice = table_voice_init(69.0, rate, s, 0, 1, 100.0 / 127.0);
  std::vector<float> buffer(frames, 0.0F);
  table_voice_render(voice, s, kTableA4, buffer);
  return voice;
}

TEST(TableVoice, StartsInAttackWithItsEnvelopeTimes) {
  TableSettings s = table_test_settings();
  s.amp_adsr = {0.01, 0.5, 0.7, 0.25};
  // None of these times and levels is usable as it stands or lasts any time; the negative and the
  // NaN values must come out as 0 and not spread into the envelope.
  s.filt_adsr = {-1.0, std::nan(""), std::nan(""), 0.0};
  const TableVoice voice = table_voice_init(60.0, kTableTestRate, s, 3, 7, 0.5);
  EXPECT_EQ(voice.amp_env.stage, kStageAttack);
  EXPECT_EQ(voice.amp_env.attack, 480U);
  // Decay and release are kept as samples divided by ln 10: half a second is 24,000 samples,
  // stored as about 10,423.
  EXPECT_DOUBLE_EQ(voice.amp_env.decay, 0.5 * kTableTestRate / std::numbers::ln10);
  EXPECT_DOUBLE_EQ(*voice.amp_env.release, 0.25 * kTableTestRate / std::numbers::ln10);
  EXPECT_EQ(voice.filt_env.attack, 0U);
  EXPECT_EQ(voice.filt_env.decay, 0.0);
  EXPECT_EQ(voice.filt_env.sustain, 0.0);
  // A release of zero is present with the value 0, which is not the same as having no release. The
  // assertion also guards the dereference that follows.
  ASSERT_TRUE(voice.filt_env.release.has_value());
  EXPECT_EQ(*voice.filt_env.release, 0.0);
  EXPECT_TRUE(voice.gate);
  EXPECT_EQ(voice.slot, 3U);
  // The oscillator's cycle is not built at the start of the note but by the first render.
  EXPECT_FALSE(voice.osc1.built);
}

TEST(TableVoice, WheelHasASixPercentDeadZone) {
  struct Row {
    double bend;
    double cents;
  };
  // The travel outside the dead zone is stretched back to the full range, so there is no jump at
  // its edge. For 0.53 that is (0.53 - 0.06) / 0.94 = 0.5, half of the two semitones, or 100
  // cents.
  for (const Row& row : {Row{0.0, 0.0}, Row{0.06, 0.0}, Row{-0.05, 0.0}, Row{1.0, 200.0}, Row{-1.0, -200.0},
                         Row{0.53, 100.0}}) {
    TableSettings s = table_test_settings();
    s.bend = row.bend;
    s.bend_range = 2.0;
    const TableVoice voice = table_rendered(s, 1);
    EXPECT_NEAR(1200.0 * std::log2(voice.freq1 / kTableA4), row.cents, 1e-9) << row.bend;
  }
}

// The distinct cutoffs a sweep of the cutoff control reaches, read back
// from the filter's coefficient.
std::set<double> table_reached_cutoffs(double levels) {
  TableSettings s = table_test_settings();
  s.dac_levels = levels;
  std::set<double> reached;
  // The sweep runs from 20 Hz to 20 kHz in equal ratios. Its 40,001 points put nearly ten on each
  // of 4,095 steps, so no step is passed over.
  for (int i = 0; i <= 40000; ++i) {
    s.cutoff = 20.0 * std::pow(1000.0, i / 40000.0);
    const TableVoice voice = table_rendered(s, 1);
    // The coefficient is tan(pi x cutoff / rate), so the arctangent recovers the cutoff. Equal
    // steps give identical doubles, which is why a set can count them.
    reached.insert(std::atan(voice.filter_g) * kTableTestRate / std::numbers::pi);
  }
  return reached;
}

TEST(TableVoice, CutoffMovesInConverterSteps) {
  EXPECT_EQ(table_reached_cutoffs(4096.0).size(), 4096U);  // 4,095 steps
  // Two levels leave just the ends of the range, 20 Hz and 20 kHz, with nothing between.
  const std::set<double> two = table_reached_cutoffs(2.0);
  ASSERT_EQ(two.size(), 2U);
  EXPECT_NEAR(*two.begin(), 20.0, 1e-9);
  EXPECT_NEAR(*two.rbegin(), 20000.0, 1e-6);
}

TEST(TableVoice, RenderBelowFortyFiveHertzStaysFinite) {
  const TableSettings s = table_test_settings();
  // At 30 samples a second a 440 Hz pitch moves 14.67 cycles per sample, and the 4 kHz cutoff lies
  // far past half the rate, where the tangent would be meaningless. The cutoff's top is 0.45 of
  // the rate, here 13.5 Hz.
  TableVoice voice = table_voice_init(69.0, 30.0, s, 0, 1, 1.0);
  std::vector<float> buffer(300, 0.0F);
  table_voice_render(voice, s, kTableA4, buffer);
  for (const float x : buffer) ASSERT_TRUE(std::isfinite(x));
  // The top, 13.5 Hz, is below the 20 Hz floor and wins.
  EXPECT_NEAR(voice.filter_g, std::tan(std::numbers::pi * 13.5 / 30.0), 1e-12);
}

TEST(TableVoice, WavePositionIsHeldAtTheEnds) {
  for (const auto& [wave, env, held] : {std::tuple{60.0, 1.0, 63.0}, std::tuple{5.0, -1.0, 0.0}}) {
    TableSettings s = table_test_settings();
    s.wave = wave;
    s.wave_env = env;
    // With no attack and full sustain the envelope stands at 1 from the start, so the unclamped
    // positions would be 60 + 63 = 123 and 5 - 63 = -58.
    s.wave_adsr = {0.0, 1.0, 1.0, 1.0};
    // The 65th sample is one where the cycle is built again, so the clamp is seen on a rebuild as
    // well as on the first build.
    const TableVoice voice = table_rendered(s, 65);
    EXPECT_EQ(voice.osc1.position, held) << wave;
  }
}

TEST(TableVoice, CycleIsRebuiltEverySixtyFourthSampleOnly) {
  TableSettings s = table_test_settings();
  s.wave = 10.0;
  s.wave_env = 0.5;
  s.wave_adsr = {0.01, 1.0, 1.0, 1.0};  // the position rises for 480 samples
  TableVoice voice = table_voice_init(69.0, kTableTestRate, s, 0, 1, 1.0);
  std::vector<float> buffer(64, 0.0F);
  table_voice_render(voice, s, kTableA4, buffer);
  const double first = voice.osc1.position;  // built on sample 1
  // The envelope stands at 1/480 on the first sample, which puts the position at about 10.066. It
  // must still be there after 64 samples, although the envelope has risen since.
  EXPECT_NEAR(first, 10.0 + 0.5 * (1.0 / 480.0) * 63.0, 1e-12);
  table_voice_render(voice, s, kTableA4, std::span<float>(buffer).first(1));  // sample 65
  // One further sample brings the next rebuild, at 65/480 and a position of about 14.266. The
  // count of 64 thus runs on across render calls and does not start over with a block.
  EXPECT_NEAR(voice.osc1.position, 10.0 + 0.5 * (65.0 / 480.0) * 63.0, 1e-12);
}

TEST(TableVoice, LfoDelayHoldsTheVibratoOffThenFadesItIn) {
  TableSettings s = table_test_settings();
  // The square stays at +1 throughout this test, so the pitch shows the fade-in alone and not the
  // movement of the LFO.
  s.lfo_shape = 1;  // square: +1 then -1
  s.lfo_rate = 0.1;  // the first half cycle lasts five seconds
  s.lfo_depth = 1.0;
  s.lfo_delay = 1.0;
  TableVoice voice = table_voice_init(69.0, kTableTestRate, s, 0, 1, 1.0);
  std::vector<float> buffer(48000, 0.0F);
  table_voice_render(voice, s, kTableA4, buffer);
  EXPECT_DOUBLE_EQ(voice.freq1, kTableA4);
  table_voice_render(voice, s, kTableA4, std::span<float>(buffer).first(1201));  // 25 ms on
  // The fade is linear over 2,400 samples, 50 ms. Halfway through, a full depth of 100 cents gives
  // about 50; the tolerance covers the odd sample.
  EXPECT_NEAR(1200.0 * std::log2(voice.freq1 / kTableA4), 50.0, 0.5);
  table_voice_render(voice, s, kTableA4, std::span<float>(buffer).first(2400));  // past the rise
  EXPECT_NEAR(1200.0 * std::log2(voice.freq1 / kTableA4), 100.0, 1e-9);
}

TEST(TableVoice, SilentMixAndSlopes) {
  TableSettings s = table_test_settings();
  s.osc_level = 0.0;
  s.sub_level = 0.0;
  s.noise_level = 0.0;
  TableVoice voice = table_voice_init(69.0, kTableTestRate, s, 0, 1, 1.0);
  std::vector<float> buffer(2000, 0.0F);
  table_voice_render(voice, s, kTableA4, buffer);
  // With the three sources off the filter and drive must add nothing of their own, so the zeros
  // are exact.
  for (const float x : buffer) EXPECT_EQ(x, 0.0F);

  // Two poles let more of a bright wave through than four.
  const auto high_energy = [](bool slope24) {
    TableSettings t = table_test_settings();
    t.table = 0;
    t.wave = 63.0;
    t.cutoff = 500.0;
    t.slope24 = slope24;
    TableVoice v = table_voice_init(45.0, kTableTestRate, t, 0, 1, 1.0);
    std::vector<float> out(9600, 0.0F);
    table_voice_render(v, t, 110.0, out);
    double e = 0.0;
    // The difference between neighbouring samples favours high frequencies, so its energy measures
    // how much treble is left. The first 4,800 samples are skipped to keep the start of the note
    // out of the sum.
    for (std::size_t n = 4801; n < out.size(); ++n) e += std::pow(out[n] - out[n - 1], 2.0);
    return e;
  };
  EXPECT_GT(high_energy(false), 2.0 * high_energy(true));
}

// Compares bit patterns, so 0.0 and -0.0 count as different and a NaN equals the same NaN, neither
// of which `==` would do.
bool table_same_bits(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }

bool table_same_envelope(const VoiceEnvelope& x, const VoiceEnvelope& y) {
  return x.stage == y.stage && x.counter == y.counter && table_same_bits(x.level, y.level);
}

// Compares state that feeds later samples. A difference in a phase or in the random generator
// might not be heard in the current block, but would drive the voices apart afterwards.
bool table_same_voice(const TableVoice& a, const TableVoice& b) {
  bool filters = true;
  for (std::size_t j = 0; j < 4; ++j) filters = filters && table_same_bits(a.filter[j], b.filter[j]);
  return filters && table_same_envelope(a.amp_env, b.amp_env) && table_same_envelope(a.filt_env, b.filt_env) &&
         table_same_envelope(a.wave_env, b.wave_env) && table_same_bits(a.amp_level, b.amp_level) &&
         a.samples == b.samples && table_same_bits(a.osc1.phase, b.osc1.phase) &&
         table_same_bits(a.sub_phase, b.sub_phase) && a.rng == b.rng;
}

// The model renders its voices in groups whose filters run side by side,
// and ticks only the envelopes something reads: each call must add what a
// render of each voice on its own, one after another, adds, and leave each
// voice as that render and its envelopes ticked sample by sample leave it,
// to the bit, for groups of every size, blocks that end mid-stretch, and
// envelopes read and unread, before, across and after the amplifier
// settles and into the release.
TEST(TableVoice, VoicesRenderedTogetherAddWhatEachAddsAlone) {
  struct Case {
    std::size_t voices;
    double filter_env;
    double res_env;
    double wave_env;
    std::uint64_t lfo_shape;
  };
  // The first case has the three envelope amounts at zero, the second and third some of them, and
  // the last all three, two of them negative. That covers envelopes the render may skip as well as
  // those it must follow.
  for (const Case& c : {Case{7, 0.0, 0.0, 0.0, 2}, Case{6, 0.6, 0.0, 0.3, 0}, Case{5, 0.0, 0.4, 0.0, 3},
                        Case{7, -0.5, 0.2, -0.4, 1}}) {
    TableSettings s = table_test_settings();
    s.amp_adsr = {0.002, 0.01, 0.6, 0.05};
    s.wave_adsr = {0.05, 0.1, 0.5, 0.2};
    s.filter_env = c.filter_env;
    s.res_env = c.res_env;
    s.wave_env = c.wave_env;
    s.lfo_shape = c.lfo_shape;
    s.lfo_rate = 6.0;
    s.wave_lfo = 0.2;
    std::vector<TableVoice> together;
    std::vector<double> hz;
    for (std::size_t i = 0; i < c.voices; ++i) {
      const double note = 40.0 + 5.0 * static_cast<double>(i);
      together.push_back(table_voice_init(note, kTableTestRate, s, i, i + 1, 100.0 / 127.0));
      hz.push_back(440.0 * std::exp2((note - 69.0) / 12.0));
    }
    // Three copies start alike: one rendered as a group, one rendered voice by voice, and one
    // never rendered, whose envelopes are simply ticked.
    std::vector<TableVoice> alone = together;
    std::vector<TableVoice> ticked = together;
    // The pointers lead into `together`, so that vector must not grow from here on, or they would
    // dangle.
    std::vector<TableVoice*> pointers;
    for (TableVoice& v : together) pointers.push_back(&v);
    for (int call = 0; call < 120; ++call) {
      // The lengths run 256, 101, 102, 256, 104 and so on, so blocks keep ending at different
      // places within the 64-sample stretch between cycle rebuilds.
      const std::size_t frames = call % 3 == 0 ? 256 : 100 + static_cast<std::size_t>(call);
      if (call == 90) {
        for (std::vector<TableVoice>* list : {&together, &alone, &ticked}) {
          for (TableVoice& v : *list) table_voice_release(v);
        }
      }
      std::vector<float> mixed(frames, 0.0F);
      std::vector<float> summed(frames, 0.0F);
      table_voices_render(pointers, hz, s, mixed);
      // Float addition depends on its order, so the voices are added singly in the same order as
      // the pointers; another order could change the last bit.
      for (std::size_t i = 0; i < alone.size(); ++i) table_voice_render(alone[i], s, hz[i], summed);
      for (std::size_t n = 0; n < frames; ++n) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(mixed[n]), std::bit_cast<std::uint32_t>(summed[n])) << call << " " << n;
      }
      for (std::size_t i = 0; i < alone.size(); ++i) {
        ASSERT_TRUE(table_same_voice(together[i], alone[i])) << call << " " << i;
        // Ticks the envelopes once per sample whether or not a setting reads them. An envelope the
        // render skips must still end up with this stage, counter and level.
        for (VoiceEnvelope* e : {&ticked[i].amp_env, &ticked[i].filt_env, &ticked[i].wave_env}) {
          for (std::size_t n = 0; n < frames; ++n) (void)envelope_tick(*e);
        }
        ASSERT_TRUE(table_same_envelope(ticked[i].amp_env, together[i].amp_env)) << call << " " << i;
        ASSERT_TRUE(table_same_envelope(ticked[i].filt_env, together[i].filt_env)) << call << " " << i;
        ASSERT_TRUE(table_same_envelope(ticked[i].wave_env, together[i].wave_env)) << call << " " << i;
      }
    }
    // Makes sure the calls after the release really ran in the release stage and that it had not
    // yet ended.
    EXPECT_EQ(together[0].amp_env.stage, kStageRelease);
  }
}

TEST(TableVoice, ReleaseAndRestart) {
  const TableSettings s = table_test_settings();
  // 500 samples are past the 240 of the attack, so the release below starts from a level the
  // envelope has really reached.
  TableVoice voice = table_rendered(s, 500);
  const double level = voice.amp_env.level;
  table_voice_release(voice);
  EXPECT_FALSE(voice.gate);
  EXPECT_EQ(voice.amp_env.stage, kStageRelease);
  // The release starts from the level reached, not from the sustain level, so letting a key go
  // early makes no jump.
  EXPECT_EQ(voice.amp_env.release_from, level);
  EXPECT_EQ(voice.amp_env.counter, 0U);
  table_voice_restart(voice);
  EXPECT_EQ(voice.amp_env.stage, kStageAttack);
  // A restart begins the attack at zero, whatever level the voice had when it was released.
  EXPECT_EQ(voice.wave_env.attack_from, 0.0);
  EXPECT_EQ(voice.samples, 0U);
  EXPECT_NE(voice.osc1.phase, 0.0);  // the oscillators run on
}

}  // namespace
}  // namespace engine
