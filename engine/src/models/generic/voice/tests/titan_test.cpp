/*
 * Checks the Titan voice: the panel figures from titan_settings and titan_copies, then a single
 * voice's state and sound, then the engine's handling of several voices. TitanRig owns a design,
 * the core built from it and the scratch buffer, and renders a voice it has handed out; tests read
 * the TitanState inside that voice between renders, which works because renders change that state
 * in place. The first render of a note, even one of no frames, loads the layers' starting levels,
 * so a test can make an empty call before looking at them.
 */
#include "engine/src/models/generic/voice/titan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "engine/src/engine.h"
#include "engine/src/models/core/core.h"
#include "engine/src/models/generic/voice/tests/titan_test_design.h"
#include "engine/src/tests/model_sound_checks.h"
#include "engine/src/tests/design_fixtures.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/src/tests/lock_calls.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine {
namespace {

// One Titan voice rendered through the bound path of its design's core.
struct TitanRig {
  explicit TitanRig(EngineDesign d) : design(std::move(d)), core(design) {}
  EngineDesign design;
  EngineCore core;
  // Scratch of 65536 frames, cut to the output's length on each call. The longest single render
  // here is 48000 frames; one above 65536 would take first() past the end of the span.
  std::vector<float> spare = std::vector<float>(1 << 16, 0.0F);

