/*
 * Exercises a modal engine, in which an excitation drives up to 128 tuned resonators per voice, by
 * rendering short stretches and measuring them. note_on arms a noise burst and opens the gate,
 * render takes the exciter from the record passed with the block and advances the voice, and
 * note_off closes the gate. burst_left, active_modes and weights then show the state a voice was
 * left in. Several tests copy an engine midway: the copy carries the voice state, so it serves as
 * the control in an exact comparison.
 */
#include "engine/pellam/pellam-engines/modal_engine.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "common/poison_mutex.h"
#include "engine/pellam/pellam-engines/warm_tables.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"

namespace pellam {
namespace {

constexpr float kModalTestRate = 48000.0f;
const float kModalTestNaN = std::numeric_limits<float>::quiet_NaN();

// A cap of 0 means no limit beyond the 128 modes of the tables, so 0 and the default of 128 allow
// the same count.
ModalEngine make_modal(float rate = kModalTestRate, std::uint16_t cap = 128) {
  return ModalEngine(rate, 1, EngineCaps{.modes = cap}, nullptr, CurveSet{}, 0, 0);
}

// Pitch is in semitones from concert pitch, so 0 is a4 itself and 12 an octave above it. Equal
// start and end hold it still over the block.
PitchLane at_pitch(float semitones) { return PitchLane{.start = semitones, .end = semitones}; }

std::vector<float> render_modal(ModalEngine& engine, unsigned voice, const SourceParams& params, float pitch,
                                std::size_t n, std::optional<std::span<const float>> input = std::nullopt) {
  // The fill of 99 makes a sample that render fails to write stand out in the checks for silence.
  std::vector<float> out(n, 99.0f);
  for (std::size_t i = 0; i < n; i += 16) {
    const std::size_t m = std::min<std::size_t>(16, n - i);
    std::optional<std::span<const float>> part;
    // Input shorter than the output runs dry rather than turning into no input: a one-sample
    // impulse reaches the first block as a span of one, and later blocks get an empty span. The
    // size test has to come first, since subspan with an offset past the end is undefined.
    if (input) part = input->size() > i ? input->subspan(i, std::min(m, input->size() - i)) : std::span<const float>{};
    engine.render(voice, params, at_pitch(pitch), part, std::span<float>(out).subspan(i, m));
  }
  return out;
}

float peak_of(std::span<const float> x) {
  float peak = 0.0f;
  // std::max keeps its first argument when the second is NaN, so NaN samples are passed over and
  // an all-NaN buffer peaks at 0. A test that needs finite output has to check for it separately.
  for (float v : x) peak = std::max(peak, std::fabs(v));
  return peak;
}

TEST(ModalEngine, ReportsItsKindAndBuildArgument) {
  ModalEngine engine(kModalTestRate, 77, EngineCaps{}, nullptr, CurveSet{}, 1, 2);
  EXPECT_EQ(engine.kind(), 6);
  EXPECT_EQ(engine.build_arg(), 77u);
}

TEST(ModalEngine, ModeRatioTablesStartAtOneAndEndAtTheirLastRatios) {
  const ModalTables& t = modal_tables();
  struct Case {
    std::uint8_t body;
    float second;
    float last;
  };
  // Bodies 0 to 3 are string, beam, plate and tube. The string's last ratio is its mode number,
  // 128; the tube has the odd numbers, and 2 × 128 - 1 gives 255.
  const Case cases[] = {{0, 2.0f, 128.0f}, {1, 2.7565385f, 7284.105f}, {2, 3.3523059f, 11056.767f}, {3, 3.0f, 255.0f}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.ratio[c.body][0], 1.0f) << int(c.body);
    EXPECT_FLOAT_EQ(t.ratio[c.body][1], c.second) << int(c.body);
    EXPECT_FLOAT_EQ(t.ratio[c.body][127], c.last) << int(c.body);
    // Rising ratios are what let one count describe the modes below Nyquist: once a mode is too
    // high, so are those after it.
    for (std::size_t i = 1; i < kModalModes; ++i) ASSERT_GT(t.ratio[c.body][i], t.ratio[c.body][i - 1]);
  }
}

TEST(ModalEngine, ActiveModesFollowTheRecordTheCapAndNyquist) {
  struct Case {
    const char* name;
    float rate;
    std::uint16_t cap;
    std::uint16_t modes;
    std::uint8_t body;
    float a4;
    float pitch;
    unsigned active;
  };
  // The count is the smallest of the modes asked for, the cap and the modes below half the rate.
  // The tube at 440 Hz keeps the odd ratios up to 53, which makes 27. At -48 semitones the
  // fundamental is 27.5 Hz and mode 128 lies at 3520 Hz, so in those rows Nyquist plays no part
  // and the other limits show.
  const Case cases[] = {
      // 54 × 440 = 23760 Hz is below 24 kHz, 55 × 440 is not.
      {"string at A4", kModalTestRate, 128, 128, 0, 440.0f, 0.0f, 54},
      {"string at 44.1 kHz", 44100.0f, 128, 128, 0, 440.0f, 0.0f, 50},
      {"beam", kModalTestRate, 128, 128, 1, 440.0f, 0.0f, 10},
      {"plate", kModalTestRate, 128, 128, 2, 440.0f, 0.0f, 8},
      {"tube", kModalTestRate, 128, 128, 3, 440.0f, 0.0f, 27},
      {"unknown body reads as the last", kModalTestRate, 128, 128, 9, 440.0f, 0.0f, 27},
      {"eight modes", kModalTestRate, 0, 8, 0, 440.0f, 0.0f, 8},
      {"200 modes are 128", kModalTestRate, 0, 200, 0, 440.0f, -48.0f, 128},
      {"cap 16", kModalTestRate, 16, 100, 0, 440.0f, -48.0f, 16},
      {"no modes asked is one", kModalTestRate, 128, 0, 0, 440.0f, 0.0f, 1},
      {"a4 held to 20 kHz", kModalTestRate, 128, 128, 0, 1e9f, 0.0f, 1},
      {"every mode above Nyquist", kModalTestRate, 128, 128, 0, 440.0f, 72.0f, 0},
      {"NaN pitch", kModalTestRate, 128, 128, 0, 440.0f, kModalTestNaN, 0},
      {"NaN concert pitch", kModalTestRate, 128, 128, 0, kModalTestNaN, 0.0f, 0},
  };
  for (const Case& c : cases) {
    ModalEngine engine = make_modal(c.rate, c.cap);
    engine.note_on(0, SourceNote{.velocity = 1.0f, .id = 3});
    const ModalExtras params{.a4 = c.a4, .modes = c.modes, .body = c.body};
    const std::vector<float> out = render_modal(engine, 0, params, c.pitch, 64);
    EXPECT_EQ(engine.active_modes(0), c.active) << c.name;
    if (c.active == 0) {
      // With no active mode the block must still be written, over the 99s that render_modal put
      // there.
      for (float v : out) EXPECT_EQ(v, 0.0f) << c.name;
    } else {
      EXPECT_GT(peak_of(out), 0.0f) << c.name;
    }
  }
}

TEST(ModalEngine, CostCountsTheModesTheRecordAndTheCapAllow) {
  struct Case {
    std::uint16_t cap;
    std::uint16_t modes;
    float cost;
  };
  // The cost is 5 per mode, counted after the limits: 300 modes become 128 and cost 640, a cap of
  // 16 gives 80, and a request for none counts as 1. Pitch is not an argument, so modes that
  // Nyquist would drop are counted as well.
  const Case cases[] = {{128, 0, 5.0f}, {128, 300, 640.0f}, {16, 100, 80.0f}, {0, 300, 640.0f}, {0, 40, 200.0f}};
  for (const Case& c : cases) {
    const ModalEngine engine = make_modal(kModalTestRate, c.cap);
    EXPECT_EQ(engine.cost(ModalExtras{.modes = c.modes}, 2), c.cost) << c.cap << " " << c.modes;
  }
  const ModalEngine engine = make_modal();
  // Records of another family cost nothing, in line with the zeros they render.
  EXPECT_EQ(engine.cost(AnalogueParams{}, 0), 0.0f);
  EXPECT_EQ(engine.cost(HarmonicExtras{}, 0), 0.0f);
}

TEST(ModalEngine, StrikeBurstLastsUntilItHasFallenEightyDecibels) {
  struct Case {
    float rate;
    float velocity;
    std::uint32_t samples;
  };
  // A harder strike is shorter: at 48 kHz full velocity gives 176 samples, about 3.7 ms, and zero
  // velocity 2652, about 55 ms. Velocity above 1 is held to 1, and NaN reads as 0. At 10 MHz the
  // length stops at 192000 samples, where scaling 2652 by the rate would give over 550000.
  const Case cases[] = {{kModalTestRate, 1.0f, 176},  {kModalTestRate, 0.0f, 2652},  {kModalTestRate, 2.0f, 176},
                        {kModalTestRate, kModalTestNaN, 2652}, {44100.0f, 1.0f, 162}, {1e7f, 0.0f, 192000}};
  for (const Case& c : cases) {
    ModalEngine engine = make_modal(c.rate);
    engine.note_on(3, SourceNote{.velocity = c.velocity, .id = 5});
    EXPECT_EQ(engine.burst_left(3), c.samples) << c.rate << " " << c.velocity;
  }
  // The burst runs only under the strike, note-off or not.
  ModalEngine engine = make_modal();
  engine.note_on(0, SourceNote{.velocity = 1.0f, .id = 5});
  engine.note_off(0);
  // Exciter 1 is the bow and 0 the strike. These 64 bowed samples leave the count at 176, and the
  // 100 struck ones after them take it to 76.
  render_modal(engine, 0, ModalExtras{.exciter = 1}, 0.0f, 64);
  EXPECT_EQ(engine.burst_left(0), 176u);
  const std::vector<float> out = render_modal(engine, 0, ModalExtras{.exciter = 0}, 0.0f, 100);
  EXPECT_EQ(engine.burst_left(0), 76u);
  EXPECT_GT(peak_of(out), 0.0f);
  // Only 76 samples are left for a render of 100, so the count has to stop at 0 rather than wrap
  // round.
  render_modal(engine, 0, ModalExtras{.exciter = 0}, 0.0f, 100);
  EXPECT_EQ(engine.burst_left(0), 0u);
}

// One mode, struck by a unit impulse through the input: its frequency and
// its 60 dB ring time.
TEST(ModalEngine, ModeRingsAtItsFrequencyForItsDecay) {
  struct Case {
    float a4;
    float pitch;
    float decay;
    double hz;
  };
  const Case cases[] = {{440.0f, 0.0f, 0.5f, 440.0}, {440.0f, 12.0f, 0.25f, 880.0}, {432.0f, -7.0f, 0.75f, 288.3}};
  for (const Case& c : cases) {
    // A cap of one mode leaves a single decaying sine, whose sign changes can be counted. Exciter
    // 2 drives it from the input, which keeps the burst armed by note_on out of the measurement.
    ModalEngine engine = make_modal(kModalTestRate, 1);
    engine.note_on(0, SourceNote{.velocity = 1.0f, .id = 5});
    std::vector<float> impulse(1, 1.0f);
    const std::vector<float> out =
        render_modal(engine, 0, ModalExtras{.decay = c.decay, .a4 = c.a4, .exciter = 2}, c.pitch, 48000,
                     std::span<const float>(impulse));
    int crossings = 0;
    for (std::size_t i = 1; i < out.size(); ++i) crossings += (out[i - 1] < 0.0f) != (out[i] < 0.0f);
    // The output lasts one second and a sine changes sign twice a cycle, so half the crossings is
    // the frequency in Hz. For a4 432 and -7 semitones that is 432 × 2^(-7/12), about 288.3.
    EXPECT_NEAR(crossings / 2.0, c.hz, 1.5) << c.hz;
    const auto ring = static_cast<std::size_t>(c.decay * kModalTestRate);
    // Windows of 10 ms hold nearly three cycles of the lowest case, enough to catch its peak. With
    // a decay of 0.5 s the second window starts at sample 24000.
    const float start = peak_of(std::span<const float>(out).first(480));
    const float later = peak_of(std::span<const float>(out).subspan(ring, 480));
    EXPECT_NEAR(20.0 * std::log10(later / start), -60.0, 1.0) << c.hz;
  }
}

TEST(ModalEngine, OnsetKeepsOrClearsTheRing) {
  const ModalExtras params{.decay = 2.0f, .modes = 16};
  struct Case {
    std::uint8_t onset;
    bool kept;
  };
  // Onsets 0 and 2 leave the resonators ringing, while 1 and 3 clear them.
  const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, false}};
  for (const Case& c : cases) {
    ModalEngine engine = make_modal();
    engine.note_on(0, SourceNote{.velocity = 1.0f, .id = 5});
    // 320 samples outlast the 176-sample burst, so the copy taken next holds nothing but ring.
    render_modal(engine, 0, params, 0.0f, 320);
    ModalEngine untouched = engine;
    // A silent strike shows the ring alone.
    engine.note_on(0, SourceNote{.velocity = 0.0f, .id = 7, .onset = c.onset});
    const std::vector<float> ring = render_modal(untouched, 0, params, 0.0f, 64);
    const std::vector<float> out = render_modal(engine, 0, params, 0.0f, 64);
    if (c.kept) {
      EXPECT_EQ(out, ring) << int(c.onset);
    } else {
      EXPECT_EQ(peak_of(out), 0.0f) << int(c.onset);
    }
  }
  // Under a real strike the kept ring adds to the new burst: the resonators
  // are linear.
  ModalEngine kept = make_modal();
  kept.note_on(0, SourceNote{.velocity = 1.0f, .id = 5});
  render_modal(kept, 0, params, 0.0f, 320);
  ModalEngine ring_only = kept;
  ModalEngine cleared = kept;
  kept.note_on(0, SourceNote{.velocity = 0.8f, .id = 9, .onset = 0});
  cleared.note_on(0, SourceNote{.velocity = 0.8f, .id = 9, .onset = 3});
  const std::vector<float> a = render_modal(kept, 0, params, 0.0f, 256);
  const std::vector<float> b = render_modal(cleared, 0, params, 0.0f, 256);
  const std::vector<float> r = render_modal(ring_only, 0, params, 0.0f, 256);
  // Both engines strike with the same id and velocity, so the bursts cancel in a - b and the old
  // ring is left. The tolerance is needed because float sums round differently when a ring is
  // already present.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i] - b[i], r[i], 1e-6f) << i;
}

