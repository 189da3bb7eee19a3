/*
 * Feeds the spectral engine small hand-made analyses and checks both its output and the voice
 * state behind it. A note_on only arms a voice; the next render places it in the analysis, and
 * later renders move it from frame to frame, cache the amplitudes of the current frame pair and
 * advance one phase per partial. Most tests therefore call note_on, render in short blocks and
 * then read engine.voice(). The recordings hold only zeros, so whatever is heard comes from the
 * analysis.
 */
#include "engine/pellam/pellam-engines/spectral_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

struct Peak {
  float hz;
  // Ranks the peaks, loudest first. The sounding level comes from the frame bins instead: in the
  // mask test peaks of 0.9 and 0.5 both play at 1.0 when no mask is applied.
  float amp;
  float phase = 0.0f;  // radians
};

// An analysis of `frames` frames, each bin of frame k holding level(k), with
// the given peaks.
std::shared_ptr<SoundAnalysis> analysis_of(const std::vector<Peak>& peaks, std::size_t frames,
                                           float (*level)(std::size_t) = [](std::size_t) { return 1.0f; }) {
  auto analysis = std::make_shared<SoundAnalysis>();
  for (const Peak& p : peaks) analysis->partials.push_back(Partial{.freq = p.hz, .amp = p.amp, .phase = p.phase});
  analysis->frames.resize(frames);
  for (std::size_t k = 0; k < frames; ++k) analysis->frames[k].fill(level(k));
  return analysis;
}

// A recording played at its own pitch at A4; the engine never reads its
// samples, only its analysis.
MaterialRef recording_with(std::shared_ptr<const SoundAnalysis> analysis) {
  // Zero samples make sure that a non-silent result cannot come from the recording itself.
  Recording rec;
  rec.samples.assign(4096, 0.0f);
  rec.root = 69.0f;
  auto material = std::make_shared<Material>();
  material->payload = std::move(rec);
  material->analysis = std::move(analysis);
  return material;
}

// Starts at the first frame with quality 1, which moves one frame every 512 samples. Tests change
// single fields of this record, so their sample counts rest on these values.
SampleExtras spectral_params() {
  SampleExtras p;
  p.mode = 2;
  p.pos = 0.0f;
  p.quality = 1;
  return p;
}

// With no curve to find, the mask weight falls back to the straight line, where a partial's weight
// is its frequency divided by Nyquist.
const CurveSet kNoCurves{};

// Renders in blocks of 16 samples with a shorter last block where needed: 511 samples become 31
// full blocks and one of 15. The voice keeps its state between calls, so two calls in a row
// continue the same note.
std::vector<float> render_for(SpectralEngine& engine, unsigned voice, const SourceParams& params, std::size_t samples,
                              const PitchLane& pitch = PitchLane{}) {
  std::vector<float> out(samples);
  for (std::size_t at = 0; at < samples; at += 16) {
    const std::size_t n = std::min<std::size_t>(16, samples - at);
    engine.render(voice, params, pitch, std::nullopt, std::span<float>(out).subspan(at, n));
  }
  return out;
}

// Compares with exact zero, so even a very faint tone counts as sound. An empty vector counts as
// silent.
bool silent(const std::vector<float>& out) {
  return std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; });
}

const SourceNote kNote{.pitch = 69.0f, .velocity = 1.0f, .id = 5};

TEST(SpectralEngine, SineTableIsBuiltByTheConstructor) {
  const SpectralEngine engine(48000.0f, 1, nullptr, kNoCurves, false, 0);
  EXPECT_EQ(engine.kind(), 4);
  EXPECT_EQ(engine.build_arg(), 1u);
  // Entry i is the sine of i/1024 of a turn and must match bit for bit. Entry 256 is thus a
  // quarter turn, with value 1, and entry 768 three quarters, with value -1.
  for (std::size_t i = 0; i < kSpectralSineSize; ++i) {
    ASSERT_EQ(engine.sine()[i], sin_turns_f32(static_cast<float>(i) / 1024.0f)) << i;
  }
  EXPECT_EQ(engine.sine()[256], 1.0f);
  EXPECT_EQ(engine.sine()[768], -1.0f);
}

