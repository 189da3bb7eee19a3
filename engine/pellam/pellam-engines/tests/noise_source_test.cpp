/*
 * Checks NoiseSource, which fills a block with noise chosen by type: 0 white, 1 pink, 2 brown, 3
 * crackle, 4 a recorded loop, 5 external input, and white again for the unknown numbers tried. A
 * source carries state from one block to the next: the generator, the filters, the last level and
 * the place in the recording. The order of render calls therefore matters, and retrigger sets that
 * state afresh from a note. The tests compare output with hand-worked samples, with draws made
 * directly from the same generator, with statistics over long runs and with recorded hashes.
 */
#include "engine/pellam/pellam-engines/noise_source.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-core/stream_constants.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"

namespace pellam {
namespace {

constexpr float kNoiseTestRate = 48000.0f;

// Wraps interleaved samples as the Recording payload of a Material. Channels and rate go in
// unchecked, so that a test can pass a channel count or rate of 0.
MaterialRef recording_material(std::vector<float> samples, std::uint8_t channels, float rate) {
  auto material = std::make_shared<Material>();
  Recording recording;
  recording.samples = std::move(samples);
  recording.channels = channels;
  recording.rate = rate;
  material->payload = std::move(recording);
  return material;
}

std::vector<float> render_block(NoiseSource& noise, const NoiseParams& params, std::size_t n,
                                std::optional<std::span<const float>> input = std::nullopt) {
  // 99 lies far outside the expected output, so a sample that render leaves unwritten shows up,
  // even where silence is expected.
  std::vector<float> out(n, 99.0f);
  noise.render(params, input, out);
  return out;
}

// The white noise a fresh generator gives, sample by sample.
std::vector<float> fresh_white(std::size_t n) {
  // One draw per sample, starting from the state a newly built source has; a source that drew more
  // or fewer would drift away from this list.
  std::uint64_t state = kNoiseInitialState;
  std::vector<float> out(n);
  for (float& v : out) v = static_cast<float>(draw_bipolar(state));
  return out;
}

// Holds 16 samples, enough for the longest block that is rendered from it.
const std::array<float, 16> kOnes = [] {
  std::array<float, 16> a;
  a.fill(1.0f);
  return a;
}();

// External input of ones shows the gain of each sample directly.
TEST(NoiseSource, LevelGlidesFromTheLastBlockAndStartsFlatAfterSwitchingOn) {
  struct Step {
    float level;
    std::uint8_t on;
    std::size_t n;
    std::vector<float> gains;
  };
  // The steps run in order on one source, each ramp starting where the last block ended. Sample i
  // of n has the gain last + (level - last) * (i + 1) / n, so going from 0.2 to 0.6 over four
  // samples gives 0.3, 0.4, 0.5 and 0.6. The empty block must leave the last level at 0.6, or the
  // next step would not begin with 0.4. A level of 3 is held to 1 and -1 to 0, while NaN and
  // infinity both count as 0.
  const Step steps[] = {
      {0.2f, 1, 4, {0.2f, 0.2f, 0.2f, 0.2f}},  // first block: no ramp from 0
      {0.6f, 1, 4, {0.3f, 0.4f, 0.5f, 0.6f}},
      {0.6f, 1, 0, {}},                         // nothing at all, not even the flag
      {0.2f, 1, 2, {0.4f, 0.2f}},
      {0.9f, 0, 3, {0.0f, 0.0f, 0.0f}},
      {0.5f, 1, 2, {0.5f, 0.5f}},  // switched on again: starts at its level
      {std::nanf(""), 1, 2, {0.25f, 0.0f}},
      {-1.0f, 1, 1, {0.0f}},
      {3.0f, 1, 4, {0.25f, 0.5f, 0.75f, 1.0f}},
      {std::numeric_limits<float>::infinity(), 1, 1, {0.0f}},
  };
  NoiseSource noise(kNoiseTestRate, nullptr);
  for (std::size_t s = 0; s < std::size(steps); ++s) {
    const Step& step = steps[s];
    // Type 5 passes the input through, leaving the gain as the only thing that shapes the output.
    const NoiseParams params{.level = step.level, .type = 5, .on = step.on};
    const std::vector<float> out = render_block(noise, params, step.n, std::span<const float>(kOnes));
    ASSERT_EQ(out.size(), step.gains.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], step.gains[i]) << "step " << s << " i " << i;
  }
}

TEST(NoiseSource, WhiteFromTheFirstSampleAfterAnOffBlockAndForUnknownTypes) {
  const std::vector<float> white = fresh_white(64);
  for (std::uint8_t type : {std::uint8_t{0}, std::uint8_t{6}, std::uint8_t{7}, std::uint8_t{200}}) {
    NoiseSource noise(kNoiseTestRate, nullptr);
    // Off: zeros, and the generator does not move.
    for (float v : render_block(noise, NoiseParams{.level = 1.0f, .type = type, .on = 0}, 16)) EXPECT_EQ(v, 0.0f);
    // Matching from white[0] shows that the off block used up no draws, and the constant 0.5 shows
    // that the level did not ramp up from the off state.
    const std::vector<float> out = render_block(noise, NoiseParams{.level = 0.5f, .type = type, .on = 1}, 64);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0.5f * white[i]) << int(type) << " " << i;
  }
}