  GenericVoice voice(double note, double rate = 48000.0) { return core.take_voice(note, rate); }
  std::size_t render(GenericVoice& voice, std::span<float> out) {
    const GenericBlockSettings block =
        generic_block_settings(core.generic_binding, core.values, core.character());
    const DesignRender render{core.generic_binding, core.values, core.character(), block};
    return render_design(render, voice, out, std::span<float>(spare).first(out.size()));
  }
  std::vector<float> render(GenericVoice& voice, std::size_t frames) {
    std::vector<float> out(frames, 0.5F);
    EXPECT_EQ(render(voice, std::span<float>(out)), frames);
    return out;
  }
};

EngineDesign titan_with(std::initializer_list<std::pair<std::string, double>> values) {
  EngineDesign design = test::titan_test_design();
  test::store(design, values);
  return design;
}

double energy(const std::vector<float>& x) {
  double sum = 0.0;
  for (const float v : x) sum += static_cast<double>(v) * v;
  return sum;
}

void expect_same_layer(const TitanLayerSettings& a, const TitanLayerSettings& b) {
  const auto flags = [](const TitanLayerSettings& s) {
    return std::array<bool, 6>{s.pwm, s.sub, s.vib, s.trm, s.rng, s.bnd};
  };
  // The field lists are written by hand, so a field added to TitanLayerSettings is compared only
  // once it is named here and the array size raised. Comparison is exact, so a rounding difference
  // between the two ways of reading fails.
  const auto figures = [](const TitanLayerSettings& s) {
    return std::array<double, 22>{s.gain,    s.saw,     s.sqr,     s.pw,      s.pwm_depth, s.det,
                                  s.brill,   s.hpf_cut, s.hpf_res, s.lpf_cut, s.lpf_res,   s.vcf_il,
                                  s.vcf_al,  s.vcf_atk, s.vcf_dec, s.vcf_rel, s.amp_il,    s.amp_al,
                                  s.amp_atk, s.amp_dec, s.amp_rel, s.level};
  };
  EXPECT_EQ(flags(a), flags(b));
  EXPECT_EQ(figures(a), figures(b));
}

TEST(TitanSettings, TheBoundSlotsReadWhatTheMapReads) {
  const EngineDesign design =
      titan_with({{"mix_bal", 0.3}, {"layer_mode", 0.0}, {"voice_mode", 1.0}, {"vib_spd", 0.7},
                  {"touch_pit", 0.4}, {"touch_brl", 0.9}, {"bend", -0.5}, {"bend_filter_depth", 0.6},
                  {"stick_cut", 0.2}, {"ribbon", 0.8}, {"sub_oct", 0.7}, {"l1_pwm", 1.0},
                  {"l1_hpf_cut", 0.37}, {"l2_vcf_atk", 0.81}, {"l2_lpf_res", 0.9}, {"l2_rng", 1.0},
                  {"tuning", 35.0}, {"octave", 1.0}, {"volume", 0.6}});
  TitanRig rig(design);
  const auto* binding = rig.core.generic_binding.model_voice_as<TitanVoiceBinding>();
  ASSERT_NE(binding, nullptr);
  const TitanSettings bound = titan_settings(*binding, rig.core.values, 64.0, 1.0);
  const TitanSettings mapped = titan_settings(design, ControlValues{}, 64.0, 1.0);
  expect_same_layer(bound.layers[0], mapped.layers[0]);
  expect_same_layer(bound.layers[1], mapped.layers[1]);
  const auto panel = [](const TitanSettings& s) {
    return std::array<double, 21>{s.tuning_cents, s.octave,      s.unison_floor,  s.vib_hz,
                                  s.vib_depth,    s.vib_delay,   s.trem_hz,       s.trem_depth,
                                  s.ring_hz,      s.ring_amount, s.ring_decay,    s.sub_amplitude,
                                  s.sub_divisor,  s.kick,        s.brilliance,    s.touch_level,
                                  s.bend_pitch,   s.bend_cutoff, s.ribbon,        s.volume,
                                  0.0};
  };
  EXPECT_EQ(panel(bound), panel(mapped));
}

TEST(TitanSettings, ThePanelMapsAsStated) {
  const TitanSettings s = titan_settings(
      titan_with({{"vib_spd", 1.0}, {"vib_dly", 0.5}, {"trem_spd", 1.0}, {"ring_frq", 1.0},
                  {"sub_lvl", 0.8}, {"sub_oct", 0.5}, {"touch_on", 1.0}, {"touch_amt", 0.5},
                  {"touch_pit", 0.4}, {"touch_brl", 0.6}, {"touch_lvl", 0.8}, {"bend_on", 0.0},
                  {"bend", -0.5}, {"bend_pitch_depth", 4.0}, {"bend_filter_depth", 0.5},
                  {"stick_cut", 0.25}, {"ribbon", 0.75}, {"voice_mode", 1.0}}),
      {}, 60.0, 1.0);
  EXPECT_DOUBLE_EQ(s.vib_hz, 10.0);
  EXPECT_DOUBLE_EQ(s.vib_delay, 1.0);
  EXPECT_DOUBLE_EQ(s.trem_hz, 12.0);
  EXPECT_DOUBLE_EQ(s.ring_hz, 2000.0);
  EXPECT_DOUBLE_EQ(s.sub_amplitude, 0.4);
  EXPECT_EQ(s.sub_divisor, 4.0);
  EXPECT_EQ(s.unison_floor, 0.9);
  // The strike is 1: kick 0.4 x 0.5, brilliance 0.5 x 0.6 x 0.5, level 1 + 1.5 x 0.3 x 0.8 x 0.5.
  EXPECT_DOUBLE_EQ(s.kick, 0.2);
  EXPECT_DOUBLE_EQ(s.brilliance, 0.15);
  EXPECT_DOUBLE_EQ(s.touch_level, 1.18);
  EXPECT_EQ(s.bend_pitch, 0.0);  // the bender is off for the pitch
  // The bend of -0.5 adds 0.5 rather than taking it away, so the cutoff follows the size of the
  // bend and not its direction.
  EXPECT_DOUBLE_EQ(s.bend_cutoff, 1.25);  // 2 x 0.5 x 0.5 + 3 x 0.25, whatever "bend_on" reads
  EXPECT_DOUBLE_EQ(s.ribbon, 6.0);

  const TitanSettings touch_off = titan_settings(titan_with({{"touch_on", 0.0}, {"touch_pit", 1.0}}), {}, 60.0, 1.0);
  EXPECT_EQ(touch_off.kick, 0.0);
  EXPECT_EQ(touch_off.touch_level, 1.0);
  EXPECT_EQ(titan_settings(titan_with({{"voice_mode", 2.0}}), {}, 60.0, 1.0).unison_floor, 0.0);
  // A softer strike: half the kick, no brilliance, less level; a strike past 1 counts as 1.
  const EngineDesign touched = titan_with({{"touch_amt", 1.0}, {"touch_pit", 0.4}, {"touch_brl", 0.6},
                                           {"touch_lvl", 1.0}});
  // Strike 0.5 with touch_amt 1: the kick is 0.4 x 1 x 0.5 = 0.2, and the level is 1 + 1.5 x (0.5
  // - 0.7) = 0.7. The 0.3 in the sum further up is the same 1 - 0.7, so a strike below 0.7 lowers
  // the level and a harder one raises it.
  const TitanSettings soft = titan_settings(touched, {}, 60.0, 0.5);
  EXPECT_DOUBLE_EQ(soft.kick, 0.2);
  EXPECT_EQ(soft.brilliance, 0.0);
  EXPECT_DOUBLE_EQ(soft.touch_level, 0.7);
  EXPECT_EQ(titan_settings(touched, {}, 60.0, 2.0).kick, titan_settings(touched, {}, 60.0, 1.0).kick);
}

TEST(TitanSettings, BalanceAndLayerModeWeighTheLayers) {
  struct Case {
    double mix_bal;
    double layer_mode;
    double note;
    double one;
    double two;
  };
  const Case cases[] = {
      {0.5, 0.0, 60.0, 1.0, 1.0}, {1.0, 0.0, 60.0, 0.0, 1.0}, {0.0, 0.0, 60.0, 1.0, 0.0},
      {0.25, 0.0, 60.0, 1.0, 0.5}, {0.5, 1.0, 60.0, 1.0, 0.0}, {0.5, 2.0, 60.0, 0.0, 1.0},
      {0.5, 3.0, 59.0, 1.0, 0.0}, {0.5, 3.0, 60.0, 0.0, 1.0}, {0.5, 2.6, 40.0, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mix_bal << " " << c.layer_mode << " " << c.note);
    const TitanSettings s =
        titan_settings(titan_with({{"mix_bal", c.mix_bal}, {"layer_mode", c.layer_mode}}), {}, c.note, 1.0);
    EXPECT_DOUBLE_EQ(s.layers[0].gain, c.one);
    EXPECT_DOUBLE_EQ(s.layers[1].gain, c.two);
  }
}

TEST(TitanSettings, UnisonStacksTheOuterCopiesAtNineTenths) {
  // The arguments are the detune and the floor under the outer copies' level. Without detune the
  // floor alone gives three copies, 6 cents either way; at detune 0.5 the level is 0.6 and the
  // spread 18 cents with no floor at all.
  const TitanCopies unison = titan_copies(0.0, 0.9);
  EXPECT_EQ(unison.count, 3U);
  EXPECT_EQ(unison.level, (std::array<double, 3>{1.0, 0.9, 0.9}));
  EXPECT_DOUBLE_EQ(unison.ratio[1], std::exp2(6.0 / 1200.0));
  EXPECT_DOUBLE_EQ(unison.ratio[2], std::exp2(-6.0 / 1200.0));
  EXPECT_EQ(titan_copies(0.0, 0.0).count, 1U);  // polyphonic, no detune: one copy
  const TitanCopies wide = titan_copies(0.5, 0.0);
  EXPECT_EQ(wide.count, 3U);
  EXPECT_DOUBLE_EQ(wide.level[1], 0.6);
  EXPECT_DOUBLE_EQ(wide.ratio[1], std::exp2(18.0 / 1200.0));
  EXPECT_EQ(titan_copies(1.0, 0.9).level[2], 1.0);

  // The stack is heard: the same note with and without it differs.
  const auto played = [](double mode) {
    // Both layers' detune is put to 0, so the voice mode is the one thing that can add copies and
    // make the two renders differ.
    TitanRig rig(titan_with({{"voice_mode", mode}, {"l1_det", 0.0}, {"l2_det", 0.0}}));
    GenericVoice voice = rig.voice(57.0);
    return rig.render(voice, 4800);
  };
  EXPECT_NE(played(1.0), played(0.0));
}

TEST(TitanSettings, TheVoiceEnvelopeHoldsForTheLongestLayerRelease) {
  struct Case {
    double one_gain, one_rel, two_gain, two_rel, seconds;
  };
  const Case cases[] = {
      {1.0, 0.01, 1.0, 0.02, 0.05},  // layer I's floor
      {1.0, 0.3, 1.0, 0.2, 0.3},     {1.0, 0.3, 1.0, 0.8, 0.8},
      {0.0, 0.3, 1.0, 0.02, 0.05},   // a silent layer I leaves the floor
      {1.0, 0.3, 0.0, 0.8, 0.3},
  };
  for (const Case& c : cases) {
    TitanSettings s;
    s.layers[0].gain = c.one_gain;
    s.layers[0].amp_rel = c.one_rel;
    s.layers[1].gain = c.two_gain;
    s.layers[1].amp_rel = c.two_rel;
    // The release is in frames, divided by ln 10: 0.8 s gives 2.5 x 0.8 x 48000 / 2.302585, about
    // 41692. A fall by e in that many frames is a fall to a tenth in 2.5 times the layer's
    // release. A layer with gain 0 is left out, so the 0.8 s in the last row does not count.
    EXPECT_DOUBLE_EQ(titan_hold_release(s, 48000.0), 2.5 * c.seconds * 48000.0 / std::numbers::ln10);
  }
}

TEST(TitanVoice, ZeroFramesSetTheVoiceUpAndAVoiceWithoutItsStateStaysAsItIs) {
  TitanRig rig(titan_with({{"tuning", 100.0}, {"octave", -1.0}, {"l1_vcf_il", 0.3}, {"l2_amp_il", 0.2}}));
  GenericVoice voice = rig.voice(69.0);
  // An empty call returns 0 and moves no counter, but it still works out the pitch: 440 Hz up 100
  // cents and down an octave is about 233.08 Hz. The layer envelopes take their starting levels
  // here too, and initialised marks that as done.
  EXPECT_EQ(rig.render(voice, std::span<float>()), 0U);
  EXPECT_DOUBLE_EQ(voice.target_hz, 440.0 * std::exp2(100.0 / 1200.0) * 0.5);
  EXPECT_EQ(voice.amp_env.sustain, 1.0);
  ASSERT_TRUE(voice.amp_env.release.has_value());
  const TitanState* state = voice.model_state.as<TitanState>();
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->initialised);
  EXPECT_EQ(state->layers[0].filter_env, 0.3);
  EXPECT_EQ(state->layers[1].amp_level, 0.2);
  EXPECT_EQ(voice.sample_counter, 0U);

