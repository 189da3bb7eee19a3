// The Strap's voice render: its clock edges and early stop, silence that
// keeps the clock running, the pulse width and sub-oscillator laws, the
// shared random levels, the readers' two forms and the cutoff calibration.

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/models/core/core.h"
#include "engine/src/models/strap/tests/strap_test_design.h"
#include "engine/src/models/strap/voice/strap_voice.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

constexpr double kStrapVoiceTestRate = 48000.0;
constexpr double kStrapVoiceLn10 = 2.302585092994046;

GenericVoice strap_test_voice(const EngineDesign& design, double note = 57.0) {
  return generic_voice_with(design, note, kStrapVoiceTestRate, {});
}

TEST(StrapVoiceClock, TheStopFlagEndsTheCallAfterTheEdge) {
  const EngineDesign design = test::strap_design({{"lfo_rate", 30.0}});
  // At 30 Hz the phase moves 1/1600 a sample: from here it passes the
  // middle at the 10th sample.
  const double start = 0.5 - 9.5 * 30.0 / kStrapVoiceTestRate;
  struct Case {
    const char* what;
    bool stop;
    std::size_t frames;
    StrapClockEdge edge;
  };
  for (const Case& c : {Case{"stop flag set", true, 10, StrapClockEdge::Half},
                        Case{"stop flag clear", false, 64, StrapClockEdge::None}}) {
    SCOPED_TRACE(c.what);
    GenericVoice voice = strap_test_voice(design);
    voice.strap->lfo_phase = start;
    const auto [out, edge] = strap_voice_render(design, voice, 64, {}, c.stop);
    EXPECT_EQ(out.size(), c.frames);
    EXPECT_EQ(edge, c.edge);
    EXPECT_EQ(voice.sample_counter, c.frames);
  }
  // A cycle's end is the edge 0.
  GenericVoice voice = strap_test_voice(design);
  voice.strap->lfo_phase = 1.0 - 2.5 * 30.0 / kStrapVoiceTestRate;
  const auto [out, edge] = strap_voice_render(design, voice, 64, {}, true);
  EXPECT_EQ(out.size(), 3U);
  EXPECT_EQ(edge, StrapClockEdge::Cycle);
}

TEST(StrapVoiceClock, ASilentCallStillClocks) {
  const EngineDesign design = test::strap_design({{"volume", 0.0}, {"lfo_rate", 30.0}});
  GenericVoice voice = strap_test_voice(design);
  const VoiceEnvelope envelope = voice.amp_env;
  const auto [out, edge] = strap_voice_render(design, voice, 512, {}, false);
  EXPECT_EQ(out, std::vector<float>(512, 0.0F));
  EXPECT_EQ(voice.sample_counter, 512U);
  EXPECT_EQ(voice.amp_env.counter, envelope.counter);
  EXPECT_EQ(voice.amp_env.level, envelope.level);
  EXPECT_NEAR(voice.strap->lfo_phase, 512.0 * 30.0 / kStrapVoiceTestRate, 1e-12);
  EXPECT_EQ(voice.strap->osc_phase, 0.0);
  // With the stop flag the silent voice still reports its edges.
  voice.strap->lfo_phase = 0.49;
  const auto [stopped, half] = strap_voice_render(design, voice, 512, {}, true);
  EXPECT_LT(stopped.size(), 512U);
  EXPECT_EQ(half, StrapClockEdge::Half);
}

TEST(StrapVoiceClock, AVoiceWithoutItsStateRendersZerosAndStaysAsItIs) {
  const EngineDesign design = test::strap_design();
  GenericVoice voice = strap_test_voice(design);
  voice.strap.reset();
  const auto [out, edge] = strap_voice_render(design, voice, 40, {}, true);
  EXPECT_EQ(out, std::vector<float>(40, 0.0F));
  EXPECT_EQ(edge, StrapClockEdge::None);
  EXPECT_EQ(voice.sample_counter, 0U);
}