TEST(NoiseSource, ExternalInputIsReadOnlyBelowItsCount) {
  NoiseSource noise(kNoiseTestRate, nullptr);
  const std::array<float, 3> input{0.5f, -1.0f, 0.25f};
  const NoiseParams params{.level = 1.0f, .type = 5, .on = 1};
  // Five samples are asked for and three supplied, so the last two must be zero rather than a read
  // past the end of the input.
  const std::vector<float> out = render_block(noise, params, 5, std::span<const float>(input));
  EXPECT_EQ(out, (std::vector<float>{0.5f, -1.0f, 0.25f, 0.0f, 0.0f}));
  // With no input at all, type 5 is silent.
  for (float v : render_block(noise, params, 5)) EXPECT_EQ(v, 0.0f);
}

// Averaged, Hann-windowed power at a few bins around a frequency.
double band_power(const std::vector<float>& x, double hz) {
  constexpr std::size_t kLen = 4096;
  // The sum is not scaled by window or length, so only the ratio of two results from the same
  // signal means anything.
  double total = 0.0;
  for (int offset = -2; offset <= 2; ++offset) {
    // Bins are 48000 / 4096, about 11.7 Hz apart. Taking five of them in every window steadies the
    // estimate, as a single bin of noise varies widely.
    const double f = hz + offset * (kNoiseTestRate / static_cast<double>(kLen));
    for (std::size_t start = 0; start + kLen <= x.size(); start += kLen) {
      double re = 0.0;
      double im = 0.0;
      for (std::size_t n = 0; n < kLen; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) / kLen);
        const double phase = 2.0 * std::numbers::pi * f * static_cast<double>(n) / kNoiseTestRate;
        re += w * x[start + n] * std::cos(phase);
        im -= w * x[start + n] * std::sin(phase);
      }
      total += re * re + im * im;
    }
  }
  return total;
}

TEST(NoiseSource, WhitePinkAndBrownFallZeroThreeAndSixDecibelsAnOctave) {
  struct Case {
    std::uint8_t type;
    double db_over_four_octaves;
  };
  // From 300 to 4800 Hz is a factor of 16, or four octaves: 3 dB an octave gives -12 and 6 dB
  // gives -24.
  const Case cases[] = {{0, 0.0}, {1, -12.0}, {2, -24.0}};
  for (const Case& c : cases) {
    NoiseSource noise(kNoiseTestRate, nullptr);
    std::vector<float> x(48 * 4096);
    // Rendering in blocks of 16 also carries the filter state across block edges, where a reset
    // would disturb the slope.
    for (std::size_t i = 0; i < x.size(); i += 16) {
      noise.render(NoiseParams{.level = 1.0f, .type = c.type, .on = 1}, std::nullopt,
                   std::span<float>(x).subspan(i, 16));
    }
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    // Guards against near silence, which the ratio below would not reveal.
    EXPECT_GT(peak, 0.05f) << int(c.type);
    // White stays within [-1, 1); the filtered types are not held to it.
    if (c.type == 0) {
      EXPECT_LE(peak, 1.0f);
    }
    const double db = 10.0 * std::log10(band_power(x, 4800.0) / band_power(x, 300.0));
    EXPECT_NEAR(db, c.db_over_four_octaves, 2.0) << int(c.type);
  }
}