  GenericVoice bare = rig.voice(69.0);
  bare.model_state.reset();
  const double target = bare.target_hz;
  const std::vector<float> out = rig.render(bare, 64);
  EXPECT_EQ(out, std::vector<float>(64, 0.0F));
  EXPECT_EQ(bare.sample_counter, 0U);
  EXPECT_EQ(bare.target_hz, target);
}

TEST(TitanVoice, ANewNoteStartsEveryFieldAgain) {
  TitanRig rig(test::titan_test_design());
  GenericVoice voice = rig.voice(60.0);
  (void)rig.render(voice, 2000);
  TitanState* state = voice.model_state.as<TitanState>();
  ASSERT_NE(state, nullptr);
  EXPECT_NE(state->layers[0], TitanLayerState{});
  EXPECT_LT(state->ring_env, 1.0);
  // Restarts the same voice on note 62. The state must be cleared where it lies, as a new block of
  // memory would break the count of heap calls further down; initialised goes back to false so
  // that the next render loads the starting levels.
  generic_voice_start(voice, rig.core.generic_binding, rig.core.values, rig.core.character(), 62.0);
  EXPECT_EQ(state, voice.model_state.as<TitanState>());  // reset in place
  EXPECT_EQ(state->layers[0], TitanLayerState{});
  EXPECT_EQ(state->layers[1], TitanLayerState{});
  EXPECT_EQ(state->ring_env, 1.0);
  EXPECT_EQ(state->touch_env, 1.0);
  EXPECT_EQ(state->vib_phase, 0.0);
  EXPECT_FALSE(state->initialised);
  // Released before its first render, the voice still leaves the list.
  ASSERT_TRUE(voice.amp_env.release.has_value());
  EXPECT_EQ(voice.amp_env.sustain, 1.0);
}

