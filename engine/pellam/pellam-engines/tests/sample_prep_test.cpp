/*
 * Pins down how a material becomes what a sample engine plays from: a root note, a zone for a key
 * and velocity, a limited list of partials with mask weights, and interpolated frames. Hand-built
 * materials and analyses go through from_material, partials_from_analysis, prepare_partial_sets or
 * a FrameReader. Much of the input is NaN, null, empty or out of range, and the tests fix what
 * comes out then. They share no mutable state, so their order doesn't matter.
 */
#include "engine/pellam/pellam-engines/sample_prep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-filters/drawn_curves.h"
#include "engine/pellam/pellam-engines/tests/sample_fixture.h"

namespace pellam {
namespace {

using test::recording_material;
using test::zone_set_material;

// The bad float for roots, pitches, amplitudes and curves. NaN is unequal even to itself, so it
// can be an input but not an expected value in EXPECT_EQ.
constexpr float kPrepNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RootFromName, NamesAndNumbers) {
  struct Case {
    std::string name;
    std::optional<float> want;
  };
  // A note counts as (octave + 2) * 12 plus its semitone, so Eb2 is 4 * 12 + 3 = 51. A hyphen can
  // be a minus sign: "Eb-1" gives 12 + 3 = 15. One literal is split in two because a hex escape
  // swallows any hex digit after it, here the 3.
  const Case cases[] = {
      {"Piano_C3", 60.0f},
      {"Pad-C#-1.wav", 13.0f},
      {"Bass Eb2", 51.0f},
      {"Bass E2 060", 52.0f},  // the note wins over the number
      {"Kick 36 40", 40.0f},   // the last number wins
      {"Lead_H3", std::nullopt},
      {"Take 128", std::nullopt},
      {"cb3", 59.0f},
      {"Cb", std::nullopt},
      {"Str C10", std::nullopt},  // two octave digits
      {"C-2", 0.0f},
      {"G8", 127.0f},
      {"G#8", std::nullopt},  // 128 is past the notes
      {"Vox BB3 x", 70.0f},   // upper-case B as a flat
      {"Eb-1", 15.0f},
      {"EB-1", 1.0f},         // the hyphen splits after "EB"; the number 1 remains
      {"Hit-", std::nullopt},
      {"Pad-", std::nullopt},
      {"A-", std::nullopt},   // a trailing hyphen is a separator
      {"  __--..  ", std::nullopt},
      {"", std::nullopt},
      {"[F#4](loud),7", 78.0f},
      {"Bell 0007", std::nullopt},  // four digits are no candidate
      {"Bell 007", 7.0f},
      {"C\xC3\xA9" "3 60", 60.0f},       // a non-ASCII token is never a note
      {"C3\xC3\xA9 61", 61.0f},
      {"\xC3\xA9_D3", 62.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(root_from_name(c.name), c.want) << c.name;
  }
}

TEST(RootFromName, InvalidUtf8AndLongNames) {
  struct Case {
    std::string name;
    std::optional<float> want;
  };
  // Built from pieces because C3 straight after \xFF would be read as part of the hex escape. The
  // length 5 keeps the text behind the NUL, where a plain literal would stop at "A". The long run
  // of 9s must not overflow into a valid number, so 5 wins.
  const Case cases[] = {
      {std::string("\xFF") + "C3", std::nullopt},       // the stray byte joins the token
      {std::string("\xFF") + "_C3", 60.0f},
      {std::string("C3\x80"), std::nullopt},
      {std::string("Pad-C#-1\xC3"), std::nullopt},      // a cut-off sequence at the end
      {std::string("\xC3_Pad-C#-1"), 13.0f},
      {std::string("\xF0\x9F\x8E_12"), 12.0f},          // a truncated four-byte character
      {std::string("A\0B 3", 5), 3.0f},                 // an embedded NUL is an ordinary character
      {std::string(100000, 'x') + "_A3", 69.0f},
      {std::string(100000, '-'), std::nullopt},
      {std::string(100000, '\xFF'), std::nullopt},
      {std::string(50000, '9') + " 5 " + std::string(50000, 'C'), 5.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(root_from_name(c.name), c.want) << c.name.size() << " bytes";
  }
}

// The root comes from the first usable source: the name, the stored root, the analysed pitch, then
// 60. Stored NaN or infinity and a negative or NaN pitch are passed over. A pitch becomes 69 + 12
// * log2(f / 440), so 440 Hz gives 69.
TEST(PreparedSample, RootsOfARecording) {
  const auto named = [](std::string name, std::optional<float> stored, std::optional<float> pitch) {
    Recording recording;
    recording.samples = {0.0f, 1.0f};
    recording.root = stored;
    auto material = std::make_shared<Material>();
    material->payload = recording;
    material->name = std::move(name);
    if (pitch) {
      auto analysis = std::make_shared<SoundAnalysis>();
      analysis->pitch = pitch;
      material->analysis = analysis;
    }
    return PreparedSample::from_material(material).root;
  };
  EXPECT_EQ(named("Piano_C3", 40.0f, 440.0f), 60.0f);
  EXPECT_EQ(named("take", 40.5f, 440.0f), 40.5f);
  EXPECT_EQ(named("take", kPrepNaN, 440.0f), 69.0f);
  EXPECT_EQ(named("take", kPrepNaN, std::nullopt), 60.0f);
  EXPECT_EQ(named("take", std::numeric_limits<float>::infinity(), -5.0f), 60.0f);
  EXPECT_EQ(named("take", std::nullopt, kPrepNaN), 60.0f);
  EXPECT_NEAR(named("take", std::nullopt, 261.6256f), 60.0f, 1e-4f);
}

TEST(PreparedSample, WhatEachMaterialKindGives) {
  // A null material still gives a usable sample, and its empty region (end 0) tells a caller that
  // there is nothing to play.
  const PreparedSample none = PreparedSample::from_material(nullptr);
  EXPECT_TRUE(none.recordings.empty());
  EXPECT_EQ(none.root, 60.0f);
  EXPECT_EQ(none.pick_zone(60, 100).end, 0u);

  auto table = std::make_shared<Material>();
  table->payload = Table{};
  EXPECT_TRUE(PreparedSample::from_material(table).recordings.empty());

  const MaterialRef a = recording_material(std::vector<float>(40, 0.1f), "a", 48000.0f, 2);
  const PreparedSample one = PreparedSample::from_material(a);
  ASSERT_EQ(one.recordings.size(), 1u);
  EXPECT_EQ(one.recordings[0], a);
  EXPECT_TRUE(one.zones.empty());
  // With no zones the whole recording answers, even for note 0 at velocity 0, and without a loop
  // the loop bounds span all its frames.
  const ZonePick whole = one.pick_zone(0, 0);
  EXPECT_EQ(whole.start, 0u);
  EXPECT_EQ(whole.end, 20u);  // stereo: 40 samples are 20 frames
  EXPECT_EQ(whole.loop_start, 0u);
  EXPECT_EQ(whole.loop_end, 20u);

  const ZonePick looped = PreparedSample::from_material(test::with_loop(a, 3, 9)).pick_zone(60, 127);
  EXPECT_EQ(looped.loop_start, 3u);
  EXPECT_EQ(looped.loop_end, 9u);

  const MaterialRef b = recording_material(std::vector<float>(10, 0.2f), "b");
  // The first zone's loop is ignored because loop_on is false. Its recording 70000 saturates at
  // 65535 instead of wrapping to 70000 - 65536 = 4464, which keeps it out of reach of the two real
  // recordings. Its volume passes through as -6, and its root becomes the root of the whole
  // sample.
  const MaterialRef set = zone_set_material(
      {Zone{.loop_on = false, .loop_start = 7, .loop_end = 8, .recording = 70000, .root = 48.5f, .start = 2, .end = 9,
            .tune = -20.0f, .volume = -6.0f, .lokey = 10, .hikey = 20, .lovel = 1, .hivel = 64},
       Zone{.loop_on = true, .loop_start = 4, .loop_end = 6, .recording = 1, .root = 50.0f, .end = 10}},
      {a, b});
  const PreparedSample zoned = PreparedSample::from_material(set);
  ASSERT_EQ(zoned.recordings.size(), 2u);
  EXPECT_EQ(zoned.recordings[1], b);
  EXPECT_EQ(zoned.root, 48.5f);
  ASSERT_EQ(zoned.zones.size(), 2u);
  const PreparedZone& first = zoned.zones[0];
  EXPECT_EQ(first.loop_start, 2u);  // no loop: the region
  EXPECT_EQ(first.loop_end, 9u);
  EXPECT_EQ(first.recording, 65535);
  EXPECT_EQ(first.gain, -6.0f);
  EXPECT_EQ(first.tune, -20.0f);
  EXPECT_EQ(first.low_key, 10);
  EXPECT_EQ(first.high_velocity, 64);
  EXPECT_EQ(zoned.zones[1].loop_start, 4u);
  EXPECT_EQ(zoned.zones[1].loop_end, 6u);
  EXPECT_EQ(zoned.recording(1), b->recording());
  EXPECT_EQ(zoned.recording(65535), nullptr);

  EXPECT_EQ(PreparedSample::from_material(zone_set_material({}, {a})).root, 60.0f);
}

// Among zones whose ranges hold the note and velocity, the order is low velocity, low key, root,
// then position in the list. Roots are totally ordered, with -0 before +0 and NaN last, so a NaN
// can't make the pick depend on how zones are compared.
TEST(PreparedSample, ZonePickOrder) {
  const auto zone = [](std::uint8_t lokey, std::uint8_t hikey, std::uint8_t lovel, std::uint8_t hivel, float root,
                       std::uint32_t start) {
    return Zone{.root = root, .start = start, .end = start + 10, .lokey = lokey, .hikey = hikey, .lovel = lovel,
                .hivel = hivel};
  };
  struct Case {
    const char* what;
    std::vector<Zone> zones;
    std::uint8_t note, velocity;
    // Since 0 also marks a case without a match, zones in the table must start above 0.
    std::uint32_t want_start;  // the picked zone's start; 0 with an empty region
  };
  const Case cases[] = {
      {"the lower low velocity wins even when later",
       {zone(0, 127, 40, 127, 60, 100), zone(0, 127, 20, 127, 60, 200)}, 60, 100, 200},
      {"then the lower low key", {zone(50, 127, 1, 127, 60, 100), zone(40, 127, 1, 127, 60, 200)}, 60, 100, 200},
      {"then the lower root", {zone(0, 127, 1, 127, 61, 100), zone(0, 127, 1, 127, 59, 200)}, 60, 100, 200},
      {"-0 comes before +0", {zone(0, 127, 1, 127, 0.0f, 100), zone(0, 127, 1, 127, -0.0f, 200)}, 60, 100, 200},
      {"a NaN root comes after every number", {zone(0, 127, 1, 127, kPrepNaN, 100), zone(0, 127, 1, 127, 1e30f, 200)},
       60, 100, 200},
      {"complete equals: the earlier", {zone(0, 127, 1, 127, 60, 100), zone(0, 127, 1, 127, 60, 200)}, 60, 100, 100},
      {"ranges are inclusive", {zone(60, 60, 100, 100, 60, 100)}, 60, 100, 100},
      {"outside every key range", {zone(0, 59, 1, 127, 60, 100), zone(61, 127, 1, 127, 60, 200)}, 60, 100, 0},
      {"outside every velocity range", {zone(0, 127, 1, 99, 60, 100)}, 60, 100, 0},
  };
  for (const Case& c : cases) {
    const PreparedSample sample = PreparedSample::from_material(zone_set_material(c.zones, {}));
    const ZonePick pick = sample.pick_zone(c.note, c.velocity);
    EXPECT_EQ(pick.start, c.want_start) << c.what;
    if (c.want_start == 0) {
      EXPECT_EQ(pick.end, 0u) << c.what;
      EXPECT_EQ(pick.loop_end, 0u) << c.what;
      EXPECT_EQ(pick.gain, 0.0f) << c.what;
      EXPECT_EQ(pick.root, sample.root) << c.what;
    }
  }
}

SoundAnalysis sample_peaks_analysis(std::vector<Partial> peaks) {
  SoundAnalysis analysis;
  analysis.partials = std::move(peaks);
  return analysis;
}

TEST(SamplePartials, FromPeaks) {
  std::vector<Partial> peaks;
  // Amplitudes rise with the index, so the loudest 64 come out in reverse: 99 first, down to 99 -
  // 63 = 36.
  for (int i = 0; i < 100; ++i) peaks.push_back({.freq = 100.0f + i, .amp = static_cast<float>(i), .phase = 0.0f});
  const SoundAnalysis hundred = sample_peaks_analysis(peaks);
  const std::vector<SamplePartial> loudest = partials_from_analysis(&hundred, 48000.0f, 64);
  ASSERT_EQ(loudest.size(), 64u);
  for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(loudest[k].amplitude, static_cast<float>(99 - k)) << k;

  // The four unusable frequencies have the highest amplitudes, so one that slipped through would
  // take a front place. The 30000 Hz peak lies above half the rate: its bin 30000 * 2048 / 48000 =
  // 1280 is held to 1024, and its weight 30000 / 24000 to 1. Phases change from radians to turns,
  // so pi gives 0.5.
  const SoundAnalysis odd = sample_peaks_analysis({
      {.freq = 0.0f, .amp = 9.0f},
      {.freq = -5.0f, .amp = 8.0f},
      {.freq = std::numeric_limits<float>::infinity(), .amp = 7.0f},
      {.freq = kPrepNaN, .amp = 6.0f},
      {.freq = 30000.0f, .amp = 1.0f, .phase = 3.14159265f},
      {.freq = 1000.0f, .amp = 1.0f, .phase = -1.5707963f},
      {.freq = 11.71875f, .amp = 0.5f},  // bin 0.5 rounds away from zero
  });
  const std::vector<SamplePartial> kept = partials_from_analysis(&odd, 48000.0f, 64);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].frequency, 30000.0);
  EXPECT_EQ(kept[0].bin, 1024u);  // saturated
  EXPECT_NEAR(kept[0].phase, 0.5, 1e-7);
  EXPECT_EQ(kept[0].mask_weight, 1.0f);
  EXPECT_EQ(kept[1].frequency, 1000.0);  // equal amplitudes keep their order
  EXPECT_EQ(kept[1].bin, 43u);           // 42.67
  EXPECT_NEAR(kept[1].phase, -0.25, 1e-7);
  EXPECT_EQ(kept[2].bin, 1u);

  // A NaN amplitude neither breaks the sort nor drops a partial.
  const SoundAnalysis nan_amps = sample_peaks_analysis(
      {{.freq = 100.0f, .amp = kPrepNaN}, {.freq = 200.0f, .amp = 2.0f}, {.freq = 300.0f, .amp = kPrepNaN}, {.freq = 400.0f, .amp = 3.0f}});
  // Only the counts are checked, which leaves open where a NaN amplitude ranks. Comparing NaN with
  // a plain < would break the ordering that a sort requires.
  EXPECT_EQ(partials_from_analysis(&nan_amps, 48000.0f, 64).size(), 4u);
  EXPECT_EQ(partials_from_analysis(&nan_amps, 48000.0f, 2).size(), 2u);
  EXPECT_TRUE(partials_from_analysis(nullptr, 48000.0f, 64).empty());
  const SoundAnalysis nothing;
  EXPECT_TRUE(partials_from_analysis(&nothing, 48000.0f, 64).empty());
}

// Without peaks, the bins of a frame become the partials, each at bin * rate / 2048: bin 1024 at
// 44100 Hz is 22050 Hz. Silent bins fill the list up to the limit of 64, and equal amplitudes put
// the lower bin first.
TEST(SamplePartials, FromTheFirstFrame) {
  SoundAnalysis analysis;
  analysis.frames.resize(2);
  analysis.frames[0].fill(0.0f);
  analysis.frames[0][0] = 100.0f;  // the mean is never a partial
  analysis.frames[0][1024] = 5.0f;
  analysis.frames[0][10] = 3.0f;
  analysis.frames[0][20] = 3.0f;
  analysis.frames[1].fill(50.0f);  // only the first frame counts
  const std::vector<SamplePartial> partials = partials_from_analysis(&analysis, 44100.0f, 64);
  ASSERT_EQ(partials.size(), 64u);
  EXPECT_EQ(partials[0].bin, 1024u);
  EXPECT_EQ(partials[0].frequency, 22050.0);
  EXPECT_EQ(partials[1].bin, 10u);
  EXPECT_EQ(partials[2].bin, 20u);
  EXPECT_EQ(partials[3].bin, 1u);  // then the silent bins from the lowest
  EXPECT_EQ(partials[3].amplitude, 0.0f);
  EXPECT_EQ(partials[3].phase, 0.0);
  for (const SamplePartial& p : partials) EXPECT_NE(p.bin, 0u);
  EXPECT_TRUE(partials_from_analysis(&analysis, 0.0f, 64).empty());  // no bin above 0 Hz
}

// Without a curve the weight is the frequency over half the rate, held to 1. With a curve, that
// fraction is where the curve is read, and a level l becomes the weight (l + 1) / 2.
TEST(SamplePartials, MaskWeights) {
  auto analysis = std::make_shared<SoundAnalysis>(sample_peaks_analysis(
      {{.freq = 12000.0f, .amp = 3.0f}, {.freq = 24000.0f, .amp = 2.0f}, {.freq = 0.5f, .amp = 1.0f}}));
  const MaterialRef recorded = [&] {
    auto material = std::make_shared<Material>(*recording_material({0.0f}, "x", 48000.0f));
    material->analysis = analysis;
    return MaterialRef(material);
  }();
  const MaterialRef unrated = [&] {
    auto material = std::make_shared<Material>(*recording_material({0.0f}, "y", 0.0f));
    material->analysis = analysis;
    return MaterialRef(material);
  }();
  // Results line up with the recordings by index, so the null entry must yield an empty set and
  // not be left out.
  const std::vector<MaterialRef> recordings{recorded, unrated, nullptr};

  CurveMap curves;
  std::vector<PartialSet> plain = prepare_partial_sets(recordings, curves, false, 0, 96000.0f);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0].analysis, analysis);
  ASSERT_EQ(plain[0].partials.size(), 3u);
  EXPECT_EQ(plain[0].partials[0].mask_weight, 0.5f);  // a quarter of the rate
  EXPECT_EQ(plain[0].partials[1].mask_weight, 1.0f);
  EXPECT_NEAR(plain[0].partials[2].mask_weight, 0.5f / 24000.0f, 1e-9f);
  // The recording without a rate takes the engine's: 12 kHz is an eighth.
  EXPECT_EQ(plain[1].partials[0].mask_weight, 0.25f);
  EXPECT_EQ(plain[1].partials[1].bin, 512u);
  EXPECT_TRUE(plain[2].partials.empty());
  EXPECT_EQ(plain[2].analysis, nullptr);

  // A single point makes a flat curve, so each partial gets (0.6 + 1) / 2 = 0.8. This key serves
  // as the fallback while "b.smp3.mask" doesn't exist. The near-miss key below has level -1, so
  // matching it by prefix would give 0 and fail.
  curves["b.smp3"] = {{.t = 0.2f, .l = 0.6f}};
  curves["b.smp3.mas"] = {{.t = 0.0f, .l = -1.0f}};  // not the key
  const std::vector<PartialSet> one_point = prepare_partial_sets(recordings, curves, true, 2, 48000.0f);
  for (const SamplePartial& p : one_point[0].partials) EXPECT_FLOAT_EQ(p.mask_weight, 0.8f);

  // The exact mask key now wins over the fallback, so two points come back instead of one. With
  // the flag false no curve is used, although both keys exist.
  curves["b.smp3.mask"] = {{.t = 0.0f, .l = -1.0f}, {.t = 1.0f, .l = 1.0f, .c = 0.0f}};
  EXPECT_EQ(mask_curve(curves, true, 2).size(), 2u);
  EXPECT_TRUE(mask_curve(curves, false, 2).empty());
  const std::vector<PartialSet> line = prepare_partial_sets(recordings, curves, true, 2, 48000.0f);
  EXPECT_FLOAT_EQ(line[0].partials[0].mask_weight, 0.5f);

  curves["b.smp3.mask"] = {{.t = 0.0f, .l = kPrepNaN}};
  EXPECT_EQ(prepare_partial_sets(recordings, curves, true, 2, 48000.0f)[0].partials[0].mask_weight, 0.0f);
}