TEST(NoiseSource, CrackleFiresAboutFortyImpulsesASecondEachDecayingBy0861) {
  NoiseSource noise(kNoiseTestRate, nullptr);
  std::vector<float> x(10 * 48000);
  for (std::size_t i = 0; i < x.size(); i += 16) {
    noise.render(NoiseParams{.level = 1.0f, .type = 3, .on = 1}, std::nullopt, std::span<float>(x).subspan(i, 16));
  }
  // About 0.861, the factor by which a crackle shrinks with each sample.
  const float decay = 1.0f - 1.0f / 7.2f;
  int impulses = 0;
  int negative = 0;
  float previous = 0.0f;
  for (float v : x) {
    // Taking away the decayed previous sample leaves what was added on this one. The smallest
    // impulse, 0.25, leaves about 0.215 after its first decay, so a threshold of 0.1 parts
    // impulses from rounding error.
    const float residual = v - decay * previous;
    if (std::fabs(residual) > 0.1f) {
      ++impulses;
      // An impulse of 0.25 to 1, decayed once on its own sample.
      EXPECT_LE(std::fabs(residual), decay + 1e-5f);
      if (residual < 0.0f) ++negative;
    } else if (std::fabs(previous) < 0.999f) {
      // Between impulses the value only decays (clamped values aside).
      EXPECT_NEAR(v, decay * previous, 1e-6f);
    }
    previous = v;
  }
  // 400 expected; a Poisson count's spread is 20.
  EXPECT_GT(impulses, 330);
  // The limits lie 70 from the expected count, three and a half spreads. The generator starts from
  // a fixed state, so the count is the same on every run.
  EXPECT_LT(impulses, 470);
  // Both signs should be about equally common; a third to two thirds leaves room for chance.
  EXPECT_GT(negative, impulses / 3);
  EXPECT_LT(negative, 2 * impulses / 3);
}

TEST(NoiseSource, RecordedLoopInterpolatesAndWraps) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::uint8_t channels;
    float rate;
    std::vector<float> expected;
  };
  // The step is the recording's rate over 48000, so 12000 moves a quarter frame per sample. In the
  // stereo case the frames average to 0.2, -0.6 and 0.5, and half-frame steps give -0.2 between
  // the first two. Its last value, 0.35, lies between the last frame and the first, which shows
  // the interpolation crossing the loop point. One frame or none plays as silence.
  const Case cases[] = {
      // Quarter-frame steps over two frames alternate linearly between them.
      {"two frames", {0.2f, -0.6f}, 1, 12000.0f, {0.2f, 0.0f, -0.2f, -0.4f, -0.6f, -0.4f, -0.2f, 0.0f, 0.2f, 0.0f}},
      // Stereo plays the mean of the channels; a channel count of 0 is 1.
      {"stereo mean", {0.4f, 0.0f, -0.4f, -0.8f, 1.0f, 0.0f}, 2, 24000.0f, {0.2f, -0.2f, -0.6f, -0.05f, 0.5f, 0.35f}},
      {"no channel count", {0.5f, 1.0f, 0.0f}, 0, 48000.0f, {0.5f, 1.0f, 0.0f, 0.5f}},
      // A rate below one frame a second reads as one.
      {"rate floor", {1.0f, 0.0f}, 1, 0.0f, {1.0f, 1.0f - 1.0f / 48000.0f}},
      {"one frame", {0.7f}, 1, 48000.0f, {0.0f, 0.0f, 0.0f}},
      {"empty", {}, 1, 48000.0f, {0.0f, 0.0f}},
      // Longer steps than the loop, or a broken rate, stay inside it.
      {"huge rate", {0.25f, 0.5f, 0.75f}, 1, 1e30f, {0.25f, 0.25f}},
  };
  for (const Case& c : cases) {
    NoiseSource noise(kNoiseTestRate, recording_material(c.samples, c.channels, c.rate));
    const std::vector<float> out =
        render_block(noise, NoiseParams{.level = 1.0f, .type = 4, .on = 1}, c.expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << c.name << " " << i;
    // The position counts frames, so for stereo this bound is looser than the loop itself. The
    // floor of 1 serves the empty recording, where the position must still be below something.
    EXPECT_LT(noise.position(), std::max<double>(1.0, static_cast<double>(c.samples.size()))) << c.name;
    // Playing a recording takes no draws from the generator.
    EXPECT_EQ(noise.state(), kNoiseInitialState) << c.name;
  }
}