TEST(SpectralEngine, ScanMovesOneFramePerHopWhateverTheRate) {
  struct Case {
    std::uint8_t quality;
    float rate;
    std::size_t hop;
  };
  // The hop is counted in output samples and depends on quality alone: 1024, 512 or 256. The rates
  // differ between rows to show that they have no influence.
  const Case cases[] = {{0, 48000.0f, 1024}, {1, 48000.0f, 512}, {2, 48000.0f, 256},
                        {1, 44100.0f, 512},  {1, 96000.0f, 512}, {2, 22050.0f, 256}};
  for (const Case& c : cases) {
    SpectralEngine engine(c.rate, 1, recording_with(analysis_of({{440.0f, 1.0f}}, 8)), kNoCurves, false, 0);
    SampleExtras p = spectral_params();
    p.quality = c.quality;
    engine.note_on(0, kNote);
    // One sample short of the hop the voice must still use frame 0; the single sample after it
    // completes the step. The position can be compared exactly because the hops are powers of two,
    // so the fractions add up without rounding.
    render_for(engine, 0, p, c.hop - 1);
    EXPECT_EQ(engine.voice(0).cached_frame, 0) << int(c.quality) << " at " << c.rate;
    render_for(engine, 0, p, 1);
    EXPECT_EQ(engine.voice(0).position, 1.0) << int(c.quality) << " at " << c.rate;
    EXPECT_EQ(engine.voice(0).cached_frame, 1);
    EXPECT_EQ(engine.voice(0).cached_next, 2);
  }
}

TEST(SpectralEngine, StartPositionFollowsPosAndTheMembersOffset) {
  struct Case {
    float pos;
    std::uint8_t unison;
    unsigned voice;
    float spread1, spread2;
    double start;  // in frames, of 9 frames (last index 8)
  };
  // The start is a fraction of the last index, 8. Member 1 of 2 with only spread1 moves 0.5 up to
  // 0.75, which is frame 6. With both spreads at 1 the shift is 0.5, so member 0 lands on 0. The
  // middle one of three members does not move, and 0.9 plus a shift stops at frame 8.
  const Case cases[] = {
      {0.0f, 1, 0, 0.0f, 0.0f, 0.0},   {0.5f, 1, 0, 0.0f, 0.0f, 4.0},   {1.0f, 1, 0, 0.0f, 0.0f, 8.0},
      {0.5f, 2, 1, 1.0f, 0.0f, 6.0},   {0.5f, 2, 0, 1.0f, 1.0f, 0.0},   {0.5f, 3, 1, 1.0f, 1.0f, 4.0},
      {0.9f, 2, 1, 1.0f, 1.0f, 8.0},
  };
  for (const Case& c : cases) {
    SpectralEngine engine(48000.0f, 1, recording_with(analysis_of({{440.0f, 1.0f}}, 9)), kNoCurves, false, 0);
    SampleExtras p = spectral_params();
    p.pos = c.pos;
    p.unison = c.unison;
    p.spread1 = c.spread1;
    p.spread2 = c.spread2;
    // The start is worked out in the first render, not in note_on, so a block has to be rendered
    // before the position can be read. Freeze keeps that block from moving it.
    p.freeze = true;
    engine.note_on(c.voice, kNote);
    render_for(engine, c.voice, p, 16);
    EXPECT_FLOAT_EQ(engine.voice(c.voice).position, c.start) << c.pos << " voice " << c.voice;
  }
}

TEST(SpectralEngine, LastFramePairsWithItselfAndPastTheEndTheVoiceFallsSilent) {
  SpectralEngine engine(48000.0f, 1, recording_with(analysis_of({{440.0f, 1.0f}}, 4)), kNoCurves, false, 0);
  SampleExtras p = spectral_params();
  p.pos = 1.0f;
  p.quality = 0;
  engine.note_on(0, kNote);
  // Starting at frame 3 with a hop of 1024, the voice runs out on the last sample of the 64th
  // block. The change to silence therefore has to happen inside a block and not just at its edge.
  const std::vector<float> out = render_for(engine, 0, p, 1024 + 160);
  EXPECT_EQ(engine.voice(0).cached_frame, 3);
  EXPECT_EQ(engine.voice(0).cached_next, 3);
  EXPECT_FALSE(silent(std::vector<float>(out.begin(), out.begin() + 1023)));
  // The 1024th sample reaches frame 4 of 4.
  EXPECT_TRUE(silent(std::vector<float>(out.begin() + 1023, out.end())));
  // The oscillators stand still while silent.
  const double phase = engine.voice(0).phases[0];
  render_for(engine, 0, p, 100);
  EXPECT_EQ(engine.voice(0).phases[0], phase);
}