TEST(ModalEngine, BowAddsEnergyOnlyWhileTheKeyIsHeld) {
  const ModalExtras bow{.decay = 0.3f, .modes = 24, .exciter = 1};
  const ModalExtras no_input{.decay = 0.3f, .modes = 24, .exciter = 2};
  ModalEngine engine = make_modal();
  engine.note_on(0, SourceNote{.velocity = 1.0f, .id = 5});
  render_modal(engine, 0, bow, -12.0f, 4800);
  // Still bowed a tenth of a second in: the level holds.
  EXPECT_GT(peak_of(render_modal(engine, 0, bow, -12.0f, 960)), 1e-3f);
  engine.note_off(0);
  ModalEngine silent = engine;
  // With the gate cleared the bow is as good as no excitation at all, and
  // its noise and filter do not move.
  const std::vector<float> released = render_modal(engine, 0, bow, -12.0f, 14400);
  EXPECT_EQ(released, render_modal(silent, 0, no_input, -12.0f, 14400));
  // The 14400 samples are 0.3 s, one full decay, so the ring should be some 60 dB down by the end.
  // The factor of 1e-2 asks for 40 dB, which leaves a margin.
  EXPECT_LT(peak_of(std::span<const float>(released).last(480)), 1e-2f * peak_of(released));
  // The engines got here by different paths, one bowing with the gate closed and one waiting for
  // input that never came. Equal output under a fresh bow shows that neither path left a trace
  // that outlives note_on.
  engine.note_on(0, SourceNote{.velocity = 0.5f, .id = 11});
  silent.note_on(0, SourceNote{.velocity = 0.5f, .id = 11});
  EXPECT_EQ(render_modal(engine, 0, bow, -12.0f, 320), render_modal(silent, 0, bow, -12.0f, 320));
}