TEST(NoiseSource, OnlyADecodedRecordingIsKept) {
  auto table = std::make_shared<Material>();
  // A material can carry a table instead of a recording. The source then behaves as if it had been
  // given none, and type 4 is silent.
  table->payload = Table{};
  NoiseSource with_table(kNoiseTestRate, table);
  EXPECT_FALSE(with_table.has_recording());
  for (float v : render_block(with_table, NoiseParams{.level = 1.0f, .type = 4, .on = 1}, 8)) EXPECT_EQ(v, 0.0f);
  NoiseSource with_recording(kNoiseTestRate, recording_material({0.1f, 0.2f}, 1, 48000.0f));
  EXPECT_TRUE(with_recording.has_recording());
}

TEST(NoiseSource, RetriggerReseedsFromTheNoteAndClearsTheFilters) {
  const SourceNote note{.id = 0x17156075, .part = 1};
  // One source that has run pink noise for a while and one that is new
  // play the same after the same note.
  NoiseSource used(kNoiseTestRate, nullptr);
  // Leaves the generator, the pink filter and the last level all different from those of a new
  // source.
  for (int b = 0; b < 10; ++b) render_block(used, NoiseParams{.level = 0.3f, .type = 1, .on = 1}, 16);
  NoiseSource fresh(kNoiseTestRate, nullptr);
  for (std::uint8_t type = 0; type < 4; ++type) {
    // Both sources are retriggered before each type, so what the previous type left behind cannot
    // reach the next comparison.
    used.retrigger(note);
    fresh.retrigger(note);
    EXPECT_EQ(render_block(used, NoiseParams{.level = 0.8f, .type = type, .on = 1}, 32),
              render_block(fresh, NoiseParams{.level = 0.8f, .type = type, .on = 1}, 32))
        << int(type);
  }
  // The seed is the modal engine's for the same note, and follows the id and
  // the part.
  used.retrigger(note);
  // The part goes into the upper 32 bits of the last argument: part 1 gives 1 << 32 and part 0
  // gives 0. Without a recording retrigger takes no draw, so the state is still the bare seed.
  EXPECT_EQ(used.state(), seed_chain(note.id, kModalStream, std::uint64_t{1} << 32));
  NoiseSource other(kNoiseTestRate, nullptr);
  other.retrigger(SourceNote{.id = note.id, .part = 0});
  EXPECT_NE(other.state(), used.state());
  // The next block starts at its own level, not from the last one.
  used.retrigger(note);
  const std::vector<float> out =
      render_block(used, NoiseParams{.level = 0.5f, .type = 5, .on = 1}, 2, std::span<const float>(kOnes));
  // The block before ended at 0.8; a level kept across retrigger would ramp and give 0.65 first.
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f}));
}

TEST(NoiseSource, RetriggerStartsTheRecordingAtASeededPlace) {
  std::vector<float> ramp(2 * 1000);
  // Both channels of frame k hold k / 1000, so the mean is the same and the first output sample
  // tells where playback began: frame 250 reads 0.25.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i / 2) / 1000.0f;
  NoiseSource noise(kNoiseTestRate, recording_material(ramp, 2, 48000.0f));
  std::vector<double> starts;
  for (std::uint32_t id : {1u, 3u, 5u, 7u}) {
    const SourceNote note{.id = id};
    noise.retrigger(note);
    std::uint64_t state = seed_chain(id, kModalStream, 0);
    // One draw from the new seed, scaled by the 1000 frames, picks the start. draw_uniform
    // advances state, so the check of noise.state() also proves that exactly this draw was taken.
    const double expected = draw_uniform(state) * 1000.0;
    EXPECT_EQ(noise.position(), expected);
    EXPECT_EQ(noise.state(), state);
    const std::vector<float> out = render_block(noise, NoiseParams{.level = 1.0f, .type = 4, .on = 1}, 1);
    EXPECT_NEAR(out[0], expected / 1000.0, 1e-3) << id;
    starts.push_back(expected);
  }
  EXPECT_NE(starts[0], starts[1]);
  EXPECT_NE(starts[2], starts[3]);
}

