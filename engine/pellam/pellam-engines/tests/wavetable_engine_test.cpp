/*
 * Checks the table reader and the wavetable engine against tables whose samples name their own
 * place, so that an output value tells which level or frame was read. Small builders make the
 * material, the parameter record, the shape lanes and the pitch, and play cuts a run into render
 * calls. Comparisons of whole runs use two engines with the same history, since phase, frame
 * position and first-block state live in the engine's voices. Later tests measure alias energy
 * with an FFT and count heap calls. A voice gets its note_on before it is rendered.
 */
#include "engine/pellam/pellam-engines/wavetable_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <variant>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/fft.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/builtin_tables.h"
#include "engine/pellam/pellam-engines/warm_tables.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam::wavetable_engine_tests {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// The longest block any render call gets in these tests; play splits longer runs into blocks of
// this size.
constexpr std::size_t kCall = 16;

// The payload is taken by value, so a caller passing an lvalue keeps its own copy, while a
// temporary is moved through into the shared, constant material.
MaterialRef material_of(std::variant<Table, Recording, ZoneSet> payload) {
  Material material;
  material.payload = std::move(payload);
  return std::make_shared<const Material>(std::move(material));
}

// A table of `frames` frames whose first `levels` levels are filled, every
// sample of frame f at level j being value(j, f); the other levels empty.
MaterialRef constant_table(std::uint32_t frames, std::size_t levels,
                           const std::function<float(std::size_t, std::size_t)>& value) {
  Table table;
  table.frames = frames;
  for (std::size_t j = 0; j < levels; ++j) {
    const std::size_t length = table_level_length(j);
    // Frames of one level lie end to end, so frame f starts at sample f * length.
    table.levels[j].resize(frames * length);
    for (std::size_t f = 0; f < frames; ++f) {
      std::fill_n(table.levels[j].begin() + static_cast<std::ptrdiff_t>(f * length), length, value(j, f));
    }
  }
  return material_of(std::move(table));
}

WavetableParams plain(std::uint8_t quality = 1) {
  WavetableParams p;
  p.quality = quality;
  return p;
}

// One amount for the whole block; the lane's mode stays at its default, and tests that need
// another set it afterwards.
ShapeLane lane(std::uint8_t kind, float amount) {
  ShapeLane l;
  l.kind = kind;
  l.values.fill(amount);
  return l;
}

// Equal ends keep the pitch still across the block.
PitchLane steady(float semitones) { return PitchLane{.start = semitones, .end = semitones}; }

// Every block gets the same params, so elapsed does not move on between blocks; a test of
// smoothing has to step it itself. The input is not repeated either: with 16 input samples and n =
// 64, the last three blocks get an empty span, which is still an input, unlike nullopt.
std::vector<float> play(WavetableEngine& engine, unsigned voice, const SourceParams& params, const PitchLane& pitch,
                        std::size_t n = kCall, std::optional<std::span<const float>> input = std::nullopt) {
  std::vector<float> out(n, 0.0f);
  for (std::size_t at = 0; at < n; at += kCall) {
    const std::size_t count = std::min(kCall, n - at);
    std::optional<std::span<const float>> slice;
    if (input) {
      // Held at the input's size because subspan with an offset past the end is undefined.
      const std::size_t from = std::min(at, input->size());
      slice = input->subspan(from, std::min(count, input->size() - from));
    }
    engine.render(voice, params, pitch, slice, std::span<float>(out).subspan(at, count));
  }
  return out;
}

TEST(WavetableRead, InterpolatorsAreExactOnPolynomialsOfTheirOrder) {
  struct Case {
    std::uint8_t interp;
    int degree;
  };
  const Case cases[] = {{0, 1}, {1, 3}, {2, 5}, {7, 5}};
  // A power-of-two frame and one that is not, read far from their ends.
  for (std::size_t length : {std::size_t{64}, std::size_t{60}}) {
    for (const Case& c : cases) {
      const auto poly = [&](double t) {
        // Centres the polynomial near the reads: x from 28 to 31.875 gives u from -0.25 to about
        // 0.23, so the powers stay small and rounding to float stays far below the tolerance.
        const double u = (t - 30.0) / 8.0;
        double v = 0.0, power = 1.0;
        for (int k = 0; k <= c.degree; ++k, power *= u) v += power * (0.3 - 0.1 * k);
        return v;
      };
      std::vector<float> frame(length);
      for (std::size_t n = 0; n < length; ++n) frame[n] = static_cast<float>(poly(static_cast<double>(n)));
      for (double x : {28.0, 28.25, 29.5, 31.875}) {
        EXPECT_NEAR(read_table(frame, x, c.interp), poly(x), 2e-5)
            << "interp " << int(c.interp) << " length " << length << " at " << x;
      }
    }
  }
}