TEST(ModalEngine, BrightnessTiltsTheWeightsByTwelveDecibelsAnOctave) {
  struct Case {
    const char* name;
    float bright;
    float spread1;
    float spread2;
    std::uint8_t unison;
    unsigned voice;
    std::uint8_t body;
    float second_over_first;  // weight of mode 2 over mode 1
  };
  // 12 dB as an amplitude factor, about 3.98.
  const float up = static_cast<float>(std::pow(10.0, 12.0 / 20.0));
  // Brightness 0.5 is flat, and each 0.1 away from it tilts by 2.4 dB per octave. Here the spreads
  // move brightness by 0.1 per voice, starting at 0.4, so voice 7 would reach 1.1 and is held. The
  // tube's second mode lies log2(3), about 1.58, octaves up, hence a rise of about 19 dB.
  const Case cases[] = {
      {"neutral", 0.5f, 0.0f, 0.0f, 1, 0, 0, 1.0f},
      {"bright", 1.0f, 0.0f, 0.0f, 1, 0, 0, up},
      {"dark", 0.0f, 0.0f, 0.0f, 1, 0, 0, 1.0f / up},
      {"bright tube, mode ratio 3", 1.0f, 0.0f, 0.0f, 1, 0, 3, static_cast<float>(std::pow(10.0, 0.6 * std::log2(3.0)))},
      {"NaN is neutral", kModalTestNaN, 0.0f, 0.0f, 1, 0, 0, 1.0f},
      // Three members, spreads summing to 0.4: brightness 0.4, 0.5, 0.6.
      {"first member", 0.5f, 0.6f, -0.2f, 3, 0, 0, static_cast<float>(std::pow(10.0, -2.4 / 20.0))},
      {"middle member", 0.5f, 0.6f, -0.2f, 3, 1, 0, 1.0f},
      {"last member", 0.5f, 0.6f, -0.2f, 3, 2, 0, static_cast<float>(std::pow(10.0, 2.4 / 20.0))},
      // A voice past the stack goes on outwards, held at 1.
      {"voice past the stack", 0.5f, 0.6f, -0.2f, 3, 7, 0, up},
      {"voice above 7", 0.5f, 0.6f, -0.2f, 3, 40, 0, up},
  };
  for (const Case& c : cases) {
    ModalEngine engine = make_modal();
    const ModalExtras params{.bright = c.bright, .spread1 = c.spread1, .spread2 = c.spread2, .modes = 32,
                             .unison = c.unison, .body = c.body};
    // Weights are worked out during render, so a block has to run before they are read, though no
    // note is needed. At -24 semitones the fundamental is 110 Hz, which keeps all 32 modes below
    // Nyquist for the string and the tube.
    render_modal(engine, c.voice, params, -24.0f, 16);
    const std::span<const float> w = engine.weights(c.voice);
    // The first mode has ratio 1, zero octaves up, so brightness does not move its weight. The
    // factor 1/sqrt(32) gives 32 flat weights a sum of squares of 1.
    EXPECT_FLOAT_EQ(w[0], 1.0f / std::sqrt(32.0f)) << c.name;
    EXPECT_NEAR(w[1] / w[0], c.second_over_first, 1e-5f * c.second_over_first) << c.name;
    for (std::size_t i = 32; i < kModalModes; ++i) ASSERT_EQ(w[i], 0.0f) << c.name;
  }
  // Neutral brightness weighs every mode alike; full brightness raises mode
  // k by 12 dB per octave of its ratio.
  ModalEngine engine = make_modal();
  render_modal(engine, 0, ModalExtras{.bright = 0.5f, .modes = 32}, -24.0f, 16);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(engine.weights(0)[i], 1.0f / std::sqrt(32.0f)) << i;
  render_modal(engine, 0, ModalExtras{.bright = 1.0f, .modes = 32}, -24.0f, 16);
  // String mode k has ratio k, so modes 4, 8 and 16 lie 2, 3 and 4 octaves up and stand 24, 36 and
  // 48 dB above the first.
  for (std::size_t k : {4u, 8u, 16u}) {
    const double expected = std::pow(10.0, 12.0 * std::log2(static_cast<double>(k)) / 20.0);
    EXPECT_NEAR(engine.weights(0)[k - 1] / engine.weights(0)[0], expected, 1e-5 * expected) << k;
  }
}