TEST(SamplePartials, DrawnCurveLevels) {
  // Two points share t = 0.75, which makes a jump: at 0.75 the earlier one ends its segment at
  // level 1, and just after it the next starts from 0. The NaN curvature sits on a segment of no
  // width and has no effect. Outside the points the end levels hold.
  const std::vector<CurvePoint> curve{{.t = 0.25f, .l = -1.0f, .c = 0.5f},
                                      {.t = 0.75f, .l = 1.0f, .c = kPrepNaN},
                                      {.t = 0.75f, .l = 0.0f},
                                      {.t = 1.0f, .l = 0.5f}};
  struct Case {
    double v, want;
  };
  // Curvature 0.5 raises s to the power 4^0.5 = 2.
  const Case cases[] = {
      {0.0, -1.0}, {0.25, -1.0}, {0.5, -1.0 + 2.0 * 0.25}, {0.75, 1.0}, {0.76, 0.0 + 0.5 * (0.01 / 0.25)},
      {2.0, 0.5},
  };
  // At 0.5, s is (0.5 - 0.25) / 0.5 = 0.5, squared 0.25, so the level is -1 + 2 * 0.25 = -0.5.
  for (const Case& c : cases) EXPECT_NEAR(drawn_curve_value(curve, c.v), c.want, 1e-6) << c.v;
  // A NaN curvature is not 0: its exponent 4^NaN comes out as 0, so the
  // segment stands at its end level.
  const std::vector<CurvePoint> jump{{.t = 0.5f, .l = 0.0f, .c = kPrepNaN}, {.t = 1.0f, .l = 1.0f}};
  EXPECT_EQ(drawn_curve_value(jump, 0.75), 1.0);
}