TEST(WavetableRead, IndicesWrapAroundTheFrame) {
  for (std::size_t length : {std::size_t{32}, std::size_t{30}}) {
    std::vector<float> frame(length);
    // The pattern repeats every 7 samples, which divides neither 32 nor 30, so a read that failed
    // to wrap would meet different values.
    for (std::size_t n = 0; n < length; ++n) frame[n] = static_cast<float>(n * n % 7) - 3.0f;
    // The same frame rotated by 5 samples: every read moves with it, the
    // neighbours across the end included.
    std::vector<float> rotated(length);
    for (std::size_t n = 0; n < length; ++n) rotated[(n + 5) % length] = frame[n];
    for (std::uint8_t interp : {0, 1, 2}) {
      for (double x : {0.0, 0.5, 1.25, static_cast<double>(length) - 0.75, static_cast<double>(length) - 2.5}) {
        // Brings the moved position back into the frame: for length 32, 31.25 + 5 = 36.25 becomes
        // 4.25. Quarters are exact in a double, so both reads use the same fraction and can be
        // compared for equality.
        const double moved = std::fmod(x + 5.0, static_cast<double>(length));
        EXPECT_EQ(read_table(frame, x, interp), read_table(rotated, moved, interp))
            << "length " << length << " interp " << int(interp) << " x " << x;
      }
    }
  }
}

TEST(WavetableRead, NotFiniteAndDenormalValuesReadAsZero) {
  const std::vector<float> bad = {kNaN, kNaN, kNaN, kNaN};
  // 1e-35 is still a normal float, the smallest being about 1.2e-38, so values somewhat above the
  // denormal range must read as zero too.
  const std::vector<float> tiny = {1e-35f, 1e-35f, 1e-35f, 1e-35f};
  for (std::uint8_t interp : {0, 1, 2}) {
    EXPECT_EQ(read_table(bad, 1.5, interp), 0.0f);
    EXPECT_EQ(read_table(tiny, 1.5, interp), 0.0f);
    // A position that is not a number reads as position 0. The frame has only two samples, fewer
    // than the wider interpolators need, so their neighbours wrap round it more than once.
    EXPECT_EQ(read_table(std::vector<float>{1.0f, 2.0f}, std::numeric_limits<double>::quiet_NaN(), interp),
              read_table(std::vector<float>{1.0f, 2.0f}, 0.0, interp));
  }
  // An empty frame has no length to wrap an index by, and must give 0 for it.
  EXPECT_EQ(read_table({}, 0.5, 0), 0.0f);
}

// A table of one frame whose level j plays the constant 0.1 (j + 1), so the
// output tells which level the block chose.
MaterialRef numbered_levels(std::size_t levels) {
  // Interpolating a constant gives the same constant, so neither phase nor pitch affects the
  // value: level 0 plays 0.1 and level 9 plays 1.0.
  return constant_table(1, levels, [](std::size_t j, std::size_t) { return 0.1f * static_cast<float>(j + 1); });
}