TEST(ModalEngine, AnotherFamilysRecordRendersZerosAndLeavesTheVoiceAlone) {
  const ModalExtras params{.decay = 1.0f, .modes = 32};
  ModalEngine engine = make_modal();
  engine.note_on(2, SourceNote{.velocity = 1.0f, .id = 5});
  // After 64 samples the burst still has 112 to run, so a foreign block that used up burst, noise
  // or ring would make the two engines differ in the last comparison.
  render_modal(engine, 2, params, 0.0f, 64);
  ModalEngine copy = engine;
  for (const SourceParams& foreign : {SourceParams{AnalogueParams{}}, SourceParams{WavetableParams{}},
                                      SourceParams{SampleExtras{}}, SourceParams{HarmonicExtras{}}}) {
    for (float v : render_modal(engine, 2, foreign, 0.0f, 48)) EXPECT_EQ(v, 0.0f);
  }
  EXPECT_EQ(render_modal(engine, 2, params, 0.0f, 128), render_modal(copy, 2, params, 0.0f, 128));
}

TEST(ModalEngine, VoiceIndicesAboveSevenActOnSeven) {
  const ModalExtras params{.modes = 24};
  ModalEngine high = make_modal();
  ModalEngine seven = make_modal();
  high.note_on(12, SourceNote{.velocity = 0.7f, .id = 5});
  seven.note_on(7, SourceNote{.velocity = 0.7f, .id = 5});
  // Index 12 lands on slot 7 and leaves its neighbour idle.
  EXPECT_EQ(high.burst_left(6), 0u);
  EXPECT_EQ(high.burst_left(7), seven.burst_left(7));
  EXPECT_EQ(render_modal(high, 200, params, 3.0f, 64), render_modal(seven, 7, params, 3.0f, 64));
  high.note_off(9);
  seven.note_off(7);
  const ModalExtras bow{.modes = 24, .exciter = 1};
  // The bow sounds while the gate is open, so if the note_off sent to 9 had missed slot 7, one
  // engine would be louder here.
  EXPECT_EQ(render_modal(high, 8, bow, 3.0f, 64), render_modal(seven, 7, bow, 3.0f, 64));
}