// A frame is the mean of its channels, so 3 and 6 give 4.5. A channel count of 0 is read as mono,
// and an index outside the frames reads 0.
TEST(SampleRead, FramesOfMonoStereoAndShortRecordings) {
  const MaterialRef mono = recording_material({1.0f, 2.0f, 3.0f});
  const MaterialRef stereo = recording_material({1.0f, 2.0f, 3.0f, 6.0f, 5.0f}, "s", 48000.0f, 2);
  const MaterialRef wide = recording_material({1.0f, 2.0f}, "w", 48000.0f, 4);
  const MaterialRef zero = recording_material({4.0f, 5.0f}, "z", 48000.0f, 0);
  EXPECT_EQ(read_frame(*mono->recording(), 2), 3.0f);
  EXPECT_EQ(read_frame(*stereo->recording(), 0), 1.5f);
  EXPECT_EQ(read_frame(*stereo->recording(), 1), 4.5f);
  EXPECT_EQ(read_frame(*stereo->recording(), 2), 0.0f);  // the odd sample makes no frame
  EXPECT_EQ(read_frame(*wide->recording(), 0), 0.0f);    // fewer samples than channels
  EXPECT_EQ(read_frame(*zero->recording(), 1), 5.0f);
  EXPECT_EQ(read_frame(*mono->recording(), -1), 0.0f);
  EXPECT_EQ(recording_frames(*stereo->recording()), 2u);
}