// Each case sets the frequency, quality and first shape, and the constant that comes out names the
// level. Shapes that squeeze the wave raise the frequency counted for the choice, so they must
// move the block to a level with fewer harmonics.
TEST(WavetableEngine, MipLevelKeepsTheBlocksHarmonicsBelowHalfTheRate) {
  struct Case {
    const char* what;
    float hz;
    std::uint8_t quality;
    ShapeLane shape1;
    bool input;
    std::size_t levels;
    std::size_t level;
  };
  // The expected levels count 2^(10 - j) - 1 harmonics for level j. At 440 Hz the 31 of level 5
  // end at 13640 Hz, while the 63 of level 4 would reach 27720, past the half rate of 24000. Sync
  // 0.5 at 400 Hz counts as 9 * 400 = 3600 Hz: 7 harmonics would reach 25200, so level 8 with 3 is
  // played.
  const Case cases[] = {
      {"440 Hz: 31 harmonics fit, 63 do not", 440.0f, 1, {}, false, 10, 5},
      {"draft quality one level up", 440.0f, 0, {}, false, 10, 6},
      {"best quality as standard", 440.0f, 2, {}, false, 10, 5},
      {"20 Hz plays the full level", 20.0f, 1, {}, false, 10, 0},
      {"above an eighth of the rate only the fundamental", 8000.0f, 1, {}, false, 10, 9},
      {"draft quality stops at the last level", 8000.0f, 0, {}, false, 10, 9},
      {"sync 1 multiplies by 8", 400.0f, 1, lane(1, 1.0f), false, 10, 7},
      {"sync 0.5 (4.5 times) counts 9", 400.0f, 1, lane(1, 0.5f), false, 10, 8},
      {"pulse width 1 squeezes by 10", 100.0f, 1, lane(3, 1.0f), false, 10, 6},
      {"FM with an input doubles", 400.0f, 1, lane(6, 0.5f), true, 10, 6},
      {"FM without an input does nothing", 400.0f, 1, lane(6, 0.5f), false, 10, 5},
      {"fold costs but does not bend", 400.0f, 1, lane(8, 1.0f), false, 10, 5},
      {"a table of three levels stops at its last", 440.0f, 1, {}, false, 3, 2},
  };
  const std::vector<float> input(kCall, 0.25f);
  for (const Case& c : cases) {
    WavetableEngine engine(48000.0f, 1, numbered_levels(c.levels), 0, 0);
    engine.note_on(0, SourceNote{.id = 3});
    WavetableParams p = plain(c.quality);
    // At a pitch of 0 semitones the voice sounds at a4 itself, so a case can give its frequency in
    // hertz.
    p.a4 = c.hz;
    p.shape1 = c.shape1;
    // Stays empty unless the case asks for an input, because the engine tells a missing input from
    // a present one when it picks the level for FM.
    std::optional<std::span<const float>> in;
    if (c.input) in = std::span<const float>(input);
    const std::vector<float> out = play(engine, 0, p, steady(0.0f), kCall, in);
    for (float v : out) ASSERT_NEAR(v, 0.1f * static_cast<float>(c.level + 1), 1e-5f) << c.what;
  }
}

TEST(WavetableEngine, PerSamplePitchesRaiseTheBlocksHighestFrequency) {
  WavetableEngine engine(48000.0f, 1, numbered_levels(10), 0, 0);
  engine.note_on(0, SourceNote{.id = 3});
  WavetableParams p = plain();
  p.a4 = 200.0f;
  PitchLane pitch{.per_sample = true};
  pitch.pitches.fill(0.0f);
  pitch.pitches[9] = 12.0f;  // one sample at 400 Hz: level 5 rather than 6
  // One level serves the whole block, so all samples give 0.6, which is level 5. The other
  // samples' 200 Hz alone would fit 63 harmonics, ending at 12600 Hz, and play level 4 at 0.5.
  for (float v : play(engine, 0, p, pitch)) EXPECT_NEAR(v, 0.6f, 1e-5f);
}

// Frame f of this table plays the constant f.
MaterialRef numbered_frames(std::uint32_t frames = 256) {
  // Only level 0 is filled, so every pitch plays it and the output depends on the frame position
  // alone.
  return constant_table(frames, 1, [](std::size_t, std::size_t f) { return static_cast<float>(f); });
}