TEST(ModalEngine, OneNoteRendersAlikeOnEveryVoiceUntilTheSpreadsDiffer) {
  ModalEngine engine = make_modal();
  const SourceNote note{.velocity = 0.9f, .id = 0x2b5f01a3, .part = 1};
  // The noise follows from the note and not from the voice index, so voices struck by one note
  // start with identical bursts.
  for (unsigned v = 0; v < kEngineVoices; ++v) engine.note_on(v, note);
  std::array<std::vector<float>, kEngineVoices> out;
  for (unsigned v = 0; v < kEngineVoices; ++v) out[v] = render_modal(engine, v, ModalExtras{.modes = 40}, 2.0f, 96);
  for (unsigned v = 1; v < kEngineVoices; ++v) EXPECT_EQ(out[v], out[0]) << v;
  EXPECT_GT(peak_of(out[0]), 0.0f);
  // Spread brightness across a stack of eight: the outer members differ.
  for (unsigned v = 0; v < kEngineVoices; ++v) engine.note_on(v, SourceNote{.velocity = 0.9f, .id = 0x2b5f01a3,
                                                                            .onset = 3, .part = 1});
  const ModalExtras spread{.spread1 = 0.5f, .modes = 40, .unison = 8};
  const std::vector<float> first = render_modal(engine, 0, spread, 2.0f, 96);
  const std::vector<float> last = render_modal(engine, 7, spread, 2.0f, 96);
  EXPECT_NE(first, last);
  // Another note strikes with other noise; the part enters the seed too.
  ModalEngine other = make_modal();
  other.note_on(0, SourceNote{.velocity = 0.9f, .id = 0x2b5f01a5, .part = 1});
  EXPECT_NE(render_modal(other, 0, ModalExtras{.modes = 40}, 2.0f, 96), out[0]);
  // Onset 3 drops the ring of the previous id, so any difference from out[0] is down to the part
  // alone.
  other.note_on(0, SourceNote{.velocity = 0.9f, .id = 0x2b5f01a3, .onset = 3, .part = 0});
  EXPECT_NE(render_modal(other, 0, ModalExtras{.modes = 40}, 2.0f, 96), out[0]);
}