// Uses the plainest neighbour rule: offset k from frame i is frame i + k, with no loop to wrap
// around. The index may therefore run past the recording.
float read_plain_neighbours(const FrameReader& reader, double p, std::uint8_t quality) {
  return read_interpolated(reader, p, quality, [](std::int64_t i, int k) { return i + k; });
}

TEST(SampleRead, EachInterpolatorOnARampAndASine) {
  const MaterialRef ramp = recording_material(test::ramp_samples(64));
  const FrameReader ramp_reader(*ramp->recording());
  std::vector<float> sine(256);
  for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = sin_turns_f32(static_cast<float>(i) / 32.0f);
  const MaterialRef sine_material = recording_material(sine);
  const FrameReader sine_reader(*sine_material->recording());

  // Worst error against the true sine between frames 8 and 200 at 1/32 turn
  // a frame: each order must beat the one below it by far.
  const float sine_error[3] = {5e-3f, 1e-4f, 4e-6f};
  for (std::uint8_t quality = 0; quality < 3; ++quality) {
    // This range keeps the neighbours inside the 64 frames, so the edges play no part. Each order
    // reproduces a straight line, so an error here points to wrong positions or weights, not to a
    // low order.
    for (double p = 4.0; p < 50.0; p += 0.37) {
      EXPECT_NEAR(read_plain_neighbours(ramp_reader, p, quality), p, 2e-5) << int(quality) << " at " << p;
    }
    EXPECT_EQ(read_plain_neighbours(ramp_reader, 17.0, quality), 17.0f) << int(quality);
    float worst = 0.0f;
    for (double p = 8.0; p < 200.0; p += 0.173) {
      const float want = static_cast<float>(sin_turns(p / 32.0));
      worst = std::max(worst, std::fabs(read_plain_neighbours(sine_reader, p, quality) - want));
    }
    EXPECT_LT(worst, sine_error[quality]) << int(quality);
    // A lower bound as well: quality 1 with an error under 1e-4 / 100 = 1e-6 would suggest that a
    // higher order had answered.
    if (quality > 0) {
      EXPECT_GT(worst, sine_error[quality] / 100.0f) << "suspiciously exact: " << int(quality);
    }
  }
}