// The voice index doubles as the unison member: in a stack of 3, voices 0, 1 and 2 sit at -1, 0
// and +1.
TEST(WavetableEngine, SmoothBlendsNeighbourFramesAndSteppedPicksTheNearest) {
  struct Case {
    float pos;
    std::uint8_t interp;
    std::uint8_t unison;
    unsigned voice;
    float spread1;
    float value;
  };
  // Positions count from 1 and frame values from 0, so a plain read gives pos - 1. A spread of 0.4
  // moves an outer member by 0.4 * 0.25 * 255 = 25.5 frames: position 100 is frame 99, and the
  // member at -1 reads 73.5.
  const Case cases[] = {
      {1.0f, 0, 1, 0, 0.0f, 0.0f},      // counted from 1
      {300.0f, 0, 1, 0, 0.0f, 255.0f},  // past the last frame
      {-4.0f, 0, 1, 0, 0.0f, 0.0f},     // before the first
      {10.25f, 0, 1, 0, 0.0f, 9.25f},   // 0.75 of frame 9, 0.25 of frame 10
      {10.5f, 1, 1, 0, 0.0f, 10.0f},    // Stepped rounds 9.5 up
      {10.45f, 1, 1, 0, 0.0f, 9.0f},    // and 9.45 down
      {256.0f, 0, 1, 0, 0.0f, 255.0f},  // the last frame has no neighbour
      {kNaN, 0, 1, 0, 0.0f, 0.0f},      // not finite counts as 1
      {100.0f, 0, 3, 0, 0.4f, 73.5f},   // unison member at -1 moves down by a quarter of the spread
      {100.0f, 0, 3, 2, 0.4f, 124.5f},  // the member at +1 up
      {100.0f, 0, 3, 1, 0.4f, 99.0f},   // the middle member stays
      {100.0f, 0, 3, 0, kNaN, 99.0f},   // a spread that is not finite counts as 0
  };
  for (const Case& c : cases) {
    // A fresh engine per case makes this the voice's first block, which starts on its position
    // instead of gliding there; that is why all samples can be held to one value.
    WavetableEngine engine(48000.0f, 1, numbered_frames(), 0, 0);
    engine.note_on(c.voice, SourceNote{.id = 5});
    WavetableParams p = plain(0);
    p.pos = c.pos;
    p.interp = c.interp;
    p.unison = c.unison;
    p.spread1 = c.spread1;
    for (float v : play(engine, c.voice, p, steady(0.0f))) ASSERT_NEAR(v, c.value, 1e-4f) << "pos " << c.pos;
  }
}

TEST(WavetableEngine, FramePositionGlidesOverTheSmoothingOrOverOneBlock) {
  WavetableEngine engine(48000.0f, 1, numbered_frames(), 0, 0);
  engine.note_on(0, SourceNote{.id = 5});
  WavetableParams p = plain(0);
  p.pos = 1.0f;
  // Puts the voice on frame 0 and uses up its first block, so the next change of position has
  // somewhere to glide from.
  play(engine, 0, p, steady(0.0f));
  // A 32-sample smoothing from frame 0 to frame 32, over two calls.
  p.pos = 33.0f;
  p.smooth_len = 32;
  p.elapsed = 0;
  std::vector<float> out = play(engine, 0, p, steady(0.0f));
  for (std::size_t i = 0; i < kCall; ++i) EXPECT_NEAR(out[i], static_cast<float>(i + 1), 1e-4f) << i;
  // The caller tells how far the smoothing has come. With 16 of 32 samples done, the first sample
  // here lies 17/32 of the way, at frame 17.
  p.elapsed = 16;
  out = play(engine, 0, p, steady(0.0f));
  for (std::size_t i = 0; i < kCall; ++i) EXPECT_NEAR(out[i], static_cast<float>(i + 17), 1e-4f) << i;
  // Without smoothing a move takes one block, reaching the target on its
  // last sample.
  p.pos = 1.0f;
  p.smooth_len = 0;
  p.elapsed = 0;
  out = play(engine, 0, p, steady(0.0f), 8);
  // From frame 32 to frame 0 in 8 samples is 4 frames per sample: 28 first, 0 last.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(out[i], 32.0f - 4.0f * static_cast<float>(i + 1), 1e-4f) << i;
  // A negative length is no smoothing rather than weights running
  // backwards off the table.
  p.pos = 33.0f;
  p.smooth_len = -8;
  p.elapsed = 4;
  out = play(engine, 0, p, steady(0.0f), 8);
  // The elapsed count of 4 has no effect either: the glide from 0 to 32 starts afresh and takes
  // this block of 8.
  for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(out[i], 4.0f * static_cast<float>(i + 1), 1e-4f) << i;
}