// Members at different pitches and settings, rendered in turn per sub-block
// as the layer does, sound as each would alone: no voice hears another's
// coefficients.
TEST(ModalEngine, MembersAtDifferentPitchesRenderAsEachWouldAlone) {
  constexpr std::size_t kBlocks = 40;
  const SourceNote note{.velocity = 0.8f, .id = 0x17156075};
  // Decay steps every 8 blocks and pitch once, at block 20, which falls between two decay steps,
  // so each kind of change has to refresh the coefficients by itself. Voice 0, for example, goes
  // through decays of 0.5, 0.6, 0.7, 0.5 and 0.6.
  const auto params_of = [](unsigned v, std::size_t block) {
    return ModalExtras{.decay = 0.5f + 0.1f * static_cast<float>((block / 8 + v) % 3),
                       .bright = 0.3f + 0.05f * static_cast<float>(v),
                       .damp = 0.2f,
                       .spread1 = 0.4f,
                       .modes = static_cast<std::uint16_t>(v % 2 == 0 ? 128 : 48),
                       .unison = 8,
                       .exciter = static_cast<std::uint8_t>(v % 3 == 2 ? 1 : 0),
                       .body = static_cast<std::uint8_t>(v % 4)};
  };
  const auto pitch_of = [](unsigned v, std::size_t block) {
    return -20.0f + 0.13f * static_cast<float>(v) + (block >= 20 ? 0.5f : 0.0f);
  };
  ModalEngine together = make_modal();
  for (unsigned v = 0; v < kEngineVoices; ++v) together.note_on(v, note);
  std::array<std::vector<float>, kEngineVoices> mixed;
  for (std::size_t b = 0; b < kBlocks; ++b) {
    // With the voices inside the block loop, a cache or scratch buffer shared between them would
    // be overwritten by the other seven before a voice renders again.
    for (unsigned v = 0; v < kEngineVoices; ++v) {
      std::array<float, 16> out{};
      together.render(v, params_of(v, b), at_pitch(pitch_of(v, b)), std::nullopt, out);
      mixed[v].insert(mixed[v].end(), out.begin(), out.end());
    }
  }
  for (unsigned v = 0; v < kEngineVoices; ++v) {
    // The solo engine plays the same voice index, because the index sets the member's place in the
    // spread and with it the brightness.
    ModalEngine alone = make_modal();
    alone.note_on(v, note);
    std::vector<float> solo;
    for (std::size_t b = 0; b < kBlocks; ++b) {
      std::array<float, 16> out{};
      alone.render(v, params_of(v, b), at_pitch(pitch_of(v, b)), std::nullopt, out);
      solo.insert(solo.end(), out.begin(), out.end());
    }
    EXPECT_EQ(mixed[v], solo) << "voice " << v;
    EXPECT_GT(peak_of(solo), 0.0f) << "voice " << v;
  }
}