TEST(SampleRead, LagrangeOrdersAndFlush) {
  // The six-point reader is exact for a quintic, the four-point for a cubic.
  const auto poly = [](double x, int degree) {
    double v = 0.0;
    // Horner's scheme with the coefficients 0.5, 1, 1.5 and so on. For x = 5 and degree 3, v goes
    // 2, 2.5, 2.25, 1.625. The factor 0.1 keeps values small enough for a tolerance of 2e-5 in
    // floats.
    for (int d = degree; d >= 0; --d) v = v * (x * 0.1) + 0.5 * (d + 1);
    return static_cast<float>(v);
  };
  for (int quality = 1; quality <= 2; ++quality) {
    // n points fix a polynomial of degree n - 1, so four points get degree 3 and six get 5, the
    // highest each can reproduce.
    const int degree = quality == 1 ? 3 : 5;
    std::vector<float> samples(16);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = poly(static_cast<double>(i), degree);
    const MaterialRef material = recording_material(samples);
    const FrameReader reader(*material->recording());
    for (double p : {5.0, 5.25, 6.5, 7.875}) {
      EXPECT_NEAR(read_plain_neighbours(reader, p, static_cast<std::uint8_t>(quality)), poly(p, degree), 2e-5)
          << quality << " at " << p;
    }
  }
  constexpr float kMax = std::numeric_limits<float>::max();
  // Frames 0 to 3 alternate at the float limits, 4 is NaN and 5 to 9 are tiny, so one recording
  // serves all the bad reads below. 1e-35 is still a normal float, so reading it as 0 takes a
  // threshold in the reader, not the processor's handling of denormals.
  const MaterialRef loud =
      recording_material({kMax, -kMax, kMax, -kMax, kPrepNaN, 1e-35f, 1e-35f, 1e-35f, 1e-35f, 1e-35f});
  const FrameReader reader(*loud->recording());
  EXPECT_EQ(read_plain_neighbours(reader, 1.5, 1), 0.0f);  // overflows
  EXPECT_EQ(read_plain_neighbours(reader, 3.5, 0), 0.0f);  // NaN
  EXPECT_EQ(read_plain_neighbours(reader, 7.0, 2), 0.0f);  // tiny
  // Neighbours past the end are held to the recording's last frame.
  EXPECT_EQ(read_plain_neighbours(reader, 9.5, 2), 0.0f);
  const MaterialRef empty = recording_material({});
  // An empty recording has no last frame to hold neighbours to, so it needs its own way to 0.
  EXPECT_EQ(read_plain_neighbours(FrameReader(*empty->recording()), 0.0, 2), 0.0f);
}

}  // namespace
}  // namespace pellam