// Onsets 1 and 3 seed the phase anew on each note, 0 and 2 let a voice that has sounded run on.
// The expected seed is worked out here from the same note, source and voice index.
TEST(WavetableEngine, NoteOnSeedsThePhaseUnlessTheOnsetLetsItRun) {
  const bool restarts[] = {false, true, false, true};
  for (std::uint8_t onset = 0; onset < 4; ++onset) {
    WavetableEngine engine(48000.0f, 1, nullptr, 0, 2);
    const SourceNote note{.id = 0x17156075, .group = 1, .onset = onset, .part = 1};
    engine.note_on(12, note);
    // Source 2 matches the engine's last constructor argument. The index is 7, not 12, because a
    // voice index past the last is held at 7.
    std::uint64_t state = voice_seed(note, kPhaseStream, 2, 7);
    const double seeded = draw_uniform(state);
    // A voice that never sounded is seeded whatever the onset; index 12
    // acts on voice 7 alone.
    EXPECT_EQ(engine.voice(7).phase, seeded);
    EXPECT_FALSE(engine.voice(6).played);
    play(engine, 7, plain(), steady(0.0f));
    const double ran = engine.voice(7).phase;
    // Were the two phases equal, the check below could not tell a restart from a running phase.
    ASSERT_NE(ran, seeded);
    engine.note_on(7, note);
    EXPECT_EQ(engine.voice(7).phase, restarts[onset] ? seeded : ran) << "onset " << int(onset);
    // These two are reset by note_on under every onset, even where the phase itself runs on.
    EXPECT_FALSE(engine.voice(7).started);
    EXPECT_TRUE(engine.voice(7).first_block);
  }
}

TEST(WavetableEngine, SameNoteRendersTheSameAndOtherSeedsDiffer) {
  warm_pellam_tables();
  WavetableParams p = plain(2);
  p.pos = 120.0f;
  p.shape1 = lane(3, 0.4f);
  const SourceNote note{.id = 0x2f, .onset = 1};
  // Builds a new engine each time, so two results can differ only through the source and the voice
  // index that go into the seed.
  const auto render_voice = [&](std::uint8_t source, unsigned voice) {
    WavetableEngine engine(44100.0f, 1, nullptr, 0, source);
    engine.note_on(voice, note);
    return play(engine, voice, p, steady(-5.0f), 64);
  };
  EXPECT_EQ(render_voice(0, 0), render_voice(0, 0));
  EXPECT_NE(render_voice(0, 0), render_voice(1, 0));
  EXPECT_NE(render_voice(0, 0), render_voice(0, 1));
  // Voice 9 is held at 7, seed included.
  EXPECT_EQ(render_voice(0, 7), render_voice(0, 9));
}