// A voice that has rung under one setting and then renders under another
// must hear the change: every field the coefficients or the weights depend on
// takes part in their cache keys.
TEST(ModalEngine, EverySettingTheModesDependOnTakesEffectAtOnce) {
  // The spread must not be 0 here. Unison acts by placing voice 1 within the stack, a third of the
  // way across four members but a quarter across five, and without spread that place would change
  // nothing.
  const ModalExtras base{.decay = 1.0f, .bright = 0.5f, .damp = 0.2f, .a4 = 440.0f, .spread1 = 0.2f, .modes = 48,
                         .unison = 4, .body = 0};
  struct Case {
    const char* name;
    ModalExtras changed;
    float pitch;
  };
  // Copies base and edits the copy, so a failing case points to the one field that is missing from
  // a key.
  const auto with = [&](auto edit) {
    ModalExtras p = base;
    edit(p);
    return p;
  };
  const Case cases[] = {
      {"pitch", base, -11.9f},
      {"concert pitch", with([](ModalExtras& p) { p.a4 = 441.0f; }), -12.0f},
      {"decay", with([](ModalExtras& p) { p.decay = 0.9f; }), -12.0f},
      {"damping", with([](ModalExtras& p) { p.damp = 0.3f; }), -12.0f},
      {"body", with([](ModalExtras& p) { p.body = 3; }), -12.0f},
      {"mode count", with([](ModalExtras& p) { p.modes = 47; }), -12.0f},
      {"brightness", with([](ModalExtras& p) { p.bright = 0.55f; }), -12.0f},
      {"spread", with([](ModalExtras& p) { p.spread2 = 0.1f; }), -12.0f},
      {"unison", with([](ModalExtras& p) { p.unison = 5; }), -12.0f},
  };
  for (const Case& c : cases) {
    ModalEngine engine = make_modal();
    engine.note_on(1, SourceNote{.velocity = 1.0f, .id = 5});
    // 256 samples outlast the burst, so a change has to reach modes that are already ringing and
    // not just the next strike.
    render_modal(engine, 1, base, -12.0f, 256);
    ModalEngine same = engine;
    EXPECT_NE(render_modal(engine, 1, c.changed, c.pitch, 32), render_modal(same, 1, base, -12.0f, 32)) << c.name;
  }
}

TEST(ModalEngine, NonFiniteSettingsStayQuietOrFinite) {
  struct Case {
    const char* name;
    ModalExtras params;
    bool sounds;
  };
  const Case cases[] = {
      {"NaN decay", ModalExtras{.decay = kModalTestNaN, .modes = 32}, true},
      {"NaN damping", ModalExtras{.damp = kModalTestNaN, .modes = 32}, true},
      {"infinite decay", ModalExtras{.decay = std::numeric_limits<float>::infinity(), .modes = 32}, true},
      {"NaN spreads", ModalExtras{.spread1 = kModalTestNaN, .spread2 = kModalTestNaN, .modes = 32, .unison = 4}, true},
  };
  for (const Case& c : cases) {
    ModalEngine engine = make_modal();
    engine.note_on(1, SourceNote{.velocity = 1.0f, .id = 5});
    const std::vector<float> out = render_modal(engine, 1, c.params, 0.0f, 256);
    for (float v : out) ASSERT_TRUE(std::isfinite(v)) << c.name;
    EXPECT_EQ(peak_of(out) > 0.0f, c.sounds) << c.name;
  }
  // A NaN let in through the input is flushed from the resonators at the end
  // of the block instead of silencing the voice for good.
  ModalEngine engine = make_modal();
  engine.note_on(0, SourceNote{.velocity = 1.0f, .id = 5});
  const std::vector<float> poison(16, kModalTestNaN);
  render_modal(engine, 0, ModalExtras{.exciter = 4}, 0.0f, 16, std::span<const float>(poison));
  const std::vector<float> ones(16, 1.0f);
  const std::vector<float> after = render_modal(engine, 0, ModalExtras{.exciter = 4}, 0.0f, 16,
                                                std::span<const float>(ones));
  // Had the NaN stayed in the resonators, the samples after it would be NaN too, and peak_of would
  // return 0.
  EXPECT_GT(peak_of(after), 0.0f);
}