TEST(TitanVoice, LayerEnvelopesRiseSettleAndRelease) {
  // A 10 ms attack (20000^p ms), a 1 s decay and a 10 ms release.
  const double atk = std::log(10.0) / std::log(20000.0);
  // The knob's 20000^p ms turned round: 1000 ms needs p = ln 1000 / ln 20000, about 0.6975, and
  // the 10 ms of atk about 0.2325.
  const double dec = std::log(1000.0) / std::log(20000.0);
  TitanRig rig(titan_with({{"l1_amp_il", 0.2}, {"l1_amp_al", 0.8}, {"l1_amp_atk", atk},
                           {"l1_amp_dec", dec}, {"l1_amp_rel", atk}, {"l1_vcf_il", 0.9},
                           {"l1_vcf_al", 0.1}, {"l1_vcf_atk", atk}}));
  const double frames = 0.001 * std::pow(20000.0, atk) * 48000.0;  // 480
  GenericVoice voice = rig.voice(60.0);
  const TitanState& state = *voice.model_state.as<TitanState>();
  (void)rig.render(voice, 240);
  // Half of the 480 attack frames: 0.2 + 240 x 0.6 / 480 = 0.5. The filter envelope approaches its
  // level exponentially instead, and is already down to about 0.278.
  EXPECT_NEAR(state.layers[0].amp_level, 0.2 + 240.0 * 0.6 / frames, 1e-9);  // a straight line
  EXPECT_EQ(state.layers[0].amp_stage, 0);
  // The filter envelope falls to its attack level at 3 / S a frame.
  EXPECT_NEAR(state.layers[0].filter_env, 0.1 + 0.8 * std::pow(1.0 - 3.0 / frames, 240.0), 1e-9);
  (void)rig.render(voice, 241);
  EXPECT_NEAR(state.layers[0].amp_level, 0.8, 1e-4);  // reached, and the decay begun
  EXPECT_EQ(state.layers[0].amp_stage, 1);
  // The decay settles at the middle of the two levels, nine tenths of the way in a second.
  (void)rig.render(voice, 48000);
  // The decay aims at (0.2 + 0.8) / 2 = 0.5, and after 1 s a tenth of the 0.3 above it is left, so
  // the level is near 0.53.
  EXPECT_NEAR(state.layers[0].amp_level, 0.5 + 0.3 * 0.1, 2e-3);
  const double held = state.layers[0].amp_level;
  voice_release(rig.core.voice_binding, rig.core.values, voice);
  (void)rig.render(voice, 1);
  // One frame after voice_release is enough to bring the envelopes of both layers to their last
  // stage. That frame already falls: with 480 release frames the level keeps exp(-2.3 / 480) of
  // itself, about 0.9952.
  EXPECT_EQ(state.layers[0].amp_stage, 2);
  EXPECT_EQ(state.layers[0].filter_stage, 2);
  EXPECT_EQ(state.layers[1].amp_stage, 2);
  EXPECT_NEAR(state.layers[0].amp_level, held * std::exp(-2.3 / frames), 1e-12);
}

