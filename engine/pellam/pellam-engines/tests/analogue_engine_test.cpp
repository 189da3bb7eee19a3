#include "engine/pellam/pellam-engines/analogue_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam::analogue_engine_test {
namespace {

constexpr float kRate = 48000.0f;
// At pitch 0 this concert pitch steps the phase by exactly 1/64 a sample.
constexpr float kA4Exact = 750.0f;
constexpr std::size_t kPeriod = 64;
constexpr float kNarrowLow = -0.05263158f;

SourceNote note_of(std::uint32_t id, std::uint8_t onset = 0, std::uint8_t part = 0, std::uint8_t group = 0) {
  return SourceNote{
      .pitch = 60.0f, .velocity = 0.8f, .serial = 3, .id = id, .group = group, .onset = onset, .part = part};
}

AnalogueParams params(AnalogueModel model, float wave, std::uint8_t quality = 1) {
  AnalogueParams p;
  p.model = static_cast<std::uint8_t>(model);
  p.wave = wave;
  p.a4 = kA4Exact;
  p.quality = quality;
  return p;
}

// The lightest quality with a shape in use turns the corrections off; a
// Sync at amount 0 bends nothing, so the engine plays its bare naive wave.
AnalogueParams naive(AnalogueParams p) {
  p.quality = 0;
  p.shape1.kind = 1;
  p.shape1.off = 0;
  return p;
}

// Renders n samples of one engine voice in calls of at most 16.
std::vector<float> play(AnalogueEngine& engine, unsigned voice, const SourceParams& p, std::size_t n,
                        const PitchLane& lane = {}, std::optional<std::span<const float>> input = std::nullopt) {
  std::vector<float> out(n, 0.0f);
  for (std::size_t at = 0; at < n; at += 16) {
    const std::size_t len = std::min<std::size_t>(16, n - at);
    std::optional<std::span<const float>> part;
    if (input) part = input->subspan(std::min(at, input->size()));
    engine.render(voice, p, lane, part, std::span<float>(out).subspan(at, len));
  }
  return out;
}

std::vector<float> play_note(const AnalogueParams& p, std::size_t n, const SourceNote& note = note_of(0x17156075),
                             std::uint8_t source = 0, unsigned voice = 0) {
  AnalogueEngine engine(kRate, 1, 0, source);
  engine.note_on(voice, note);
  return play(engine, voice, p, n);
}

// The displayed phase of osc 0 at every sample, read off a bare saw.
std::vector<double> phases_of(const std::vector<float>& saw) {
  std::vector<double> phases;
  for (float v : saw) phases.push_back((static_cast<double>(v) + 1.0) / 2.0);
  return phases;
}

double triangle(double o) { return o < 0.5 ? 4.0 * o - 1.0 : 3.0 - 4.0 * o; }
double saw(double o) { return 2.0 * o - 1.0; }
double square(double o) { return o >= 0.5 ? 1.0 : -1.0; }
double narrow(double o) { return o >= 0.95 ? 1.0 : static_cast<double>(kNarrowLow); }

TEST(AnalogueEngine, ReportsItsKindAndBuildArgument) {
  const AnalogueEngine engine(44100.0f, 77, 1, 2);
  EXPECT_EQ(engine.kind(), 0);
  EXPECT_EQ(engine.build_arg(), 77u);
}

// Single at its four pure positions and between them, and the DCO's saw and
// pulse, each against the wave the Parts name, at the phase a bare saw of
// the same note shows.
TEST(AnalogueEngine, WavesFollowTheirPositionAtTheOscillatorsPhase) {
  const std::size_t n = 4 * kPeriod;
  const std::vector<float> reference = play_note(naive(params(AnalogueModel::Single, 1.0f / 3.0f)), n);
  for (std::size_t i = 1; i < n; ++i) {
    const float step = reference[i] - reference[i - 1];
    const bool wrapped = step < 0.0f;
    ASSERT_NEAR(step, wrapped ? 2.0f / kPeriod - 2.0f : 2.0f / kPeriod, 1e-5) << "the reference is no saw at " << i;
  }
  const std::vector<double> phase = phases_of(reference);

  // Between two waves the fraction f = 3w - floor(3w) crossfades them.
  const auto blend = [](float w, double (*a)(double), double (*b)(double)) {
    const float f = 3.0f * w - std::floor(3.0f * w);
    return [=](double o) { return static_cast<double>(1.0f - f) * a(o) + static_cast<double>(f) * b(o); };
  };
  struct Case {
    std::string label;
    AnalogueParams p;
    std::function<double(double)> wave;
  };
  AnalogueParams dco_half = params(AnalogueModel::Dco, 0.5f);
  AnalogueParams dco_pulse = params(AnalogueModel::Dco, 1.0f);
  dco_pulse.pw = 0.25f;
  const Case cases[] = {
      {"triangle at 0", params(AnalogueModel::Single, 0.0f), triangle},
      {"saw at 1/3", params(AnalogueModel::Single, 1.0f / 3.0f), saw},
      {"square at 2/3", params(AnalogueModel::Single, 2.0f / 3.0f), square},
      {"5% pulse at 1", params(AnalogueModel::Single, 1.0f), narrow},
      {"triangle to saw", params(AnalogueModel::Single, 1.0f / 6.0f), blend(1.0f / 6.0f, triangle, saw)},
      {"triangle to saw early", params(AnalogueModel::Single, 0.05f), blend(0.05f, triangle, saw)},
      {"saw to square", params(AnalogueModel::Single, 0.5f), blend(0.5f, saw, square)},
      {"square to 5% pulse", params(AnalogueModel::Single, 0.9f), blend(0.9f, square, narrow)},
      {"a hair from the saw snaps to it", params(AnalogueModel::Single, 1.0f / 3.0f + 1e-5f), saw},
      {"DCO saw", params(AnalogueModel::Dco, 0.0f), saw},
      {"DCO saw and square at half level each", dco_half, blend(0.5f, saw, square)},
      {"DCO quarter pulse, zero mean", dco_pulse, [](double o) { return o >= 0.75 ? 1.0 : -1.0 / 3.0; }},
  };
  for (const Case& c : cases) {
    const std::vector<float> out = play_note(naive(c.p), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(out[i], c.wave(phase[i]), 2e-6) << c.label << " at " << i;
  }
}

// The naive sub is what a DCO plays with its sub on minus what it plays with
// it off; it must change only where oscillator 0 passes one of the sub's
// edges, repeat every divider cycles and have no offset.
TEST(AnalogueEngine, DcoSubIsLockedToOscillatorZeroPerShape) {
  struct SubCase {
    std::uint8_t shape;
    std::size_t divider;
    std::vector<double> edges;  // oscillator phases where the sub changes
    std::vector<float> values;  // per unit level
  };
  const SubCase cases[] = {
      {0, 2, {0.0}, {1.0f, -1.0f}},
      {1, 2, {0.0, 0.5}, {1.0f, -1.0f / 3.0f}},
      {2, 2, {0.0, 0.75}, {1.0f, -1.0f / 7.0f}},
      {3, 2, {0.0, 0.5}, {1.0f, 0.5f - 1.0f / 6.0f, -0.5f + 0.5f, -0.5f - 1.0f / 6.0f}},
      {4, 4, {0.0}, {1.0f, -1.0f}},
      {5, 4, {0.0}, {1.0f, -1.0f / 3.0f}},
  };
  const float level = 0.8f;
  const std::size_t n = 12 * kPeriod;
  const std::vector<double> phase = phases_of(play_note(naive(params(AnalogueModel::Single, 1.0f / 3.0f)), n));
  for (const SubCase& c : cases) {
    AnalogueParams p = naive(params(AnalogueModel::Dco, 0.3f));
    p.subshape = c.shape;
    const std::vector<float> without = play_note(p, n);
    p.sublvl = level;
    const std::vector<float> with = play_note(p, n);
    std::vector<double> sub(n);
    for (std::size_t i = 0; i < n; ++i) sub[i] = static_cast<double>(with[i]) - static_cast<double>(without[i]);

    const std::string label = "shape " + std::to_string(c.shape);
    for (std::size_t i = 0; i < n; ++i) {
      const bool known = std::ranges::any_of(c.values, [&](float v) { return std::fabs(sub[i] - level * v) < 1e-5; });
      ASSERT_TRUE(known) << label << ": " << sub[i] << " at " << i;
    }
    for (std::size_t i = 1; i < n; ++i) {
      if (std::fabs(sub[i] - sub[i - 1]) < 1e-5) continue;
      const bool at_edge = std::ranges::any_of(
          c.edges, [&](double e) { return e == 0.0 ? phase[i] < phase[i - 1] : phase[i - 1] < e && e <= phase[i]; });
      EXPECT_TRUE(at_edge) << label << ": the sub moved at " << i << " between phases " << phase[i - 1] << " and "
                           << phase[i];
    }
    const std::size_t period = c.divider * kPeriod;
    bool repeats_per_cycle = true;
    double sum = 0.0;
    for (std::size_t i = 0; i + period < n; ++i) {
      ASSERT_NEAR(sub[i + period], sub[i], 1e-5) << label << " at " << i;
      if (std::fabs(sub[i + kPeriod] - sub[i]) > 1e-5) repeats_per_cycle = false;
      if (i < period) sum += sub[i];
    }
    EXPECT_FALSE(repeats_per_cycle) << label << " plays at the oscillator's own pitch";
    EXPECT_NEAR(sum / static_cast<double>(period), 0.0, 0.02) << label;
  }
}

TEST(AnalogueEngine, MultisawSpreadsItsSawsByTheDetune) {
  AnalogueEngine engine(kRate, 1, 0, 0);
  const double constructed[kMultisawSaws] = {0.9913730874626622, 0.9942404243652385, 0.9971160536092271, 1.0,
                                             1.0028922881455957, 1.0057929405137984, 1.008701983790399};
  for (std::size_t j = 0; j < kMultisawSaws; ++j) EXPECT_DOUBLE_EQ(engine.ratios()[j], constructed[j]) << j;
  EXPECT_EQ(engine.spread_cents(), 15.0f);

  struct Case {
    float detune;
    float cents;
  };
  const Case cases[] = {{0.0f, 0.0f}, {50.0f, 50.0f},   {80.0f, 50.0f}, {-4.0f, 0.0f},
                        {NAN, 0.0f},  {INFINITY, 0.0f}, {25.0f, 25.0f}};
  engine.note_on(0, note_of(9));
  for (const Case& c : cases) {
    AnalogueParams p = params(AnalogueModel::Multisaw, 0.0f);
    p.mdetune = c.detune;
    play(engine, 0, p, 16);
    EXPECT_EQ(engine.spread_cents(), c.cents) << c.detune;
    EXPECT_DOUBLE_EQ(engine.ratios()[0], exp2_series(-c.cents / 1200.0)) << c.detune;
    EXPECT_DOUBLE_EQ(engine.ratios()[3], 1.0) << c.detune;
    EXPECT_DOUBLE_EQ(engine.ratios()[6], exp2_series(c.cents / 1200.0)) << c.detune;
  }
  // Only Multisaw reads the detune.
  AnalogueParams single = params(AnalogueModel::Single, 0.0f);
  single.mdetune = 40.0f;
  play(engine, 0, single, 16);
  EXPECT_EQ(engine.spread_cents(), 25.0f);

  // Unspread, the seven saws share the oscillator's period; spread, they
  // drift apart.
  for (const float detune : {0.0f, 50.0f}) {
    AnalogueParams p = naive(params(AnalogueModel::Multisaw, 0.0f));
    p.mdetune = detune;
    const std::vector<float> out = play_note(p, 6 * kPeriod);
    bool periodic = true;
    for (std::size_t i = 0; i + kPeriod < out.size(); ++i) periodic = periodic && out[i + kPeriod] == out[i];
    EXPECT_EQ(periodic, detune == 0.0f) << detune;
  }
}

// A changed value glides across the block, or across a longer segment the
// record names, and lands on its target; the sub level shows it directly.
TEST(AnalogueEngine, BlockSmoothingGlidesToTheTarget) {
  struct Block {
    float sublvl;
    std::uint16_t elapsed, length;
    float from, to;  // the level over this block's 16 samples
  };
  const Block blocks[] = {
      {0.2f, 0, 0, 0.2f, 0.2f},    // the first block starts at its target
      {0.6f, 0, 0, 0.2f, 0.6f},    // then a block long glide
      {1.0f, 0, 64, 0.6f, 0.7f},   // a glide over 64 samples ...
      {1.0f, 16, 64, 0.7f, 0.8f},  // ... continued from the same start
      {1.0f, 0, 0, 0.8f, 1.0f},    // a new segment starts where that one stood
  };
  AnalogueEngine with(kRate, 1, 0, 0);
  AnalogueEngine without(kRate, 1, 0, 0);
  with.note_on(0, note_of(5));
  without.note_on(0, note_of(5));
  AnalogueParams p = naive(params(AnalogueModel::Dco, 0.0f));
  for (std::size_t b = 0; b < std::size(blocks); ++b) {
    const Block& block = blocks[b];
    p.elapsed = block.elapsed;
    p.length = block.length;
    p.sublvl = 0.0f;
    const std::vector<float> base = play(without, 0, p, 16);
    p.sublvl = block.sublvl;
    const std::vector<float> out = play(with, 0, p, 16);
    for (std::size_t i = 0; i < 16; ++i) {
      const float want = block.from + (block.to - block.from) * static_cast<float>(i + 1) / 16.0f;
      EXPECT_NEAR(std::fabs(out[i] - base[i]), want, 1e-6) << "block " << b << " sample " << i;
    }
  }
}

TEST(AnalogueEngine, AnotherFamilysRecordWritesZerosAndLeavesTheVoice) {
  AnalogueEngine engine(kRate, 1, 0, 0);
  AnalogueEngine untouched(kRate, 1, 0, 0);
  engine.note_on(0, note_of(11));
  untouched.note_on(0, note_of(11));
  const AnalogueParams p = params(AnalogueModel::Dco, 0.4f);
  EXPECT_EQ(play(engine, 0, p, 40), play(untouched, 0, p, 40));
  const SourceParams foreign[] = {WavetableParams{}, SampleExtras{}, HarmonicExtras{}, ModalExtras{}};
  for (const SourceParams& other : foreign) {
    std::array<float, 16> out;
    out.fill(0.5f);
    engine.render(0, other, PitchLane{.start = 12.0f, .end = 12.0f}, std::nullopt, out);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(engine.cost(other, 2), 0.0f);
  }
  EXPECT_EQ(play(engine, 0, p, 200), play(untouched, 0, p, 200));
}

TEST(AnalogueEngine, VoiceIndexAboveSevenActsOnSeven) {
  const AnalogueParams p = params(AnalogueModel::Multisaw, 0.0f);
  AnalogueEngine high(kRate, 1, 0, 1);
  AnalogueEngine seven(kRate, 1, 0, 1);
  AnalogueEngine fresh(kRate, 1, 0, 1);
  high.note_on(12, note_of(21, 3));
  seven.note_on(7, note_of(21, 3));
  EXPECT_EQ(play(high, 12, p, 64), play(seven, 7, p, 64));
  EXPECT_EQ(play(high, 7, p, 64), play(seven, 7, p, 64));
  EXPECT_EQ(play(high, 6, p, 64), play(fresh, 6, p, 64));
}

// What a note's seeds are made of: its id, part and group, the source and
// the engine voice; the rest of the note never reaches the sound.
TEST(AnalogueEngine, TheSameNoteRendersTheSame) {
  const AnalogueParams p = params(AnalogueModel::Multisaw, 0.0f);
  const SourceNote base = note_of(0x17156075);
  const std::vector<float> reference = play_note(p, 128, base, 1, 2);
  SourceNote other_pitch = base;
  other_pitch.pitch = 30.0f;
  other_pitch.velocity = 0.1f;
  other_pitch.serial = 99;
  struct Case {
    std::string label;
    SourceNote note;
    std::uint8_t source;
    unsigned voice;
    bool same;
  };
  const Case cases[] = {
      {"same note", base, 1, 2, true},
      {"other pitch, velocity and serial", other_pitch, 1, 2, true},
      {"other id", note_of(0x17156077), 1, 2, false},
      {"other part", note_of(0x17156075, 0, 1), 1, 2, false},
      {"other group", note_of(0x17156075, 0, 0, 3), 1, 2, false},
      {"other source", base, 2, 2, false},
      {"other voice", base, 1, 3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play_note(p, 128, c.note, c.source, c.voice) == reference, c.same) << c.label;
  }
}

// Reset osc and Reset all restart a voice from its seed; Free and Reset
// filter let it run on from where it stood.
TEST(AnalogueEngine, OnsetDecidesWhetherASecondNoteRestartsTheVoice) {
  const AnalogueParams p = naive(params(AnalogueModel::Single, 1.0f / 3.0f));
  const double lead = static_cast<double>(blep_table().offset) * 2.0 / kPeriod;
  for (std::uint8_t onset = 0; onset < 4; ++onset) {
    AnalogueEngine engine(kRate, 1, 0, 0);
    engine.note_on(0, note_of(41));
    const std::vector<float> first = play(engine, 0, p, 100);
    engine.note_on(0, note_of(43, onset));
    const std::vector<float> second = play(engine, 0, p, 64);
    const std::vector<float> fresh = play_note(p, 64, note_of(43, onset));
    const bool restarts = onset == 1 || onset == 3;
    EXPECT_EQ(second == fresh, restarts) << int(onset);
    if (!restarts) {
      // The first sample after the note shows the stored phase, a table
      // delay ahead of the last one shown.
      double want = static_cast<double>(first.back()) + lead;
      if (want >= 1.0) want -= 2.0;
      EXPECT_NEAR(second[0], want, 1e-5) << int(onset);
    }
  }
}

// The layer's analogue amount moves the DCO pulse width by the note's drift,
// the same for every voice and every note of the same id, part and group.
TEST(AnalogueEngine, DriftIsOneValuePerNote) {
  const auto duty = [](AnalogueEngine& engine, unsigned voice, float amount) {
    AnalogueParams p = naive(params(AnalogueModel::Dco, 1.0f));
    p.a4 = 48.0f;  // 1000 samples a cycle
    p.pw = 0.3f;
    p.ana_amt = amount;
    const std::vector<float> out = play(engine, voice, p, 1000);
    return static_cast<double>(std::ranges::count_if(out, [](float v) { return v > 0.5f; })) / 1000.0;
  };
  // The drift of note id 0x1234567 in part 1, group 2, from its definition.
  const std::uint64_t s0 = splitmix_mix(0x1234567ull ^ 0x9e3779b97f4a7c15ull);
  const std::uint64_t s = splitmix_mix(splitmix_mix(s0 ^ 0xd1b54a32d192ed03ull) ^ ((1ull << 32) + 2));
  const double u = static_cast<double>(splitmix_mix(s + 4 * 0x9e3779b97f4a7c15ull) >> 40) / 16777216.0;
  const double drift = 2.0 * u - 1.0;

  AnalogueEngine engine(kRate, 1, 0, 2);
  for (unsigned voice = 0; voice < kEngineVoices; ++voice) engine.note_on(voice, note_of(0x1234567, 0, 1, 2));
  for (unsigned voice = 0; voice < kEngineVoices; ++voice) {
    EXPECT_NEAR(duty(engine, voice, 1.0f), 0.3 * (1.0 + 0.1 * drift), 0.0011) << voice;
  }
  AnalogueEngine again(kRate, 1, 0, 0);
  again.note_on(5, note_of(0x1234567, 3, 1, 2));
  EXPECT_NEAR(duty(again, 5, 1.0f), 0.3 * (1.0 + 0.1 * drift), 0.0011);
  AnalogueEngine plain(kRate, 1, 0, 0);
  plain.note_on(0, note_of(0x1234567, 0, 1, 2));
  EXPECT_NEAR(duty(plain, 0, 0.0f), 0.3, 0.0011);
}

TEST(AnalogueEngine, SamplesPastTheSixteenthKeepTheLastPerSamplePitch) {
  const AnalogueParams p = params(AnalogueModel::Dco, 0.6f);
  PitchLane lane{.per_sample = true};
  for (std::size_t i = 0; i < 16; ++i) lane.pitches[i] = 3.0f + 0.5f * static_cast<float>(i);
  AnalogueEngine one_call(kRate, 1, 0, 0);
  one_call.note_on(0, note_of(8));
  std::vector<float> long_block(40);
  one_call.render(0, p, lane, std::nullopt, long_block);

  AnalogueEngine split(kRate, 1, 0, 0);
  split.note_on(0, note_of(8));
  std::vector<float> parts(40);
  split.render(0, p, lane, std::nullopt, std::span<float>(parts).first(16));
  PitchLane last{.per_sample = true};
  last.pitches.fill(lane.pitches[15]);
  // Sample positions of the smoothing differ between one call and three;
  // nothing moves here, so only the pitch decides.
  split.render(0, p, last, std::nullopt, std::span<float>(parts).subspan(16, 24));
  EXPECT_EQ(long_block, parts);
}

TEST(AnalogueEngine, LightestQualityDropsCorrectionsOnlyWhileAShapeIsInUse) {
  const AnalogueParams plain = params(AnalogueModel::Single, 0.5f, 0);
  AnalogueParams standard = plain;
  standard.quality = 1;
  EXPECT_EQ(play_note(plain, 256), play_note(standard, 256));

  const AnalogueParams shaped_draft = naive(params(AnalogueModel::Single, 0.5f));
  AnalogueParams shaped_standard = shaped_draft;
  shaped_standard.quality = 2;
  EXPECT_NE(play_note(shaped_draft, 256), play_note(shaped_standard, 256));
  // The shape bends nothing at amount 0, so the corrected wave is the
  // plain one.
  EXPECT_EQ(play_note(shaped_standard, 256), play_note(standard, 256));
}

TEST(AnalogueEngine, FmShapeReadsTheInputWithinItsCount) {
  AnalogueParams fm = params(AnalogueModel::Single, 0.2f);
  fm.shape2.kind = 6;
  fm.shape2.off = 0;
  fm.shape2.values.fill(0.5f);
  std::vector<float> zeros(64, 0.0f);
  std::vector<float> noisy(64, 0.0f);
  for (std::size_t i = 0; i < noisy.size(); ++i) noisy[i] = std::sin(0.3f * static_cast<float>(i));
  std::vector<float> unreadable = noisy;
  for (std::size_t i = 0; i < unreadable.size(); i += 2) unreadable[i] = NAN;
  std::vector<float> half_read = noisy;
  for (std::size_t i = 0; i < half_read.size(); i += 2) half_read[i] = 0.0f;

  const auto render = [](const AnalogueParams& p, std::optional<std::span<const float>> input) {
    AnalogueEngine engine(kRate, 1, 0, 0);
    engine.note_on(0, note_of(77));
    return play(engine, 0, p, 64, PitchLane{}, input);
  };
  const std::vector<float> alone = render(fm, std::nullopt);
  EXPECT_EQ(render(fm, std::span<const float>(zeros)), alone);
  EXPECT_EQ(render(fm, std::span<const float>(zeros).first(0)), alone);
  EXPECT_NE(render(fm, std::span<const float>(noisy)), alone);
  // Not finite reads as 0.
  EXPECT_EQ(render(fm, std::span<const float>(unreadable)), render(fm, std::span<const float>(half_read)));
  // Without an FM shape the input is not read.
  AnalogueParams bend = fm;
  bend.shape2.kind = 2;
  EXPECT_EQ(render(bend, std::span<const float>(noisy)), render(bend, std::nullopt));
}

TEST(AnalogueEngine, CostAddsTheShapesAndTheModel) {
  const AnalogueEngine engine(kRate, 1, 0, 0);
  struct Case {
    AnalogueModel model;
    std::uint8_t shape1, shape2;
    float cost;
  };
  const Case cases[] = {
      {AnalogueModel::Single, 0, 0, 30.0f}, {AnalogueModel::Dco, 0, 0, 40.0f}, {AnalogueModel::Multisaw, 6, 0, 109.0f},
      {AnalogueModel::Single, 1, 5, 65.0f}, {AnalogueModel::Dco, 2, 3, 60.0f}, {AnalogueModel::Multisaw, 4, 4, 104.0f},
  };
  for (const Case& c : cases) {
    AnalogueParams p = params(c.model, 0.5f);
    p.shape1.kind = c.shape1;
    p.shape2.kind = c.shape2;
    // The quality argument is not read.
    EXPECT_EQ(engine.cost(p, 0), c.cost);
    EXPECT_EQ(engine.cost(p, 2), c.cost);
  }
}

TEST(AnalogueEngine, NoteOnRenderAndCostStayOffTheHeap) {
  AnalogueEngine engine(kRate, 1, 0, 0);
  std::array<float, 16> out{};
  std::array<float, 16> input{};
  input.fill(0.3f);
  PitchLane lane{.per_sample = true};
  lane.pitches.fill(7.0f);
  std::array<AnalogueParams, 6> records;
  for (std::size_t r = 0; r < records.size(); ++r) {
    records[r] =
        params(static_cast<AnalogueModel>(r % 3), 0.1f * static_cast<float>(r), static_cast<std::uint8_t>(r % 3));
    records[r].sublvl = 0.5f;
    records[r].mdetune = 10.0f * static_cast<float>(r);
    if (r >= 3) {
      records[r].shape1 = ShapeLane{.mode = 1, .off = 0, .kind = static_cast<std::uint8_t>(r)};
      records[r].shape1.values.fill(0.4f);
      records[r].shape2 = ShapeLane{.off = 0, .kind = 6};
      records[r].shape2.values.fill(0.7f);
    }
  }
  float cost = 0.0f;
  std::size_t calls = 0;
  {
    engine::test::CountedHeapCalls heap;
    for (int block = 0; block < 3000; ++block) {
      const auto voice = static_cast<unsigned>(block % 9);
      if (block % 50 == 0) engine.note_on(voice, note_of(static_cast<std::uint32_t>(2 * block + 1), block % 4));
      const AnalogueParams& p = records[static_cast<std::size_t>(block) % records.size()];
      engine.render(voice, p, block % 2 == 0 ? lane : PitchLane{.start = -30.0f, .end = 40.0f},
                    std::span<const float>(input), out);
      cost += engine.cost(p, 1);
    }
    calls = heap.calls();
  }
  EXPECT_EQ(calls, 0u);
  EXPECT_GT(cost, 0.0f);
}

}  // namespace
}  // namespace pellam::analogue_engine_test