TEST(ModalEngine, NoteRenderAndCostAllocateNothing) {
  ModalEngine engine = make_modal();
  std::array<float, 16> out{};
  // The input covers half a block, so render also meets a span that ends early.
  const std::array<float, 8> input{0.5f, -0.5f};
  // Counting starts after the engine is built. The loop calls render directly because the vector
  // that render_modal returns would be counted.
  engine::test::CountedHeapCalls heap;
  float total = 0.0f;
  for (unsigned v = 0; v < kEngineVoices + 2; ++v) engine.note_on(v, SourceNote{.velocity = 0.6f, .id = 9});
  for (std::uint8_t exciter = 0; exciter < 8; ++exciter) {
    // The body runs up to 7 along with the exciter, past the last table, so the fallback for
    // unknown bodies is covered too.
    const ModalExtras params{.modes = 128, .unison = 8, .exciter = exciter, .body = exciter};
    for (unsigned v = 0; v < kEngineVoices; ++v) {
      engine.render(v, params, at_pitch(-30.0f + static_cast<float>(v)), std::span<const float>(input), out);
      total += engine.cost(params, 1);
    }
  }
  engine.render(0, AnalogueParams{}, PitchLane{}, std::nullopt, out);
  engine.note_off(3);
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_GT(total, 0.0f);
}

// A thread marked as the audio thread builds no table once they are warm.
TEST(ModalEngine, WarmedTablesAreNotBuiltOnTheAudioThread) {
  warm_pellam_tables();
  std::thread audio([] {
    common::AudioThreadScope marked;
    ModalEngine engine = make_modal();
    std::array<float, 16> out{};
    engine.note_on(0, SourceNote{.velocity = 1.0f, .id = 1});
    engine.render(0, ModalExtras{}, PitchLane{}, std::nullopt, out);
  });
  // The join has to come before the counts are read, or the thread might not have rendered yet.
  audio.join();
  // A total of 1 holds whichever tests ran earlier in the process, since the engines share one set
  // of tables.
  EXPECT_EQ(modal_table_builds().total, 1u);
  EXPECT_EQ(modal_table_builds().on_audio_thread, 0u);
}

// The engine is our own arithmetic throughout, so every build gives the same
// bits; the hash was recorded once from this code.
TEST(ModalEngine, SameBitsForOneBlockOfEachExciter) {
  ModalEngine engine(44100.0f, 1, EngineCaps{}, nullptr, CurveSet{}, 1, 2);
  engine.note_on(2, SourceNote{.velocity = 0.83f, .id = 0x2b5f01a3, .part = 1});
  std::vector<float> out(1200);
  std::vector<float> input(16);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i % 5) * 0.1f - 0.2f;
  for (std::size_t i = 0; i < out.size(); i += 16) {
    const std::size_t block = i / 16;
    // Of the 75 blocks, 0 to 24 strike, 25 to 49 bow and 50 to 74 use exciter 3. The body changes
    // with each block and brightness climbs from 0.2 to 0.94, so coefficients and weights are
    // worked out afresh throughout the hashed output.
    const ModalExtras params{.decay = 0.8f,
                             .bright = 0.2f + 0.01f * static_cast<float>(block),
                             .damp = 0.4f,
                             .a4 = 442.0f,
                             .spread1 = 0.3f,
                             .modes = 96,
                             .unison = 4,
                             .exciter = static_cast<std::uint8_t>(block < 25 ? 0 : (block < 50 ? 1 : 3)),
                             .body = static_cast<std::uint8_t>(block % 4)};
    engine.render(2, params, at_pitch(-17.25f), std::span<const float>(input),
                  std::span<float>(out).subspan(i, std::min<std::size_t>(16, out.size() - i)));
  }
  // The comparison has no tolerance, so even a reordered sum or a fused multiply-add can change
  // the hash.
  const std::uint64_t hash = test::bits_hash(out);
  EXPECT_EQ(hash, 0xe3b6dd1e74f69434ull) << std::hex << "0x" << hash;
}

}  // namespace
}  // namespace pellam