TEST(SpectralEngine, FreezeHoldsTheStartFrameForever) {
  // Frame k holds k + 1 in every bin.
  SpectralEngine engine(48000.0f, 1,
                        recording_with(analysis_of({{440.0f, 1.0f}}, 5,
                                                   [](std::size_t k) { return static_cast<float>(k + 1); })),
                        kNoCurves, false, 0);
  SampleExtras p = spectral_params();
  p.pos = 0.5f;
  p.freeze = true;
  engine.note_on(0, kNote);
  // One second is far longer than the five frames would last, so a voice that crept forward would
  // have left frame 2 by the end. The start is 0.5 of the last index 4, which is 2, and frame 2
  // holds the level 3.
  const std::vector<float> out = render_for(engine, 0, p, 48000);
  EXPECT_EQ(engine.voice(0).position, 2.0);
  EXPECT_EQ(engine.voice(0).cached_frame, 2);
  EXPECT_EQ(engine.voice(0).cached_next, 3);
  EXPECT_EQ(engine.voice(0).amps[0], 3.0f);
  // Finds the largest absolute value. At 440 Hz a cycle takes about 109 samples, so the last 200
  // samples hold at least one full cycle and come close to its peak.
  const float tail_peak = std::abs(*std::max_element(out.end() - 200, out.end(), [](float a, float b) {
    return std::abs(a) < std::abs(b);
  }));
  EXPECT_NEAR(tail_peak, 3.0f, 0.01f);

  // Letting go of freeze moves on from where it stood.
  p.freeze = false;
  render_for(engine, 0, p, 512);
  EXPECT_EQ(engine.voice(0).position, 3.0);
}