// The render ticks the voice's own envelope without its decay's power
// while the decay can only give 1; each call must leave it where ticking
// it one by one does, to the bit, through the attack, the decay and the
// release.
TEST(TitanVoice, TheVoiceEnvelopeTicksAsTheEnvelopeDoes) {
  TitanRig rig(test::titan_test_design());
  GenericVoice voice = rig.voice(60.0);
  const auto same = [](const VoiceEnvelope& a, const VoiceEnvelope& b) {
    // Compares the bits of the level, so a difference in the last place fails, as do zeros of
    // opposite sign that == would accept.
    return a.stage == b.stage && a.counter == b.counter &&
           std::bit_cast<std::uint64_t>(a.level) == std::bit_cast<std::uint64_t>(b.level);
  };
  std::array<bool, 4> stages{};
  for (int call = 0; call < 120; ++call) {
    if (call == 100) voice_release(rig.core.voice_binding, rig.core.values, voice);
    const std::size_t frames = 480;
    (void)rig.render(voice, std::span<float>(rig.spare).first(0));  // the call's sustain and release set
    // Copied after the empty render, so both envelopes run with the sustain and release that call
    // has set. A copy taken earlier could tick with other figures and differ for that reason
    // alone.
    VoiceEnvelope ticked = voice.amp_env;
    (void)rig.render(voice, frames);
    for (std::size_t i = 0; i < frames; ++i) (void)envelope_tick(ticked);
    ASSERT_TRUE(same(ticked, voice.amp_env)) << call;
    // Records the stage each call ended in. The checks after the loop then make sure that the
    // decay, and the release asked for at call 100, 1 s in, were both really passed through.
    stages[voice.amp_env.stage] = true;
  }
  EXPECT_TRUE(stages[kStageDecay]);
  EXPECT_TRUE(stages[kStageRelease]);
}

