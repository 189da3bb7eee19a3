#include "engine/pellam/pellam-engines/granular_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/src/tests/heap_calls.h"

namespace pellam {
namespace {

// A mono recording whose frame i holds i, so a read tells where it was made.
MaterialRef ramp_material(std::size_t frames, float rate = 48000.0f) {
  Recording rec;
  rec.samples.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) rec.samples[i] = static_cast<float>(i);
  rec.rate = rate;
  rec.root = 69.0f;  // played at pitch 0 (A4) it reads at its own rate
  auto material = std::make_shared<Material>();
  material->payload = std::move(rec);
  return material;
}

// Long grains (one second) so none ends during a test unless it asks.
SampleExtras granular_params() {
  SampleExtras p;
  p.mode = 1;
  p.pos = 0.5f;
  p.scan = 1.0f;
  p.gsize = 1.0f;
  p.gdens = 200.0f;
  p.glimit = 64;
  p.gwin = 3;
  p.gspray = 0.0f;
  p.quality = 1;
  return p;
}

GranularEngine make_engine(std::uint16_t grains = 64, MaterialRef material = ramp_material(96000)) {
  return GranularEngine(48000.0f, 1, EngineCaps{.grains = grains}, std::move(material), false, 0);
}

// Renders `samples` samples of voice `voice` in 16-sample calls.
std::vector<float> render_for(GranularEngine& engine, unsigned voice, const SourceParams& params, std::size_t samples,
                              const PitchLane& pitch = PitchLane{}) {
  std::vector<float> out(samples);
  for (std::size_t at = 0; at < samples; at += 16) {
    const std::size_t n = std::min<std::size_t>(16, samples - at);
    engine.render(voice, params, pitch, std::nullopt, std::span<float>(out).subspan(at, n));
  }
  return out;
}

SourceNote note_with_id(std::uint32_t id, std::uint8_t group = 0) {
  return SourceNote{.pitch = 69.0f, .velocity = 1.0f, .id = id, .group = group};
}

TEST(GranularEngine, PoolSizeFollowsTheCapsAndTheFirstGrainIsTheLastIndex) {
  struct Case {
    std::uint16_t asked;
    std::size_t pool;
  };
  const Case cases[] = {{0, 1024}, {1, 1}, {64, 64}, {1023, 1023}, {1024, 1024}, {65535, 1024}};
  for (const Case& c : cases) {
    GranularEngine engine = make_engine(c.asked);
    EXPECT_EQ(engine.grains().size(), c.pool) << c.asked;
    EXPECT_EQ(engine.free_count(), c.pool) << c.asked;
    engine.note_on(0, note_with_id(1));
    render_for(engine, 0, granular_params(), 1);
    ASSERT_EQ(engine.voice(0).active_count, 1);
    EXPECT_EQ(engine.voice(0).active[0], c.pool - 1) << c.asked;
  }
  EXPECT_EQ(make_engine().kind(), 3);
  EXPECT_EQ(make_engine().build_arg(), 1u);
}

TEST(GranularEngine, GrainsStartEveryIntervalFromTheNotesFirstSample) {
  struct Case {
    float gdens;
    std::size_t samples;
    std::uint32_t started;
  };
  // 200 per second at 48 kHz is one every 240 samples; 1 per second one
  // every 48000; 7 per second rounds 6857.14 down.
  const Case cases[] = {{200.0f, 1, 1},      {200.0f, 240, 1},   {200.0f, 241, 2},  {200.0f, 960, 4},
                        {200.0f, 961, 5},    {1.0f, 48000, 1},   {1.0f, 48001, 2},  {7.0f, 6857, 1},
                        {7.0f, 6858, 2}};
  for (const Case& c : cases) {
    GranularEngine engine = make_engine();
    SampleExtras p = granular_params();
    p.gdens = c.gdens;
    engine.note_on(0, note_with_id(1));
    render_for(engine, 0, p, c.samples);
    EXPECT_EQ(engine.voice(0).counter, c.started) << c.gdens << " over " << c.samples;
    EXPECT_EQ(engine.voice(0).clock, c.samples);
  }
}

TEST(GranularEngine, GrainLimitIsCappedByQuality) {
  struct Case {
    std::uint16_t glimit;
    std::uint8_t quality;
    std::uint16_t sounding;
  };
  const Case cases[] = {{40, 0, 16}, {40, 1, 40}, {40, 2, 40}, {64, 2, 64}, {0, 1, 1}, {3, 0, 3}};
  for (const Case& c : cases) {
    GranularEngine engine = make_engine(1024);
    SampleExtras p = granular_params();
    p.glimit = c.glimit;
    p.quality = c.quality;
    engine.note_on(0, note_with_id(1));
    // 70 onsets, every grain still sounding.
    render_for(engine, 0, p, 70 * 240);
    EXPECT_EQ(engine.voice(0).active_count, c.sounding) << c.glimit << " at quality " << int(c.quality);
    // Onsets at the limit are skipped, not postponed.
    EXPECT_EQ(engine.voice(0).counter, c.sounding);
  }
}

// Fills the voices' lists through the shared pool: grains[v] grains for
// voice v, rendered one voice after another.
void fill_voices(GranularEngine& engine, const std::vector<std::uint32_t>& grains) {
  for (unsigned v = 0; v < grains.size(); ++v) {
    if (grains[v] == 0) continue;
    engine.note_on(v, note_with_id(2 * v + 1));
    render_for(engine, v, granular_params(), (grains[v] - 1) * 240 + 1);
    ASSERT_EQ(engine.voice(v).active_count, grains[v]) << v;
  }
}

TEST(GranularEngine, AnEmptyPoolStealsTheOldestGrainOfTheVoiceWithTheFewest) {
  GranularEngine engine = make_engine(64);
  // 16 + 16 + 10 + 16 + 0 + 6 = 64: the pool is empty.
  fill_voices(engine, {16, 16, 10, 16, 0, 6});
  ASSERT_EQ(engine.free_count(), 0u);
  const std::uint16_t oldest_of_5 = engine.voice(5).active[0];
  const std::uint16_t second_of_5 = engine.voice(5).active[1];

  engine.note_on(4, note_with_id(99));
  render_for(engine, 4, granular_params(), 1);
  ASSERT_EQ(engine.voice(4).active_count, 1);
  EXPECT_EQ(engine.voice(4).active[0], oldest_of_5);
  EXPECT_EQ(engine.voice(5).active_count, 5);
  EXPECT_EQ(engine.voice(5).active[0], second_of_5);
  EXPECT_EQ(engine.voice(2).active_count, 10);

  // Voice 4 now holds the fewest of all but is never its own victim: its
  // next grain comes from voice 5 again.
  render_for(engine, 4, granular_params(), 240);
  EXPECT_EQ(engine.voice(4).active_count, 2);
  EXPECT_EQ(engine.voice(5).active_count, 4);
}

TEST(GranularEngine, AmongEqualCountsTheFirstVoiceLosesAndALoneVoiceNeverStealsFromItself) {
  GranularEngine engine = make_engine(32);
  fill_voices(engine, {16, 16});
  engine.note_on(3, note_with_id(7));
  render_for(engine, 3, granular_params(), 1);
  EXPECT_EQ(engine.voice(0).active_count, 15);
  EXPECT_EQ(engine.voice(1).active_count, 16);

  GranularEngine lone = make_engine(4);
  lone.note_on(0, note_with_id(1));
  render_for(lone, 0, granular_params(), 20 * 240);
  EXPECT_EQ(lone.voice(0).active_count, 4);
  EXPECT_EQ(lone.voice(0).counter, 4u);
}

TEST(GranularEngine, ReleasedVoiceStartsNoGrainsAndItsGrainsPlayOut) {
  GranularEngine engine = make_engine(64);
  SampleExtras p = granular_params();
  p.gsize = 0.05f;  // 2400 samples
  p.gwin = 0;
  engine.note_on(0, note_with_id(5));
  render_for(engine, 0, p, 1000);
  ASSERT_EQ(engine.voice(0).counter, 5u);
  engine.note_off(0);
  const std::vector<float> tail = render_for(engine, 0, p, 4000);
  EXPECT_EQ(engine.voice(0).counter, 5u);
  EXPECT_EQ(engine.voice(0).active_count, 0);
  EXPECT_EQ(engine.free_count(), 64u);
  // Sound until the last grain's window closes (started at 960, 2400 long).
  EXPECT_NE(tail[1000], 0.0f);
  EXPECT_EQ(tail[2400], 0.0f);
  EXPECT_TRUE(std::all_of(tail.begin() + 2400, tail.end(), [](float v) { return v == 0.0f; }));

  // A new note on the same voice starts grains again from its first sample.
  engine.note_on(0, note_with_id(5));
  render_for(engine, 0, p, 1);
  EXPECT_EQ(engine.voice(0).counter, 1u);
}

// A size that is not a number gives one-sample grains: with a NaN step a
// grain's phase would never reach the end and the pool would fill for good.
TEST(GranularEngine, NaNGrainSizeGivesGrainsThatEnd) {
  GranularEngine engine = make_engine(64);
  SampleExtras p = granular_params();
  p.gsize = std::numeric_limits<float>::quiet_NaN();
  engine.note_on(0, note_with_id(1));
  render_for(engine, 0, p, 1000);
  EXPECT_EQ(engine.voice(0).counter, 5u);
  EXPECT_EQ(engine.voice(0).active_count, 0);
  EXPECT_EQ(engine.free_count(), 64u);
}

TEST(GranularEngine, SprayScattersAroundTheCentreAndStaysInsideTheRecording) {
  struct Case {
    float pos, spray_s;
    std::size_t frames;
  };
  // A 1000-frame recording, and sprays from none to far wider than it.
  const Case cases[] = {{0.5f, 0.0f, 1000}, {0.2f, 0.001f, 1000}, {0.5f, 1.0f, 1000}, {1.0f, 0.0f, 1000},
                        {0.0f, 0.01f, 1000}};
  for (const Case& c : cases) {
    GranularEngine engine = make_engine(1024, ramp_material(c.frames));
    SampleExtras p = granular_params();
    p.pos = c.pos;
    p.gspray = c.spray_s;
    p.scan = 0.0f;  // grains stand still, so their start positions stay visible
    engine.note_on(0, note_with_id(0x1234567));
    render_for(engine, 0, p, 63 * 240 + 1);
    const GrainVoice& v = engine.voice(0);
    ASSERT_EQ(v.active_count, 64);
    const double centre = c.pos * static_cast<double>(c.frames);
    const double spray = 48000.0 * c.spray_s;
    double low = 1e9, high = -1e9;
    for (std::uint16_t k = 0; k < v.active_count; ++k) {
      const double at = engine.grains()[v.active[k]].position;
      low = std::min(low, at);
      high = std::max(high, at);
      const double last = static_cast<double>(c.frames - 1);
      EXPECT_GE(at, std::min(std::max(centre - spray, 0.0), last));
      EXPECT_LE(at, std::min(centre + spray, last));
    }
    if (c.spray_s == 0.0f) {
      EXPECT_EQ(low, std::min(centre, static_cast<double>(c.frames - 1))) << c.pos;
      EXPECT_EQ(high, low);
    } else {
      EXPECT_GT(high - low, 0.5 * std::min(spray, static_cast<double>(c.frames) / 2)) << c.spray_s;
    }
  }
}

TEST(GranularEngine, ScanSetsTheGrainsSpeedAndDirection) {
  struct Case {
    float scan;
    float pitch;  // semitones from A4
    float rate;   // the recording's rate
    double step;  // frames per output sample
  };
  const Case cases[] = {{1.0f, 0.0f, 48000.0f, 1.0},   {-1.0f, 0.0f, 48000.0f, -1.0}, {0.5f, 0.0f, 48000.0f, 0.5},
                        {1.0f, 12.0f, 48000.0f, 2.0},  {-2.0f, -12.0f, 48000.0f, -1.0},
                        {1.0f, 0.0f, 24000.0f, 0.5}};
  for (const Case& c : cases) {
    GranularEngine engine = make_engine(64, ramp_material(20000, c.rate));
    SampleExtras p = granular_params();
    p.scan = c.scan;
    p.gdens = 1.0f;  // one grain
    p.quality = 0;   // linear reads are exact on the ramp
    engine.note_on(0, note_with_id(3));
    const std::vector<float> out = render_for(engine, 0, p, 400, PitchLane{.start = c.pitch, .end = c.pitch});
    for (std::size_t i = 0; i < out.size(); i += 37) {
      EXPECT_FLOAT_EQ(out[i], static_cast<float>(10000.0 + c.step * static_cast<double>(i)))
          << "scan " << c.scan << " pitch " << c.pitch << " sample " << i;
    }
  }
}

TEST(GranularEngine, GrainRunningOffTheRecordingReadsSilenceUntilItsWindowCloses) {
  GranularEngine engine = make_engine(64, ramp_material(10));
  SampleExtras p = granular_params();
  p.gdens = 1.0f;
  p.pos = 0.5f;  // frame 5, five frames before the end
  p.quality = 0;
  engine.note_on(0, note_with_id(3));
  const std::vector<float> out = render_for(engine, 0, p, 64);
  EXPECT_EQ(out[0], 5.0f);
  EXPECT_EQ(out[4], 9.0f);
  // Past the last frame the read is silence, not the last frame held.
  EXPECT_TRUE(std::all_of(out.begin() + 5, out.end(), [](float v) { return v == 0.0f; }));
  EXPECT_EQ(engine.voice(0).active_count, 1);
}

TEST(GranularEngine, WindowShapes) {
  struct Case {
    std::uint8_t shape;
    float x, w;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0, 0.0f, 0.0f},  {0, 0.5f, 1.0f},   {0, 0.25f, 0.5f},    {0, 2.0f, 0.0f},   {0, nan, 0.0f},
      {1, 0.5f, 1.0f},  {1, 0.0f, 0.135312f}, {1, 1.0f, 0.135312f}, {2, 0.125f, 0.5f}, {2, 0.25f, 1.0f},
      {2, 0.5f, 1.0f},  {2, 0.875f, 0.5f}, {2, 1.0f, 0.0f},     {3, 0.0f, 1.0f},   {3, -1.0f, 1.0f},
      {4, 0.0f, 1.0f},  {4, 0.5f, 0.25f},  {4, 1.0f, 0.0f},     {5, 0.5f, 0.25f},  {5, 1.0f, 1.0f},
      {5, nan, 0.0f},   {9, 0.5f, 0.25f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(grain_window(c.shape, c.x), c.w, 2e-6f) << int(c.shape) << " at " << c.x;
  }
}

// Grains of one window and step share remembered window values; every grain
// must still read its own window while the size changes under it and other
// voices ask for other shapes and sizes. Grains stand still on a ramp
// (value 1000), so a voice's output is the sum of its grains' windows times
// 1000, worked out here grain by grain, oldest first.
TEST(GranularEngine, EachGrainFollowsItsOwnWindowWhileSizesAndShapesChange) {
  struct ModelGrain {
    float step;
    std::uint8_t shape;
    float phase = 0.0f;
  };
  struct Member {
    std::uint8_t gwin;
    float size_offset;
    std::vector<ModelGrain> grains;
  };
  struct Case {
    const char* what;
    int blocks_per_size;
    int blocks_per_shape;  // every so many blocks the voices switch to Tukey and back
    std::vector<Member> members;
  };
  const Case cases[] = {
      // Two voices asking for the same: grains of old and new sizes overlap
      // over a long stretch of the same remembered values.
      {"same shape and size", 20, 1000, {{0, 0.0f, {}}, {0, 0.0f, {}}}},
      {"shape changing under the grains", 1000, 20, {{0, 0.0f, {}}}},
      {"other shapes and sizes between", 3, 1000, {{0, 0.0f, {}}, {2, 0.001f, {}}, {0, 0.002f, {}}}},
  };
  for (Case c : cases) {
    GranularEngine engine = make_engine(1024, ramp_material(2000));
    for (unsigned v = 0; v < c.members.size(); ++v) engine.note_on(v, note_with_id(v + 1));
    std::uint64_t t = 0;
    for (int block = 0; block < 200; ++block, t += 16) {
      const float gsize = 0.004f + 0.002f * static_cast<float>((block / c.blocks_per_size) % 4);
      for (unsigned v = 0; v < c.members.size(); ++v) {
        Member& m = c.members[v];
        SampleExtras p = granular_params();
        p.gdens = 200.0f;
        p.scan = 0.0f;
        p.quality = 0;
        p.gwin = (block / c.blocks_per_shape) % 2 == 0 ? m.gwin : 2;
        p.gsize = gsize + m.size_offset;
        const auto step = static_cast<float>(1.0 / (static_cast<double>(p.gsize) * 48000.0));
        std::array<float, 16> out{};
        engine.render(v, p, PitchLane{}, std::nullopt, out);
        for (std::size_t i = 0; i < out.size(); ++i) {
          if ((t + i) % 240 == 0) m.grains.push_back({step, p.gwin});
          float sum = 0.0f;
          for (ModelGrain& g : m.grains) {
            sum += grain_window(g.shape, g.phase) * 1.0f * 1000.0f;
            g.phase += g.step;
          }
          std::erase_if(m.grains, [](const ModelGrain& g) { return g.phase >= 1.0f; });
          ASSERT_EQ(out[i], sum) << c.what << ": voice " << v << " block " << block << " sample " << i;
        }
      }
    }
  }
}

TEST(GranularEngine, OneNoteRendersTheSameEveryTimeAndOtherNotesScatterDifferently) {
  SampleExtras p = granular_params();
  p.gspray = 0.2f;
  p.gsize = 0.02f;
  p.gwin = 1;
  p.quality = 2;
  p.unison = 3;
  p.spread1 = 0.5f;
  const auto take = [&](GranularEngine& engine, std::uint32_t id, std::uint8_t group, unsigned voice) {
    engine.note_on(voice, note_with_id(id, group));
    return render_for(engine, voice, p, 4000, PitchLane{.start = -3.0f, .end = -3.0f});
  };
  GranularEngine engine = make_engine(1024);
  const std::vector<float> first = take(engine, 0xabcdef1, 0, 1);
  // The same engine after other work, and a fresh one.
  take(engine, 77, 2, 0);
  EXPECT_EQ(take(engine, 0xabcdef1, 0, 1), first);
  GranularEngine fresh = make_engine(1024);
  EXPECT_EQ(take(fresh, 0xabcdef1, 0, 1), first);
  // Another id, group or voice draws other positions.
  EXPECT_NE(take(fresh, 0xabcdef3, 0, 1), first);
  EXPECT_NE(take(fresh, 0xabcdef1, 1, 1), first);
  EXPECT_NE(take(fresh, 0xabcdef1, 0, 2), first);
}

TEST(GranularEngine, ForeignRecordWritesZerosAndLeavesTheVoiceAlone) {
  GranularEngine engine = make_engine();
  engine.note_on(2, note_with_id(9));
  render_for(engine, 2, granular_params(), 500);
  const GrainVoice before = engine.voice(2);
  const std::size_t free_before = engine.free_count();
  const SourceParams foreign[] = {AnalogueParams{}, WavetableParams{}, HarmonicExtras{}, ModalExtras{}};
  for (const SourceParams& params : foreign) {
    std::vector<float> out(16, 0.5f);
    engine.render(2, params, PitchLane{}, std::nullopt, out);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(engine.cost(params, 1), 0.0f);
  }
  const GrainVoice& after = engine.voice(2);
  EXPECT_EQ(after.clock, before.clock);
  EXPECT_EQ(after.counter, before.counter);
  EXPECT_EQ(after.next_onset, before.next_onset);
  EXPECT_EQ(after.active, before.active);
  EXPECT_EQ(after.active_count, before.active_count);
  EXPECT_EQ(engine.free_count(), free_before);
}

TEST(GranularEngine, VoiceIndicesAboveSevenActOnTheLastVoice) {
  GranularEngine engine = make_engine();
  engine.note_on(12, note_with_id(11, 1));
  EXPECT_TRUE(engine.voice(7).trigger);
  EXPECT_EQ(engine.voice(7).seed, 11u);
  render_for(engine, 40, granular_params(), 241);
  EXPECT_EQ(engine.voice(7).counter, 2u);
  engine.note_off(8);
  EXPECT_TRUE(engine.voice(7).released);
  for (unsigned v = 0; v < 7; ++v) EXPECT_EQ(engine.voice(v).counter, 0u);
}

TEST(GranularEngine, CostFollowsTheGrainLimit) {
  const GranularEngine engine = make_engine();
  SampleExtras p = granular_params();
  p.glimit = 40;
  EXPECT_EQ(engine.cost(p, 0), 192.0f);
  EXPECT_EQ(engine.cost(p, 1), 480.0f);
}

TEST(GranularEngine, WithoutARecordingItRendersSilence) {
  auto table = std::make_shared<Material>();
  table->payload = Table{};
  const MaterialRef materials[] = {nullptr, table};
  for (const MaterialRef& material : materials) {
    GranularEngine engine = make_engine(64, material);
    engine.note_on(0, note_with_id(1));
    const std::vector<float> out = render_for(engine, 0, granular_params(), 500);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(engine.free_count(), 64u);
  }
}

TEST(GranularEngine, NoteOnRenderAndCostAllocateNothing) {
  GranularEngine engine = make_engine(16);
  SampleExtras p = granular_params();
  p.gsize = 0.01f;
  p.gspray = 0.1f;
  std::vector<float> out(16);
  engine::test::CountedHeapCalls heap;
  float cost = 0.0f;
  for (unsigned v = 0; v < 8; ++v) {
    engine.note_on(v, note_with_id(v * 2 + 1));
    for (int block = 0; block < 200; ++block) {
      p.gwin = static_cast<std::uint8_t>(block % 6);
      engine.render(v, p, PitchLane{}, std::nullopt, out);
    }
    cost += engine.cost(p, 1);
    engine.note_off(v);
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_GT(cost, 0.0f);
}

}  // namespace
}  // namespace pellam