TEST(NoiseSource, SourcesBuiltAlikeRenderAlike) {
  NoiseSource a(kNoiseTestRate, nullptr);
  NoiseSource b(kNoiseTestRate, nullptr);
  const NoiseParams params{.level = 0.7f, .type = 0, .on = 1};
  EXPECT_EQ(render_block(a, params, 16), render_block(b, params, 16));
  // Puts the first source five draws ahead, so the two must differ from here on.
  render_block(a, params, 5);
  EXPECT_NE(render_block(a, params, 16), render_block(b, params, 16));
}

TEST(NoiseSource, RenderAndRetriggerAllocateNothing) {
  NoiseSource noise(kNoiseTestRate, recording_material({0.1f, 0.2f, 0.3f}, 1, 44100.0f));
  std::array<float, 16> out{};
  // Counting begins after the source and its recording have been built, since those do allocate.
  // The output is a plain array and render is called directly, because render_block would allocate
  // its result.
  engine::test::CountedHeapCalls heap;
  noise.retrigger(SourceNote{.id = 9});
  // Runs to 6 so that external input and an unknown type are covered as well.
  for (std::uint8_t type = 0; type < 7; ++type) {
    noise.render(NoiseParams{.level = 0.5f, .type = type, .on = 1}, std::span<const float>(kOnes), out);
  }
  noise.render(NoiseParams{.level = 0.5f, .type = 0, .on = 0}, std::nullopt, out);
  EXPECT_EQ(heap.calls(), 0u);
}

// Every type is our own arithmetic, so every build gives the same bits; the
// hashes were recorded once from this code.
TEST(NoiseSource, SameBitsPerType) {
  // Indexed by type. The hash covers the exact bits, so even a change in rounding or in the order
  // of draws can alter an entry.
  const std::uint64_t expected[5] = {0x583938ba5bfb0c12ull, 0x71385a4e5ddd5e7eull, 0x13552191b713793bull,
                                     0x4ced29bdaf42a04eull, 0xb784f506713ee424ull};
  std::vector<float> loop(3 * 2 * 41);
  // Gives uneven values from -1 to 1 over 123 stereo frames: sample 1 is 37 / 50 - 1 = -0.26, and
  // sample 3 is 10 / 50 - 1 = -0.8.
  for (std::size_t i = 0; i < loop.size(); ++i) loop[i] = static_cast<float>((i * 37) % 101) / 50.0f - 1.0f;
  for (std::uint8_t type = 0; type < 5; ++type) {
    // 32000 over 44100 is not a whole step, so the recorded type has to interpolate.
    NoiseSource noise(44100.0f, recording_material(loop, 2, 32000.0f));
    noise.retrigger(SourceNote{.id = 0x2b5f01a3, .part = 1});
    std::vector<float> out(2000);
    float level = 0.3f;
    for (std::size_t i = 0; i < out.size(); i += 16) {
      noise.render(NoiseParams{.level = level, .type = type, .on = 1}, std::nullopt,
                   std::span<float>(out).subspan(i, std::min<std::size_t>(16, out.size() - i)));
      // A new level for each block keeps the glide at work. It climbs by 0.07 from 0.3 to about
      // 0.93 and then drops to 0.2, so falling ramps are hashed too.
      level = level > 0.9f ? 0.2f : level + 0.07f;
    }
    const std::uint64_t hash = test::bits_hash(out);
    EXPECT_EQ(hash, expected[type]) << "type " << int(type) << std::hex << " 0x" << hash;
  }
}

}  // namespace
}  // namespace pellam