TEST(StrapVoiceShape, PulseWidthByItsSource) {
  struct Case {
    const char* what;
    double base;
    std::size_t source;
    double lfo;
    double envelope;
    double width;
  };
  const Case cases[] = {
      {"LFO at 1 mirrors 0.76 to 0.24", 0.4, 0, 1.0, 0.0, 0.24},
      {"a width of 0 is the floor", 0.0, 1, 0.0, 0.0, 0.02},
      {"manual keeps the base", 0.31, 1, 1.0, 1.0, 0.31},
      {"the envelope narrows it", 0.4, 2, 0.0, 1.0, 0.04},
      {"LFO at -1 narrows it", 0.5, 0, -1.0, 0.0, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(strap_pulse_width(c.base, c.source, c.lfo, c.envelope), c.width, 1e-12);
  }
}

TEST(StrapVoiceShape, SubOscillatorModes) {
  struct Case {
    std::size_t mode;
    std::vector<double> levels;  // cycles 4 to 11
  };
  const double low = -1.0 / 3.0;
  const Case cases[] = {
      {0, {1, -1, 1, -1, 1, -1, 1, -1}},
      {1, {1, 1, -1, -1, 1, 1, -1, -1}},
      {2, {1, low, low, low, 1, low, low, low}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    for (std::uint64_t k = 0; k < c.levels.size(); ++k) {
      EXPECT_DOUBLE_EQ(strap_sub_value(c.mode, 4 + k), c.levels[k]);
    }
  }
}

TEST(StrapVoiceShape, AHighPassAtNothingPlaysAsOneHertz) {
  EngineDesign design = test::strap_design({{"lfo_pitch", 0.0}});
  test::widen_control(design, "hpf_cut", 0.0, 2000.0);
  GenericVoice at_zero = strap_test_voice(design);
  GenericVoice at_one = strap_test_voice(design);
  const auto [zero, e0] = strap_voice_render(design, at_zero, 2000, {{"hpf_cut", 0.0}}, false);
  const auto [one, e1] = strap_voice_render(design, at_one, 2000, {{"hpf_cut", 1.0}}, false);
  EXPECT_EQ(zero, one);
  EXPECT_EQ(at_zero.strap->hpf_state, at_one.strap->hpf_state);
}

TEST(StrapVoiceShape, EveryVoiceDrawsTheSameRandomLevels) {
  const EngineDesign design = test::strap_design({{"lfo_rate", 30.0}, {"lfo_wave", 2.0}});
  GenericVoice first = strap_test_voice(design, 60.0);
  std::vector<double> first_levels;
  for (int k = 0; k < 5; ++k) {
    strap_voice_render(design, first, 1650, {}, false);
    first_levels.push_back(first.strap->lfo_random);
  }
  GenericVoice second = strap_test_voice(design, 67.0);
  std::vector<double> second_levels;
  for (int k = 0; k < 5; ++k) {
    strap_voice_render(design, second, 1650, {}, false);
    second_levels.push_back(second.strap->lfo_random);
  }
  EXPECT_EQ(first_levels, second_levels);
  // The generator's first draw from its seed 0x1F2E3D4C.
  const std::uint32_t state = 0x1F2E3D4Cu * 1664525u + 1013904223u;
  EXPECT_DOUBLE_EQ(first_levels[0], static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0);
}

TEST(StrapVoiceReaders, TheSlotFormEqualsTheMapForm) {
  const EngineDesign design = test::strap_design({{"volume", 0.3}, {"arp_mode", 2.0}});
  const TrimmedSlots slots(design);
  const StrapVoiceBinding binding(design, slots);
  EXPECT_EQ(strap_values(binding, slots), strap_values(design, {}));
  // A control the design lacks reads 0 both ways.
  const EngineDesign bare = test::design_with({"strap"});
  const TrimmedSlots bare_slots(bare);
  EXPECT_EQ(strap_values(StrapVoiceBinding(bare, bare_slots), bare_slots), StrapValues{});
}

TEST(StrapVoiceReaders, EnvelopeFromItsTimes) {
  const EngineDesign design =
      test::strap_design({{"attack", 0.01}, {"decay", 0.5}, {"sustain", 0.4}, {"release", 0.2}});
  CircuitCharacter worn;
  worn.decay_scale = 1.5;
  const VoiceEnvelope envelope = strap_envelope(strap_values(design, {}), worn, kStrapVoiceTestRate);
  EXPECT_EQ(envelope.attack, 480U);
  EXPECT_DOUBLE_EQ(envelope.decay, 0.5 * 1.5 * kStrapVoiceTestRate / kStrapVoiceLn10);
  EXPECT_EQ(envelope.sustain, 0.4);
  ASSERT_TRUE(envelope.release.has_value());
  EXPECT_DOUBLE_EQ(*envelope.release, 0.2 * kStrapVoiceTestRate / kStrapVoiceLn10);
  EXPECT_EQ(envelope.stage, kStageAttack);
  EXPECT_EQ(envelope.level, 0.0);
}

TEST(StrapVoiceReaders, PitchAndCutoff) {
  const EngineDesign design = test::strap_design({{"bend", 0.5}, {"bend_pitch_depth", 2.0}});
  StrapOctaves octaves{};
  octaves[1] = 1.0;  // range position 1 an octave up
  // A bend of half the 2-semitone range: one semitone above 880 Hz.
  EXPECT_NEAR(strap_note_pitch(strap_values(design, {}), octaves, 69.0),
              880.0 * std::exp2(1.0 / 12.0), 1e-9);

  const TrimmedSlots slots(design);
  const StrapVoiceBinding binding(design, slots);
  const StrapValues values = strap_values(design, {{"vcf_cut", 700.0}});
  EXPECT_EQ(strap_cutoff(binding, neutral_character(), values), 700.0);
  CircuitCharacter trimmed;
  trimmed.control_trims["vcf_cut"] = ControlTrim{1.0, 0.1, 1.0};
  // The position on the 10 Hz..20 kHz log track moves by a tenth.
  const double x = std::log(70.0) / std::log(2000.0) + 0.1;
  EXPECT_NEAR(strap_cutoff(binding, trimmed, values), 10.0 * std::pow(2000.0, x), 1e-9);
  // Without the control the cutoff is 0 before the floor.
  const EngineDesign bare = test::design_with({"strap"});
  const TrimmedSlots bare_slots(bare);
  EXPECT_EQ(strap_cutoff(StrapVoiceBinding(bare, bare_slots), trimmed, StrapValues{}), 0.0);
}

TEST(StrapVoiceSound, RendersStayFiniteAndInRangeDownToThirtyHertz) {
  const EngineDesign design = test::strap_design({{"resonance", 1.0}, {"volume", 1.0}});
  for (const double rate : {30.0, 8000.0, 48000.0}) {
    SCOPED_TRACE(rate);
    GenericVoice voice = generic_voice_with(design, 60.0, rate, {});
    const auto [out, edge] = strap_voice_render(design, voice, 4000, {}, false);
    for (const float sample : out) {
      ASSERT_TRUE(std::isfinite(sample));
      ASSERT_LE(std::abs(sample), 1.0F);
    }
  }
}

// The saw alone, through an open filter at full sustain and volume.
EngineDesign strap_saw_alone_design() {
  return test::strap_design({{"saw_level", 1}, {"pulse_level", 0}, {"sub_level", 0}, {"noise_level", 0},
                             {"vcf_cut", 20000}, {"resonance", 0}, {"env_mod", 0}, {"filter_key", 0},
                             {"hpf_cut", 20}, {"sustain", 1}, {"volume", 1}, {"lfo_pitch", 0},
                             {"lfo_cutoff", 0}});
}

// The mixer leaves 0.7 of full scale for a sum of levels up to 1: the saw
// alone, through an open filter at full sustain and volume, plays at 0.7
// of its own RMS (1 / sqrt(3)).
TEST(StrapVoiceSound, TheMixerLeavesSevenTenthsOfFullScale) {
  const EngineDesign design = strap_saw_alone_design();
  // At 220 Hz the high-pass at 20 Hz and the low-pass at 20 kHz leave the
  // saw's RMS within a percent.
  GenericVoice voice = generic_voice_with(design, 57.0, kStrapVoiceTestRate, {});
  const auto [out, edge] = strap_voice_render(design, voice, 48000, {}, false);
  double sum = 0.0;
  for (std::size_t i = 24000; i < out.size(); ++i) sum += static_cast<double>(out[i]) * out[i];
  EXPECT_NEAR(std::sqrt(sum / 24000.0), 0.7 / std::sqrt(3.0), 0.01);
}

// The same headroom read off the saw's fundamental, which the filters
// pass as their stated responses give it: a saw's fundamental is 2 / pi of
// its peak, the low-pass at 20 kHz leaves 220 Hz as it is, and the
// one-pole high-pass (x less its follower, k = 1 - e^(-2 pi 20 / rate))
// takes its known share. The window holds 110 whole cycles.
TEST(StrapVoiceSound, TheSawsFundamentalPlaysAtSevenTenthsOfItsOwn) {
  const EngineDesign design = strap_saw_alone_design();
  GenericVoice voice = generic_voice_with(design, 57.0, kStrapVoiceTestRate, {});
  const auto [out, edge] = strap_voice_render(design, voice, 48000, {}, false);
  const double w = 2.0 * std::numbers::pi * 220.0 / kStrapVoiceTestRate;
  std::complex<double> sum = 0.0;
  for (std::size_t i = 24000; i < out.size(); ++i) {
    sum += static_cast<double>(out[i]) * std::polar(1.0, -w * static_cast<double>(i));
  }
  const double fundamental = 2.0 * std::abs(sum) / 24000.0;
  const double k = 1.0 - std::exp(-2.0 * std::numbers::pi * 20.0 / kStrapVoiceTestRate);
  const std::complex<double> z_back = std::polar(1.0, -w);
  const double high_pass = std::abs((1.0 - k) * (1.0 - z_back) / (1.0 - (1.0 - k) * z_back));
  EXPECT_NEAR(fundamental / (2.0 / std::numbers::pi * high_pass), 0.7, 0.7 * 1e-3);
}

TEST(StrapVoiceSound, TheDesignRenderPlaysTheStrapVoice) {
  const EngineDesign design = test::strap_design();
  EngineCore core(design);
  GenericVoice voice = core.take_voice(57.0, core.pool_rate);
  const GenericBlockSettings block = generic_block_settings(core.generic_binding, core.values, core.character());
  const DesignRender render{core.generic_binding, core.values, core.character(), block};
  std::vector<float> out(2048, 0.0F);
  std::vector<float> spare(2048, 0.0F);
  EXPECT_EQ(render_design(render, voice, out, spare), out.size());
  GenericVoice same = core.take_voice(57.0, core.pool_rate);
  const auto [direct, edge] = strap_voice_render(design, same, 2048, {}, false);
  EXPECT_EQ(out, direct);
  EXPECT_GT(voice.strap->peak, 0.0);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// Values that reach the readers unchecked (a map's overrides are made
// finite by `control_value`, a slot's by its range; these come straight).
TEST(StrapVoiceReaders, NonFiniteValuesGiveTheInstantOrLowestSettings) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double value;
    std::uint64_t attack;
    double decay;
    double sustain;
  };
  const Case cases[] = {{"NaN", nan, 0, 0.0, 0.0}, {"+inf", inf, 0, 0.0, 0.0}, {"-inf", -inf, 0, 0.0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StrapValues values;
    for (const StrapControl control :
         {StrapControl::Attack, StrapControl::Decay, StrapControl::Sustain, StrapControl::Release}) {
      values.read[static_cast<std::size_t>(control)] = c.value;
    }
    const VoiceEnvelope envelope = strap_envelope(values, neutral_character(), kStrapVoiceTestRate);
    EXPECT_EQ(envelope.attack, c.attack);
    EXPECT_EQ(envelope.decay, c.decay);
    EXPECT_EQ(envelope.sustain, c.sustain);
    EXPECT_EQ(envelope.release.value_or(-1.0), 0.0);
    // Positions read as 0 (NaN) or their ends, never past the offsets.
    StrapValues pitch;
    pitch.read[static_cast<std::size_t>(StrapControl::ReferencePitch)] = 440.0;
    pitch.read[static_cast<std::size_t>(StrapControl::VcoRange)] = c.value;
    pitch.read[static_cast<std::size_t>(StrapControl::Transpose)] = c.value;
    const StrapOctaves octaves = {-1.0, 0.0, 1.0, 2.0, -1.0, 0.0, 1.0};
    const double hz = strap_note_pitch(pitch, octaves, 69.0);
    const double expected = std::isnan(c.value) ? 440.0 / 4.0 : (c.value > 0 ? 440.0 * 8.0 : 440.0 / 4.0);
    EXPECT_DOUBLE_EQ(hz, expected);
  }
}

}  // namespace
}  // namespace engine