TEST(SpectralEngine, MaskDepthCarvesPartialsByTheirWeight) {
  // A low partial at 1 kHz (v = 1/24 of Nyquist) and a high one at 12 kHz
  // (v = 0.5); the louder peak comes first.
  const std::vector<CurvePoint> carve = {{0.0f, -1.0f, 0.0f}, {0.3f, -1.0f, 0.0f}, {0.31f, 1.0f, 0.0f},
                                         {1.0f, 1.0f, 0.0f}};
  struct Case {
    std::string key;
    bool part_b;
    std::uint8_t slot;
    float mask;
    float low, high;  // amplitudes of the two partials
  };
  const float slope_low = 1000.0f / 24000.0f;
  // The amplitude is the frame level times 1 - mask + mask × weight. The curve's -1 means weight 0
  // and its +1 weight 1, so at mask 0.5 the low partial keeps 0.5. The key is built from the part
  // letter and the slot plus one: part b with slot 2 reads "b.smp3.mask". A key without ".mask" is
  // accepted too.
  const Case cases[] = {
      {"a.smp1.mask", false, 0, 0.0f, 1.0f, 1.0f},
      {"a.smp1.mask", false, 0, 1.0f, 0.0f, 1.0f},
      {"a.smp1.mask", false, 0, 0.5f, 0.5f, 1.0f},
      {"a.smp1", false, 0, 1.0f, 0.0f, 1.0f},
      {"b.smp3.mask", true, 2, 1.0f, 0.0f, 1.0f},
      // A curve for another source leaves the straight line: weight v.
      {"a.smp2.mask", false, 0, 1.0f, slope_low, 0.5f},
      {"a.smp1.mask", true, 0, 1.0f, slope_low, 0.5f},
      {"none", false, 0, 0.0f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    CurveSet tables;
    tables.points[c.key] = carve;
    SpectralEngine engine(48000.0f, 1, recording_with(analysis_of({{1000.0f, 0.9f}, {12000.0f, 0.5f}}, 4)), tables,
                          c.part_b, c.slot);
    SampleExtras p = spectral_params();
    p.mask = c.mask;
    engine.note_on(0, kNote);
    render_for(engine, 0, p, 16);
    EXPECT_NEAR(engine.voice(0).amps[0], c.low, 1e-6f) << c.key << " mask " << c.mask;
    EXPECT_NEAR(engine.voice(0).amps[1], c.high, 1e-6f) << c.key << " mask " << c.mask;
  }
}

TEST(SpectralEngine, ChangingTheMaskMidNoteRecomputesTheAmplitudes) {
  CurveSet tables;
  tables.points["a.smp1.mask"] = {{0.0f, -1.0f, 0.0f}};  // every weight 0
  SpectralEngine engine(48000.0f, 1, recording_with(analysis_of({{1000.0f, 1.0f}}, 4)), tables, false, 0);
  SampleExtras p = spectral_params();
  p.freeze = true;
  engine.note_on(0, kNote);
  EXPECT_FALSE(silent(render_for(engine, 0, p, 64)));
  // The frame pair does not change while frozen, so cached amplitudes would stay in use if only a
  // new frame refreshed them. A changed mask has to refresh them as well, from the first sample
  // on. With weight 0, a mask of 0.25 later leaves 1 - 0.25 = 0.75.
  p.mask = 1.0f;
  EXPECT_TRUE(silent(render_for(engine, 0, p, 64)));
  p.mask = 0.25f;
  render_for(engine, 0, p, 16);
  EXPECT_EQ(engine.voice(0).amps[0], 0.75f);
}

TEST(SpectralEngine, RendersSilenceWithoutPartialsOrFrames) {
  auto table = std::make_shared<Material>();
  table->payload = Table{};
  auto zones_past_the_recordings = std::make_shared<Material>();
  ZoneSet set;
  set.recordings.push_back(recording_with(analysis_of({{440.0f, 1.0f}}, 4)));
  // The zone names recording 3 while the set holds only recording 0, so the index has to be
  // checked before it is used.
  set.zones.push_back(Zone{.recording = 3, .start = 0, .end = 4096});
  zones_past_the_recordings->payload = std::move(set);
  struct Case {
    const char* what;
    MaterialRef material;
  };
  const Case cases[] = {
      {"no material", nullptr},
      {"a table", table},
      {"no analysis", recording_with(nullptr)},
      {"peaks but no frames", recording_with(analysis_of({{440.0f, 1.0f}}, 0))},
      {"frames but nothing loud", recording_with(analysis_of({}, 4, [](std::size_t) { return 0.0f; }))},
      {"a zone past the recordings", zones_past_the_recordings},
  };
  for (const Case& c : cases) {
    SpectralEngine engine(48000.0f, 1, c.material, kNoCurves, false, 0);
    SampleExtras p = spectral_params();
    engine.note_on(0, kNote);
    // 600 samples go past the first hop of 512, so moving on to another frame must not bring up
    // sound either.
    EXPECT_TRUE(silent(render_for(engine, 0, p, 600))) << c.what;
  }
}

TEST(SpectralEngine, SixteenPartialsInPhaseSumToAtMostFour) {
  std::vector<Peak> peaks;
  // The phase is a quarter turn, so all sixteen sines start at their peak. Unscaled they would add
  // up to 16; the output is held to 4, which the first sample already comes close to.
  for (int j = 0; j < 16; ++j) peaks.push_back({100.0f * static_cast<float>(j + 1), 1.0f, 1.5707963267948966f});
  SpectralEngine engine(48000.0f, 1, recording_with(analysis_of(peaks, 4)), kNoCurves, false, 0);
  engine.note_on(0, kNote);
  const std::vector<float> out = render_for(engine, 0, spectral_params(), 1000);
  const float peak = std::abs(*std::max_element(out.begin(), out.end(), [](float a, float b) {
    return std::abs(a) < std::abs(b);
  }));
  EXPECT_LE(peak, 4.0f);
  EXPECT_GT(peak, 3.95f);
  EXPECT_GT(out[0], 3.95f);
}

TEST(SpectralEngine, PartialsFollowThePlayedPitchAndTuning) {
  struct Case {
    float pitch;  // semitones from A4
    float a4;
    double hz;
  };
  const Case cases[] = {{0.0f, 440.0f, 1000.0}, {12.0f, 440.0f, 2000.0}, {-12.0f, 440.0f, 500.0},
                        {0.0f, 220.0f, 500.0},  {7.0f, 440.0f, 1498.307}};
  for (const Case& c : cases) {
    SpectralEngine engine(48000.0f, 1, recording_with(analysis_of({{1000.0f, 1.0f}}, 2)), kNoCurves, false, 0);
    SampleExtras p = spectral_params();
    p.a4 = c.a4;
    // Without freeze the two frames would be used up after 1024 samples, and the count below would
    // cover only a small part of the second.
    p.freeze = true;
    engine.note_on(0, kNote);
    const std::vector<float> out = render_for(engine, 0, p, 48000, PitchLane{.start = c.pitch, .end = c.pitch});
    int rises = 0;
    // Counts upward zero crossings. Over 48000 samples, one second, their number is the frequency
    // in Hz, give or take one for a cycle cut off at either end. Seven semitones up, 1000 Hz
    // becomes 1000 × 2^(7/12), about 1498.3.
    for (std::size_t i = 1; i < out.size(); ++i) rises += out[i - 1] < 0.0f && out[i] >= 0.0f;
    EXPECT_NEAR(rises, c.hz, 1.0) << c.pitch << " at a4 " << c.a4;
  }
}

// A phase a hair below zero that barely moves wraps to exactly one turn;
// it must read the table's start, not run 1024 steps past it.
TEST(SpectralEngine, PhaseWrappingToAWholeTurnReadsTheTablesStart) {
  SpectralEngine engine(48000.0f, 1, recording_with(analysis_of({{1000.0f, 1.0f, -1e-30f}}, 2)), kNoCurves, false,
                        0);
  SampleExtras p = spectral_params();
  p.freeze = true;
  engine.note_on(0, kNote);
  // 12000 semitones down is a thousand octaves, so the phase hardly advances and the first wrapped
  // value stays in use for the whole render.
  const std::vector<float> out = render_for(engine, 0, p, 64, PitchLane{.start = -12000.0f, .end = -12000.0f});
  for (float v : out) EXPECT_LT(std::abs(v), 1e-6f);
}

TEST(SpectralEngine, OneNoteRendersTheSameEveryTime) {
  std::vector<Peak> peaks;
  for (int j = 0; j < 80; ++j) peaks.push_back({150.0f * static_cast<float>(j + 1), 1.0f / (j + 1), 0.1f * j});
  const auto analysis = analysis_of(peaks, 6, [](std::size_t k) { return 1.0f / static_cast<float>(k + 1); });
  SampleExtras p = spectral_params();
  p.quality = 2;
  p.mask = 0.3f;
  // At quality 2 the six frames last 1536 samples, so 2000 samples cover the frame changes and the
  // silence after the end. The second take reuses a voice that has run out, and the third uses a
  // new engine; both must match the first exactly, so note_on must leave nothing over from an
  // earlier note.
  const auto take = [&](SpectralEngine& engine) {
    engine.note_on(1, kNote);
    return render_for(engine, 1, p, 2000, PitchLane{.start = -5.0f, .end = -5.0f});
  };
  SpectralEngine engine(48000.0f, 1, recording_with(analysis), kNoCurves, false, 0);
  const std::vector<float> first = take(engine);
  EXPECT_FALSE(silent(first));
  EXPECT_EQ(take(engine), first);
  SpectralEngine fresh(48000.0f, 1, recording_with(analysis), kNoCurves, false, 0);
  EXPECT_EQ(take(fresh), first);
  // 80 peaks give the 64 loudest.
  EXPECT_EQ(engine.partial_sets()[0].partials.size(), 64u);
}

TEST(SpectralEngine, ForeignRecordWritesZerosAndLeavesTheVoiceAlone) {
  SpectralEngine engine(48000.0f, 1, recording_with(analysis_of({{440.0f, 1.0f}}, 4)), kNoCurves, false, 0);
  engine.note_on(2, kNote);
  render_for(engine, 2, spectral_params(), 300);
  // This is a copy, while the later one is a reference to the live voice. Two references would
  // compare the voice with itself. The 300 samples before it leave the voice between two frames,
  // with phases and amplitudes worth comparing.
  const SpectralVoice before = engine.voice(2);
  const SourceParams foreign[] = {AnalogueParams{}, WavetableParams{}, HarmonicExtras{}, ModalExtras{}};
  for (const SourceParams& params : foreign) {
    std::vector<float> out(16, 0.5f);
    engine.render(2, params, PitchLane{}, std::nullopt, out);
    EXPECT_TRUE(silent(out));
    EXPECT_EQ(engine.cost(params, 1), 0.0f);
  }
  const SpectralVoice& after = engine.voice(2);
  EXPECT_EQ(after.position, before.position);
  EXPECT_EQ(after.phases, before.phases);
  EXPECT_EQ(after.amps, before.amps);
  EXPECT_EQ(after.cached_frame, before.cached_frame);
}

TEST(SpectralEngine, VoiceIndicesAboveSevenActOnTheLastVoice) {
  SpectralEngine engine(48000.0f, 1, recording_with(analysis_of({{440.0f, 1.0f}}, 4)), kNoCurves, false, 0);
  // Index 9 here and index 200 in the render both reach voice 7, so the note and its playback
  // meet. Velocity is stored as an integer, where 0.5 becomes 64. The trigger stays set until a
  // render takes it up.
  engine.note_on(9, SourceNote{.pitch = 64.0f, .velocity = 0.5f});
  EXPECT_TRUE(engine.voice(7).trigger);
  EXPECT_EQ(engine.voice(7).note, 64.0f);
  EXPECT_EQ(engine.voice(7).velocity, 64);
  render_for(engine, 200, spectral_params(), 512);
  EXPECT_EQ(engine.voice(7).position, 1.0);
  for (unsigned v = 0; v < 7; ++v) EXPECT_EQ(engine.voice(v).position, 0.0);
  engine.note_off(7);  // does nothing
  EXPECT_FALSE(engine.voice(7).trigger);
}

TEST(SpectralEngine, VoiceRenderedWithoutANoteStartsFromTheFirstRecordingsFirstFrame) {
  SpectralEngine engine(48000.0f, 1, recording_with(analysis_of({{440.0f, 1.0f}}, 4)), kNoCurves, false, 0);
  // No note_on comes first, so the voice plays from its initial state, which must already be
  // usable.
  EXPECT_FALSE(silent(render_for(engine, 5, spectral_params(), 512)));
  EXPECT_EQ(engine.voice(5).position, 1.0);
  EXPECT_EQ(engine.voice(5).recording, 0);
}

TEST(SpectralEngine, CostIsTheSpectralSampleCost) {
  const SpectralEngine engine(48000.0f, 1, nullptr, kNoCurves, false, 0);
  // The engine has no material, yet the cost is the full figure: it depends on the record type and
  // not on whether anything can sound.
  EXPECT_EQ(engine.cost(spectral_params(), 0), 450.0f);
}

TEST(SpectralEngine, NoteOnRenderAndCostAllocateNothing) {
  std::vector<Peak> peaks;
  for (int j = 0; j < 64; ++j) peaks.push_back({97.0f * static_cast<float>(j + 1), 1.0f, 0.0f});
  SpectralEngine engine(48000.0f, 1, recording_with(analysis_of(peaks, 40)), kNoCurves, false, 0);
  SampleExtras p = spectral_params();
  std::vector<float> out(16);
  // Created after the engine and the output vector, so that their allocations stay out of the
  // count.
  engine::test::CountedHeapCalls heap;
  float cost = 0.0f;
  for (unsigned v = 0; v < 8; ++v) {
    engine.note_on(v, kNote);
    for (int block = 0; block < 100; ++block) {
      // The mask steps through 0, 0.5 and 1 from block to block, which forces the amplitudes to be
      // recomputed, and freeze comes on every seventh block. The count thus covers these paths as
      // well as steady playback.
      p.mask = static_cast<float>(block % 3) * 0.5f;
      p.freeze = block % 7 == 0;
      engine.render(v, p, PitchLane{}, std::nullopt, out);
    }
    cost += engine.cost(p, 2);
    engine.note_off(v);
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_GT(cost, 0.0f);
}

}  // namespace
}  // namespace pellam