TEST(WavetableEngine, AnotherFamilysRecordWritesZerosAndLeavesTheVoiceAsItWas) {
  WavetableParams p = plain();
  p.pos = 40.0f;
  p.shape1 = lane(1, 0.3f);
  const SourceParams foreign[] = {AnalogueParams{}, SampleExtras{}, HarmonicExtras{}, ModalExtras{}};
  for (const SourceParams& other : foreign) {
    // Both engines play the same first block; only one then gets the foreign record, so any change
    // it made to the voice shows as a difference in the 48 samples after it.
    WavetableEngine touched(48000.0f, 1, nullptr, 0, 0);
    WavetableEngine untouched(48000.0f, 1, nullptr, 0, 0);
    for (WavetableEngine* e : {&touched, &untouched}) {
      e->note_on(0, SourceNote{.id = 9});
      play(*e, 0, p, steady(3.0f));
    }
    // Filled with 0.5 beforehand, so zeros can only come from render writing them, not from
    // leaving the buffer alone.
    std::vector<float> out(kCall, 0.5f);
    touched.render(0, other, steady(3.0f), std::nullopt, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(touched.cost(other, 2), 0.0f);
    EXPECT_EQ(play(touched, 0, p, steady(3.0f), 48), play(untouched, 0, p, steady(3.0f), 48));
  }
}

TEST(WavetableEngine, AnEmptyBlockChangesNothing) {
  WavetableEngine touched(48000.0f, 1, nullptr, 0, 0);
  WavetableEngine untouched(48000.0f, 1, nullptr, 0, 0);
  for (WavetableEngine* e : {&touched, &untouched}) e->note_on(0, SourceNote{.id = 9});
  // Comes straight after note_on, so the block played next must still behave as the voice's first.
  touched.render(0, plain(), steady(0.0f), std::nullopt, std::span<float>());
  EXPECT_EQ(play(touched, 0, plain(), steady(0.0f), 32), play(untouched, 0, plain(), steady(0.0f), 32));
}

TEST(WavetableEngine, TableThatCannotPlayIsSilentAndOtherMaterialsPlayTheDefault) {
  Table short_level;
  short_level.frames = 4;
  // Four frames need four times the level's length, far more than these 3 samples; playing them
  // would read past the end.
  short_level.levels[0].assign(3, 1.0f);
  Table no_frames;
  no_frames.levels[0].assign(2048, 1.0f);
  // The references keep the list from copying the tables; material_of then copies the one it is
  // given.
  for (Table& t : {std::ref(short_level), std::ref(no_frames)}) {
    WavetableEngine engine(48000.0f, 1, material_of(t), 0, 0);
    engine.note_on(0, SourceNote{.id = 1});
    std::vector<float> out(kCall, 0.5f);
    engine.render(0, plain(), steady(0.0f), std::nullopt, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
  }

  Recording samples;
  samples.samples.assign(64, 0.5f);
  const MaterialRef recording = material_of(samples);
  const MaterialRef table = numbered_frames(2);
  // These compare shared pointers, so the fallback must be the one built-in set and a usable table
  // must be held as passed, not copied.
  EXPECT_EQ(make_wavetable_engine(48000.0f, 1, nullptr, 0, 0)->table(), builtin_table_set());
  EXPECT_EQ(make_wavetable_engine(48000.0f, 1, recording, 0, 0)->table(), builtin_table_set());
  EXPECT_EQ(make_wavetable_engine(48000.0f, 1, table, 0, 0)->table(), table);
  // The constructor falls back in the same way when it is called without the factory.
  EXPECT_EQ(WavetableEngine(48000.0f, 1, recording, 0, 0).table(), builtin_table_set());
  const auto engine = make_wavetable_engine(48000.0f, 7, nullptr, 1, 2);
  EXPECT_EQ(engine->kind(), 1);
  EXPECT_EQ(engine->build_arg(), 7u);
}

// Kinds 7 to 12 in both slots must render exactly like no shape at all. An input is passed as
// well, so a kind that wrongly read it as FM does would show.
TEST(WavetableEngine, ShapeKindsBeyondFmOnlyCost) {
  WavetableParams off = plain();
  off.pos = 200.0f;
  for (std::uint8_t kind = 7; kind <= 12; ++kind) {
    WavetableParams p = off;
    p.shape1 = lane(kind, 0.7f);
    p.shape2 = lane(kind, 0.2f);
    WavetableEngine a(48000.0f, 1, nullptr, 0, 0);
    WavetableEngine b(48000.0f, 1, nullptr, 0, 0);
    a.note_on(0, SourceNote{.id = 11});
    b.note_on(0, SourceNote{.id = 11});
    const std::vector<float> input(kCall, 0.5f);
    EXPECT_EQ(play(a, 0, p, steady(7.0f), 64, std::span<const float>(input)),
              play(b, 0, off, steady(7.0f), 64, std::span<const float>(input)))
        << int(kind);
  }
}

TEST(WavetableEngine, FmReadsTheInputOnlyWhereItIsFinite) {
  WavetableParams p = plain();
  p.shape2 = lane(6, 0.8f);
  // The engine, note and seed are the same on each call, so any difference between two results
  // comes from the input.
  const auto with_input = [&](std::vector<float> input) {
    WavetableEngine engine(48000.0f, 1, nullptr, 0, 0);
    engine.note_on(0, SourceNote{.id = 13});
    return play(engine, 0, p, steady(-12.0f), kCall, std::span<const float>(input));
  };
  std::vector<float> bad(kCall, 0.0f);
  bad[3] = kNaN;
  bad[4] = std::numeric_limits<float>::infinity();
  EXPECT_EQ(with_input(bad), with_input(std::vector<float>(kCall, 0.0f)));
  // Samples beyond a short input count as 0.
  std::vector<float> full(kCall, 0.0f);
  full[0] = full[1] = 0.9f;
  EXPECT_EQ(with_input({0.9f, 0.9f}), with_input(full));
  // Shows that the input does bend the wave; without this the equalities above would also hold for
  // an engine that never read it.
  EXPECT_NE(with_input(full), with_input(std::vector<float>(kCall, 0.0f)));
}

TEST(WavetableEngine, NotFiniteSettingsStillGiveFiniteSound) {
  WavetableParams p = plain(2);
  p.a4 = kNaN;
  p.pos = std::numeric_limits<float>::infinity();
  p.spread1 = kNaN;
  p.shape1 = lane(2, kNaN);
  p.shape2 = lane(6, 0.5f);
  p.shape2.mode = 1;
  p.shape2.values[4] = kNaN;
  p.unison = 0;
  PitchLane pitch{.per_sample = true};
  pitch.pitches.fill(kNaN);
  // Finite itself, but far too large as a pitch: the frequency ratio 2^(1e30 / 12) overflows to
  // infinity unless the pitch is limited first.
  pitch.pitches[2] = 1e30f;
  pitch.start = kNaN;
  // Shorter than a block, so missing samples are mixed in with the unusable ones.
  const std::vector<float> input = {kNaN, 1e30f, -1e30f, 0.5f};
  WavetableEngine engine(48000.0f, 1, nullptr, 0, 0);
  engine.note_on(3, SourceNote{.id = 1});
  for (float v : play(engine, 3, p, pitch, 64, std::span<const float>(input))) ASSERT_TRUE(std::isfinite(v));
}

TEST(WavetableEngine, CostIsTheQualityBaseAndBothShapes) {
  struct Case {
    std::uint8_t quality, kind1, kind2;
    float cost;
  };
  // The bases are 28, 40 and 56 for qualities 0, 1 and 2. Kinds 5 and 4 together add 25, giving 56
  // + 25 = 81. All figures are whole numbers, which floats hold exactly, so equality is a fair
  // test.
  const Case cases[] = {
      {1, 1, 6, 85.0f},                          // 40 + Sync 20 + FM 25
      {0, 0, 0, 28.0f},    {2, 11, 12, 111.0f},  // 56 + Filter 40 + Remap 15
      {2, 5, 4, 81.0f},    {9, 0, 0, 56.0f},     // qualities past the last cost as the last
      {1, 13, 255, 40.0f},                       // kinds past Remap cost nothing
  };
  const WavetableEngine engine(48000.0f, 1, nullptr, 0, 0);
  for (const Case& c : cases) {
    WavetableParams p = plain(0);  // the record's own quality is not read
    p.shape1.kind = c.kind1;
    p.shape2.kind = c.kind2;
    EXPECT_EQ(engine.cost(p, c.quality), c.cost) << int(c.quality) << " " << int(c.kind1) << " " << int(c.kind2);
  }
}

// Alias energy against all energy of a 2 kAliasHz tone bent by a shape, with the
// corrections (standard quality) and without them (draft quality turns them
// off while a shape is in use). The figures were recorded from this code:
// the corrections take the alias share down by a factor of 60 to 200.
double alias_share(std::uint8_t quality, const ShapeLane& shape) {
  constexpr std::size_t kAliasSize = 4096;
  constexpr double kAliasRate = 48000.0;
  // Not a divisor of the rate. Since 24 * 2003 = 48072, partials folded once land 72 Hz away from
  // a true harmonic, outside the 47 Hz counted as near. At 2000 Hz they would fall exactly on
  // harmonics and go unseen.
  constexpr double kAliasHz = 2003.0;
  WavetableEngine engine(static_cast<float>(kAliasRate), 1, nullptr, 0, 0);
  engine.note_on(0, SourceNote{.id = 21});
  WavetableParams p = plain(quality);
  p.a4 = static_cast<float>(kAliasHz);
  p.shape1 = shape;
  // The first 1024 samples are played but left out of the spectrum, so the start of the note is
  // not measured.
  const std::vector<float> out = play(engine, 0, p, steady(0.0f), 1024 + kAliasSize);
  std::vector<double> re(kAliasSize), im(kAliasSize, 0.0);
  for (std::size_t n = 0; n < kAliasSize; ++n) {
    // The quarter turn makes the sine a cosine, so the window is 0 at n = 0 and 1 in the middle.
    // Without it, harmonics that lie between bins would leak widely and count as aliases.
    const double hann = 0.5 - 0.5 * sin_turns(static_cast<double>(n) / kAliasSize + 0.25);
    re[n] = hann * out[1024 + n];
  }
  Fft(kAliasSize).forward(re, im);
  const double bin_hz = kAliasRate / kAliasSize;
  double all = 0.0, alias = 0.0;
  // Bins 0 to 3 would pass as near harmonic 0, and a constant offset there would swell the total
  // and hide the alias share.
  for (std::size_t k = 4; k < kAliasSize / 2; ++k) {
    const double power = re[k] * re[k] + im[k] * im[k];
    const double harmonic = static_cast<double>(k) * bin_hz / kAliasHz;
    // Four bins are about 47 Hz. Bin 171 lies at 2003.9 Hz and belongs to the first harmonic; bin
    // 165 at 1933.6 Hz is 69 Hz off and counts as alias.
    const bool near_harmonic = std::fabs(harmonic - std::round(harmonic)) * kAliasHz < 4.0 * bin_hz;
    all += power;
    if (!near_harmonic) alias += power;
  }
  return alias / all;
}

TEST(WavetableEngine, CorrectionsKeepShapedWavesFreeOfAliasing) {
  struct Case {
    const char* what;
    ShapeLane shape;
    double corrected_at_most;
    double uncorrected_at_least;
  };
  // Sync runs the wave 1 + 7 * amount times, so 0.3 gives 3.1 and cuts it in mid-cycle. The lower
  // limit on the uncorrected share proves that the shape does alias, so the corrected figure means
  // something.
  const Case cases[] = {
      {"sync 3.1 times: a jump at the wrap", lane(1, 0.3f), 3e-5, 1.6e-3},
      {"pulse width: a corner and a kink at the wrap", lane(3, 0.5f), 1e-5, 1.5e-4},
      {"mirror: a corner and a kink at the wrap", lane(4, 0.4f), 8e-5, 1.3e-3},
      {"phase distortion: a corner", lane(5, 0.7f), 8e-6, 1.4e-4},
  };
  for (const Case& c : cases) {
    const double corrected = alias_share(1, c.shape);
    const double uncorrected = alias_share(0, c.shape);
    EXPECT_LT(corrected, c.corrected_at_most) << c.what;
    EXPECT_GT(uncorrected, c.uncorrected_at_least) << c.what;
  }
}

TEST(WavetableEngine, NoteOnRenderAndCostTouchNoHeap) {
  // Has to run before the counter below exists, as do the vectors, so that their allocations are
  // not counted.
  warm_pellam_tables();
  WavetableEngine engine(48000.0f, 1, nullptr, 0, 0);
  WavetableParams p = plain(2);
  p.pos = 77.0f;
  p.shape1 = lane(5, 0.6f);
  p.shape2 = lane(6, 0.3f);
  p.shape2.mode = 1;
  p.smooth_len = 32;
  PitchLane pitch{.per_sample = true};
  for (std::size_t i = 0; i < 16; ++i) pitch.pitches[i] = 20.0f + static_cast<float>(i);
  const std::vector<float> input(kCall, 0.3f);
  std::vector<float> out(kCall);
  float cost = 0.0f;
  const engine::test::CountedHeapCalls heap;
  // Voice 8 is one past the last, so the path that limits the index is counted too.
  for (unsigned v = 0; v < 9; ++v) engine.note_on(v, SourceNote{.id = 7, .onset = 3});
  for (unsigned block = 0; block < 40; ++block) {
    for (unsigned v = 0; v < 8; ++v) {
      engine.render(v, p, pitch, std::span<const float>(input), out);
      // Rejecting another family's record must stay off the heap as well, and so must building the
      // record here.
      engine.render(v, SourceParams{ModalExtras{}}, steady(0.0f), std::nullopt, out);
      cost += engine.cost(p, static_cast<std::uint8_t>(block % 3));
    }
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_GT(cost, 0.0f);
}

}  // namespace
}  // namespace pellam::wavetable_engine_tests