TEST(TitanVoice, RingDepthFallsByEEveryQuarterOfATenthOfASecondOrHolds) {
  for (const double knob : {0.0, 1.0, 0.5}) {
    TitanRig rig(titan_with({{"ring_env", knob}, {"ring_lvl", 1.0}, {"l1_rng", 1.0}}));
    GenericVoice voice = rig.voice(60.0);
    (void)rig.render(voice, 1200);  // 25 ms
    const TitanState& state = *voice.model_state.as<TitanState>();
    // 1200 frames are a quarter of a tenth of a second, so the knob is the exponent: 1 leaves
    // about 0.3679, 0.5 about 0.6065, and 0 holds the depth at 1. The touch envelope has its own
    // rate and falls to about 0.7788 whatever the knob.
    EXPECT_NEAR(state.ring_env, std::exp(-knob), 1e-12) << knob;
    EXPECT_NEAR(state.touch_env, std::exp(-0.25), 1e-12);  // e every tenth of a second
  }
}

TEST(TitanVoice, ALayerWithoutWavesPassesItsSubOscillatorAlone) {
  const auto played = [](double sub) {
    TitanRig rig(titan_with({{"layer_mode", 1.0}, {"l1_saw", 0.0}, {"l1_sqr", 0.0}, {"l1_sub", sub},
                             {"sub_lvl", 1.0}}));
    GenericVoice voice = rig.voice(48.0);
    return rig.render(voice, 9600);
  };
  EXPECT_EQ(energy(played(0.0)), 0.0);
  EXPECT_GT(energy(played(1.0)), 1.0);
}

TEST(TitanVoice, FullTremoloDrivesTheLayerDownToNothing) {
  // Envelope held at full, filter wide open: the gain follows the tremolo.
  TitanRig rig(titan_with({{"layer_mode", 1.0}, {"l1_trm", 1.0}, {"trem_depth", 1.0}, {"trem_spd", 0.0},
                           {"l1_amp_il", 1.0}, {"l1_amp_al", 1.0}, {"l1_lpf_cut", 1.0},
                           {"l1_vcf_il", 0.5}, {"l1_vcf_al", 0.5}}));
  GenericVoice voice = rig.voice(69.0);
  const std::vector<float> out = rig.render(voice, 48000);  // half a cycle
  // Around the tremolo's peak (a quarter cycle in, 0.5 s) the layer is silent.
  float near_peak = 0.0F;
  float away = 0.0F;
  // 480 frames either side are 10 ms, or 0.0314 radians of the 0.5 Hz cycle, where a sine is still
  // above 0.9995 and the layer has almost no gain. The later window runs from 0.83 s to 0.93 s,
  // where the tremolo has let go of enough level to be heard.
  for (std::size_t n = 24000 - 480; n < 24000 + 480; ++n) near_peak = std::max(near_peak, std::abs(out[n]));
  for (std::size_t n = 40000; n < 44800; ++n) away = std::max(away, std::abs(out[n]));
  EXPECT_LT(near_peak, 0.01F);
  EXPECT_GT(away, 0.05F);
}

TEST(TitanVoice, VibratoFadesInOverItsDelay) {
  // The vibrato delay of a second: the pitch deviation grows with time.
  const auto deviation = [](double delay, std::size_t from, std::size_t to) {
    TitanRig rig(titan_with({{"layer_mode", 1.0}, {"l1_vib", 1.0}, {"vib_depth", 1.0},
                             {"vib_spd", 0.0}, {"vib_dly", delay}, {"l1_saw", 1.0}}));
    GenericVoice voice = rig.voice(69.0);
    (void)rig.render(voice, from);
    // The first copy's phase runs ahead of the still one by the vibrato.
    const double start = voice.model_state.as<TitanState>()->layers[0].osc_phase[0];
    (void)rig.render(voice, to - from);
    const double end = voice.model_state.as<TitanState>()->layers[0].osc_phase[0];
    // An unmoved phase would travel 440 / 48000 x 2400 = 22 cycles. The stored phase wraps, so the
    // difference is off by whole cycles; taking away the nearest whole number leaves the vibrato's
    // share, as long as that is under half a cycle.
    const double still = 440.0 / 48000.0 * static_cast<double>(to - from);
    const double excess = end - start - still;
    return std::fabs(excess - std::round(excess));
  };
  // Within the first tenth of the ramp the sweep is a tenth of the undelayed one.
  const double delayed = deviation(0.5, 0, 2400);
  const double undelayed = deviation(0.0, 0, 2400);
  EXPECT_GT(undelayed, 0.0);
  EXPECT_LT(delayed, 0.2 * undelayed);
}

TEST(TitanVoice, FullOutputOfBothLayersClipsAndIsCounted) {
  TitanRig rig(titan_with({{"volume", 1.0}, {"l1_amp_il", 1.0}, {"l1_amp_al", 1.0}, {"l2_amp_il", 1.0},
                           {"l2_amp_al", 1.0}, {"l1_level", 1.0}, {"l2_level", 1.0}, {"l1_lpf_cut", 1.0},
                           {"l2_lpf_cut", 1.0}, {"l1_sqr", 1.0}, {"l2_sqr", 1.0}, {"touch_lvl", 1.0},
                           {"touch_amt", 1.0}, {"l1_brill", 1.0}, {"l2_brill", 1.0}}));
  GenericVoice voice = rig.voice(45.0);
  const std::vector<float> out = rig.render(voice, 9600);
  EXPECT_GT(voice.clip_count, 0U);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 1.0F);
  for (const float x : out) ASSERT_LE(std::abs(x), 1.0F);
}

TEST(TitanVoice, ExtremeSettingsAndRatesStayFinite) {
  struct Case {
    const char* what;
    EngineDesign design;
    double rate;
  };
  std::vector<Case> cases;
  cases.push_back({"30 Hz", test::titan_test_design(), 30.0});
  cases.push_back({"30 Hz, every knob up",
                   titan_with({{"l1_hpf_cut", 1.0}, {"l1_lpf_cut", 1.0}, {"l1_lpf_res", 1.0},
                               {"l2_hpf_res", 1.0}, {"ring_lvl", 1.0}, {"l1_rng", 1.0}, {"l1_pwm", 1.0},
                               {"l1_sub", 1.0}, {"vib_depth", 1.0}, {"l1_vib", 1.0}, {"octave", 1.0}}),
                   30.0});
  // The high-pass at its top without resonance, where a step not held
  // short of the runaway would run away.
  cases.push_back({"high-pass at the top",
                   titan_with({{"l1_hpf_cut", 1.0}, {"l1_hpf_res", 0.0}, {"l2_hpf_cut", 1.0},
                               {"l2_hpf_res", 0.0}}),
                   48000.0});
  cases.push_back({"full resonance", titan_with({{"l1_lpf_res", 1.0}, {"l2_lpf_res", 1.0}}), 48000.0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TitanRig rig(std::move(c.design));
    // Note 84 is about 1046.5 Hz, so at a rate of 30 Hz its phase moves some 35 cycles a frame
    // before the octave control is counted.
    GenericVoice voice = rig.voice(84.0, c.rate);
    bool finite = true;
    for (int block = 0; block < 40; ++block) {
      for (const float x : rig.render(voice, 256)) finite = finite && std::isfinite(x) && std::abs(x) <= 1.0F;
    }
    EXPECT_TRUE(finite);
    const TitanState& state = *voice.model_state.as<TitanState>();
    // The output is held within full scale and could look right while a filter's memory grows
    // without end, so the memory is checked directly after 10240 frames.
    for (const TitanLayerState& layer : state.layers) {
      EXPECT_TRUE(std::isfinite(layer.tilt_low));
      EXPECT_TRUE(std::isfinite(layer.hp_low) && std::isfinite(layer.hp_band));
      // The ladder's stages move toward a drive within +-1, so stay there.
      for (const double stage : layer.ladder) EXPECT_LE(std::fabs(stage), 1.0 + 1e-12);
    }
  }
}

TEST(TitanVoice, TheHighPassAtItsTopCutsTheLayerInsteadOfRunningAway) {
  const auto played = [](double cut) {
    TitanRig rig(titan_with({{"layer_mode", 1.0}, {"l1_hpf_cut", cut}, {"l1_hpf_res", 0.0},
                             {"l1_lpf_cut", 1.0}, {"l1_amp_il", 1.0}, {"l1_amp_al", 1.0}}));
    GenericVoice voice = rig.voice(57.0);
    return rig.render(voice, 24000);
  };
  const double open = energy(played(0.0));
  EXPECT_GT(open, 100.0);
  EXPECT_LT(energy(played(1.0)), 0.1 * open);
  // Full resonance keeps the step's ceiling: the top still sounds, and stays bounded.
  TitanRig rig(titan_with({{"layer_mode", 1.0}, {"l1_hpf_cut", 1.0}, {"l1_hpf_res", 1.0}}));
  GenericVoice voice = rig.voice(57.0);
  for (const float x : rig.render(voice, 24000)) ASSERT_TRUE(std::isfinite(x));
}

TEST(TitanEngine, MonophonicModeReleasesTheSoundingVoices) {
  for (const double mode : {0.0, 1.0, 2.0}) {
    SCOPED_TRACE(mode);
    Engine engine(titan_with({{"voice_mode", mode}}));
    engine.prepare(48000.0);
    std::vector<float> left(256);
    std::vector<float> right(256);
    (void)engine.note_on(60.0, 48000.0, false);
    engine.render(left, right);
    (void)engine.note_on(64.0, 48000.0, false);
    engine.render(left, right);
    ASSERT_TRUE(engine.voice().has_value());
    // voice() is the newest key and voices() lists the one before it. In mode 2 the second key
    // closes the gate of the first, which stays listed while its release sounds.
    EXPECT_TRUE(engine.voice()->gate);
    ASSERT_EQ(engine.voices().size(), 1U);
    EXPECT_EQ(engine.voices()[0].gate, mode < 2.0);
  }
}

TEST(TitanEngine, ReleasedVoicesLeaveOnceTheLongestLayerHasDiedAway) {
  // Layer II releases over 0.2 s: the voice is listed for ten times that.
  const double rel = std::log(200.0) / std::log(20000.0);
  Engine engine(titan_with({{"l1_amp_rel", 0.0}, {"l2_amp_rel", rel}}));
  engine.prepare(48000.0);
  std::vector<float> left(480);
  std::vector<float> right(480);
  // The second key lists the first, which the list lets go once it is quiet.
  (void)engine.note_on(60.0, 48000.0, false);
  (void)engine.note_on(64.0, 48000.0, false);
  engine.render(left, right);
  engine.note_off(60.0);
  ASSERT_EQ(engine.voices().size(), 1U);
  int blocks = 0;
  // The cap of 1000 blocks, 10 s, ends the loop if the voice never leaves, and the count below
  // then fails.
  while (!engine.voices().empty() && blocks < 1000) {
    engine.render(left, right);
    ++blocks;
  }
  EXPECT_NEAR(blocks, 200, 2);  // 2 s in 10 ms blocks
}

TEST(TitanEngine, SoundsItsKeyAndFallsSilent) {
  test::SoundCheck check;
  check.release_seconds = 7.0;  // ten times layer II's 0.69 s release
  // Layer II's filter envelope opens over half a second, and a moving
  // cutoff moves the phase: measured once it has settled.
  check.held_seconds = 2.0;
  // Without detune: the outer copies, a few cents either way, beat with the
  // centre slower than the quarter second measured and would move its peak.
  const auto plain = [](EngineDesign design) {
    return test::store(design, {{"l1_det", 0.0}, {"l2_det", 0.0}});
  };
  test::expect_sound(plain(test::titan_test_design()), check, "the hand-built design");
  test::expect_sound(plain(test::instantiate_fixture(test::read_design_fixture("titan"))), check,
                     "the instantiated fixture");
}

TEST(TitanEngine, NotesAndRendersAllocateAndLockNothing) {
  for (const double mode : {0.0, 2.0}) {
    // Six notes on three voices, so in mode 0 the later ones have to take voices from held keys.
    // Mode 2 covers the other path, where a new key releases the one before it.
    Engine engine(titan_with({{"voices", 3.0}, {"voice_mode", mode}, {"l1_pwm", 1.0}, {"l1_rng", 1.0},
                              {"ring_lvl", 0.5}, {"l2_vib", 1.0}, {"l2_sub", 1.0}}));
    engine.prepare(48000.0);
    std::vector<float> left(256);
    std::vector<float> right(256);
    const test::CountedHeapCalls heap;
    const test::CountedLockCalls locks;
    for (int round = 0; round < 3; ++round) {
      for (const double note : {60.0, 62.0, 64.0, 65.0, 67.0, 60.0}) {
        (void)engine.note_on(note, 48000.0, false);
        engine.render(left, right);
      }
      engine.note_off(64.0);
      engine.render(left, right);
      engine.all_notes_off();
      // 20 blocks are about 0.11 s, less than the release of layer II by default, so the next
      // round starts while earlier notes are still dying away.
      for (int block = 0; block < 20; ++block) engine.render(left, right);
    }
    EXPECT_EQ(heap.calls(), 0U) << mode;
    EXPECT_EQ(locks.calls(), 0U) << mode;
  }
}

}  // namespace
}  // namespace engine
