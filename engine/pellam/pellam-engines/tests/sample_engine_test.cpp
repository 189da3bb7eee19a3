/*
 * Tests the sample playback engine mostly by playing ramps, in which frame n holds the value n, so
 * that an output tells the position it was read from. A typical test builds a material, starts a
 * voice with note_on and renders it in blocks of 16 through play_blocks; the voice keeps its
 * position between calls, so their order matters. Region, loop, pitch and zone cases are compared
 * with exact outputs or with the voice's state. The remaining tests cover imported SFZ opcodes,
 * cost, heap use, recorded hashes, and how table rows are bound and held to their ranges.
 */
#include "engine/pellam/pellam-engines/sample_engine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-material/material_records.h"
#include "engine/pellam/pellam-material/tests/audio_bytes.h"
#include "engine/pellam/pellam-material/zone_import.h"
#include "platform/platform.h"
#include "engine/pellam/pellam-engines/tests/past_end_table.h"
#include "engine/pellam/pellam-engines/tests/sample_fixture.h"
#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/tests/heap_calls.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"

namespace pellam {
namespace {

using test::ramp_samples;
using test::recording_material;

constexpr float kPlayNaN = std::numeric_limits<float>::quiet_NaN();

// A recording named for note 60, so a lane at 60 - 69 plays it at its own
// speed; with a ramp every output is the position it was read at.
MaterialRef ramp_recording(std::size_t frames, float rate = 48000.0f) {
  // The C3 in the name is what sets the root to 60.
  return recording_material(ramp_samples(frames), "ramp C3", rate);
}

constexpr PitchLane kRootLane{.start = -9.0f, .end = -9.0f};

// Renders n samples in blocks of at most 16, so n = 20 becomes 16 and then 4. The buffer starts at
// -1, so a sample the engine left unwritten cannot pass for silence. The voice is not restarted: a
// second call on the same engine continues where the first one stopped.
std::vector<float> play_blocks(SamplePlayEngine& engine, const SampleExtras& params, std::size_t n, unsigned voice = 0,
                        PitchLane lane = kRootLane) {
  std::vector<float> out(n, -1.0f);
  for (std::size_t at = 0; at < n; at += 16) {
    const std::size_t len = std::min<std::size_t>(16, n - at);
    engine.render(voice, params, lane, std::nullopt, std::span<float>(out).subspan(at, len));
  }
  return out;
}

// Builds an engine and starts one voice, but renders nothing, so the voice's start position is
// still to be resolved from the parameters of the first block.
SamplePlayEngine started_engine(const MaterialRef& material, unsigned voice = 0, float pitch = 60.0f) {
  SamplePlayEngine engine(48000.0f, 1, material, 0, 0);
  engine.note_on(voice, SourceNote{.pitch = pitch, .velocity = 1.0f});
  return engine;
}

// Checks the first outputs for each way of choosing a start. On 100 frames, start 0.25 and end
// 0.75 give the region from 25 up to but not including 75, so playing backwards begins at 74. With
// the loop from 10 to 50, pos 1 starts on 50, and the next position, 51, wraps by the loop's 40
// frames to 11.
TEST(SamplePlay, StartPositionsAndRegions) {
  struct Case {
    const char* what;
    SampleExtras params;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> loop;  // the recording's stored loop
    std::vector<float> want;                                       // the first outputs
  };
  const Case cases[] = {
      {"from the region's start", {}, std::nullopt, {0, 1, 2}},
      {"start and end cut the region", {.start = 0.25f, .end = 0.75f}, std::nullopt, {25, 26, 27}},
      {"an end before the start falls back to the zone", {.start = 0.5f, .end = 0.25f}, std::nullopt, {0, 1, 2}},
      {"backwards from the cut region's last frame", {.start = 0.25f, .end = 0.75f, .scan = -1.0f}, std::nullopt,
       {74, 73, 72}},
      {"pos 1 forward starts on the last frame", {.pos = 1.0f}, std::nullopt, {99, 0, 0}},
      {"or on the loop end when the loop ends earlier", {.pos = 1.0f, .loop = 1}, std::pair{10u, 50u},
       {50, 11, 12}},
      {"backwards with pos 1 stops at the loop start", {.pos = 1.0f, .scan = -1.0f, .loop = 1}, std::pair{10u, 50u},
       {10, 49, 48}},
      {"pos halfway", {.pos = 0.5f}, std::nullopt, {50, 51}},
      {"a NaN pos starts at the region's start", {.pos = kPlayNaN}, std::nullopt, {0, 1}},
  };
  // A new material and engine per case, because a voice resolves its start only once after
  // note_on.
  for (const Case& c : cases) {
    MaterialRef material = ramp_recording(100);
    if (c.loop) material = test::with_loop(material, c.loop->first, c.loop->second);
    SamplePlayEngine engine = started_engine(material);
    const std::vector<float> out = play_blocks(engine, c.params, c.want.size());
    // Exact comparison works because these positions are whole frames: nothing is interpolated and
    // no rounding enters.
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i], c.want[i]) << c.what << ", sample " << i;
  }
}

TEST(SamplePlay, UnisonMembersShiftTheirStart) {
  const MaterialRef material = ramp_recording(100);
  SamplePlayEngine engine(48000.0f, 1, material, 0, 0);
  // Eight voices are started though unison is 5; voices 0 to 4 are the members that get rendered.
  for (unsigned v = 0; v < 8; ++v) engine.note_on(v, SourceNote{.pitch = 60.0f, .velocity = 1.0f});
  const SampleExtras params{.pos = 0.5f, .spread1 = 0.6f, .spread2 = 0.2f, .unison = 5};
  // u = -1, -0.5, 0, 0.5, 1 and offset (0.6 u + 0.2 u) / 4 = 0.2 u.
  const float want[5] = {30, 40, 50, 60, 70};
  for (unsigned v = 0; v < 5; ++v) EXPECT_EQ(play_blocks(engine, params, 1, v)[0], want[v]) << v;
  // Member 3 of 5 has u = 0.5, hence 0.2 * 0.5 = 0.1.
  EXPECT_FLOAT_EQ(sample_unison_offset(3, 5, 0.6f, 0.2f), 0.1f);
  // With one member or none there is nothing to spread. The result must be exactly 0, although
  // spacing members from -1 to 1 would otherwise divide by a count less one.
  EXPECT_EQ(sample_unison_offset(0, 1, 1.0f, 1.0f), 0.0f);
  EXPECT_EQ(sample_unison_offset(0, 0, 1.0f, 1.0f), 0.0f);
}

// Traces each loop mode around its bounds. Backwards, pos is measured from the last frame: with 32
// frames, pos 0.875 is 28 frames in and starts at 31 - 28 = 3. A forward loop from 10 to 20 wraps
// by its length, so a scan of -2 goes 10, 8 + 10 = 18. Ping-pong reflects at 9.5 and 19.5, so 20
// becomes 39 - 20 = 19 and 9 becomes 19 - 9 = 10, which plays the outermost frame twice.
TEST(SamplePlay, LoopModes) {
  struct Case {
    const char* what;
    SampleExtras params;
    std::size_t frames;
    std::pair<std::uint32_t, std::uint32_t> loop;
    std::vector<float> want;
  };
  const Case cases[] = {
      {"Off plays to the end and stops", {.pos = 0.875f}, 32, {0, 32}, {28, 29, 30, 31, 0, 0}},
      {"Off backwards stops before the start frame", {.pos = 0.875f, .scan = -1.0f}, 32, {0, 32}, {3, 2, 1, 0, 0}},
      {"a start past the loop waits at its end, even with Off", {.pos = 0.9f}, 30, {10, 20}, {20, 21, 22}},
      {"Forward wraps at the loop end", {.pos = 0.5f, .loop = 1}, 30, {10, 20}, {15, 16, 17, 18, 19, 10, 11}},
      {"Forward wraps backwards too", {.pos = 0.5f, .scan = -2.0f, .loop = 1}, 30, {10, 20}, {14, 12, 10, 18, 16}},
      {"Forward enters the loop from the attack", {.loop = 1}, 12, {4, 6}, {0, 1, 2, 3, 4, 5, 4, 5}},
      {"Ping-pong turns at the half-frame bounds", {.pos = 0.5f, .loop = 2}, 30, {10, 20}, {15, 16, 17, 18, 19, 19, 18}},
      {"Ping-pong turns at the loop start", {.pos = 0.625f, .scan = -1.0f, .loop = 2}, 32, {10, 20},
       {11, 10, 10, 11}},
      {"Exit on release loops while held", {.pos = 0.5f, .loop = 3}, 30, {10, 20}, {15, 16, 17, 18, 19, 10}},
      {"scan 0 holds one value", {.pos = 0.5f, .scan = 0.0f}, 30, {10, 20}, {15, 15, 15, 15}},
  };
  for (const Case& c : cases) {
    SamplePlayEngine engine = started_engine(test::with_loop(ramp_recording(c.frames), c.loop.first, c.loop.second));
    const std::vector<float> out = play_blocks(engine, c.params, c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(out[i], c.want[i]) << c.what << ", sample " << i;
  }
}

TEST(SamplePlay, ForwardLoopCarriesTheOvershoot) {
  // Starting on the loop end at 3.5 frames a sample: 16 + 3.5 wraps to 10 + 3.5.
  SamplePlayEngine engine = started_engine(test::with_loop(ramp_recording(128), 10, 16));
  // The one rendered sample is read at 16; afterwards the position has moved to 19.5, and taking
  // off the loop's 6 frames gives 13.5. Resetting to the loop start instead would lose the
  // fraction and detune short loops.
  play_blocks(engine, SampleExtras{.pos = 0.125f, .scan = 3.5f, .loop = 1}, 1);
  EXPECT_EQ(engine.voice(0).position, 13.5);
}

TEST(SamplePlay, PingPongMirrorsTheNeighbours) {
  SamplePlayEngine engine = started_engine(test::with_loop(ramp_recording(256), 100, 200));
  // Dividing by 256, a power of two, makes the start exactly 197.5, so the reads fall halfway
  // between frames and can be compared without a tolerance.
  const SampleExtras params{.pos = 197.5f / 256.0f, .loop = 2, .quality = 1};
  const std::vector<float> out = play_blocks(engine, params, 6);
  // The expected value comes from the same interpolator the engine uses. It takes six slots, of
  // which this helper fills the middle four and leaves 0 at both ends, as a four-point read does
  // not need them.
  const auto at_half = [](float a, float b, float c, float d) {
    const float y[6] = {0, a, b, c, d, 0};
    return interpolate_lagrange4(y, 0.5f);
  };
  // Forward through 197.5, 198.5 and 199.5, turning at 199.5 back to 198.5:
  // frame 200 reads as 199 and 201 as 198.
  const float want[6] = {197.5f, at_half(197, 198, 199, 199), at_half(198, 199, 199, 198), at_half(197, 198, 199, 199),
                         197.5f, 196.5f};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]) << i;
  // On a plain ramp the read at 199.5 would give 199.5. Its neighbours are 198, 199, 199 and 198
  // instead, so a different value proves that the reflected frames were used.
  EXPECT_NE(want[2], 199.5f);  // the mirror shows
  // The state after six samples: the voice has turned at the upper bound, runs downwards and is
  // still inside the loop.
  EXPECT_EQ(engine.voice(0).direction, -1.0f);
  EXPECT_TRUE(engine.voice(0).in_loop);

  // Six points reach three frames ahead: 197.5 already reads frame 200 as 199.
  SamplePlayEngine six = started_engine(test::with_loop(ramp_recording(256), 100, 200));
  // Starts one frame earlier than the four-point case: at 196.5 the six points are frames 194 to
  // 199, all below the turn, so the first output is still exactly the position.
  const std::vector<float> wide = play_blocks(six, SampleExtras{.pos = 196.5f / 256.0f, .loop = 2, .quality = 2}, 3);
  const auto six_at_half = [](float a, float b, float c, float d, float e, float f) {
    const float y[6] = {a, b, c, d, e, f};
    return interpolate_lagrange6(y, 0.5f);
  };
  EXPECT_EQ(wide[0], 196.5f);
  EXPECT_EQ(wide[1], six_at_half(195, 196, 197, 198, 199, 199));
  EXPECT_EQ(wide[2], six_at_half(196, 197, 198, 199, 199, 198));
  EXPECT_NE(wide[1], 197.5f);
}

TEST(SamplePlay, ExitOnReleasePlaysOutAfterNoteOff) {
  SamplePlayEngine engine = started_engine(test::with_loop(ramp_recording(30), 10, 20));
  const SampleExtras params{.loop = 3};
  // The voice plays 0 to 19 and then repeats 10 to 19, so from index 20 on the values have to stay
  // within the loop. After 64 samples the next position is 10 + 44 % 10 = 14.
  const std::vector<float> held = play_blocks(engine, params, 64);
  for (std::size_t i = 20; i < held.size(); ++i) {
    EXPECT_GE(held[i], 10.0f) << i;
    EXPECT_LT(held[i], 20.0f) << i;
  }
  engine.note_off(0);
  EXPECT_TRUE(engine.voice(0).released);
  // Released at 14, the voice needs 16 more samples to reach frame 29, the last one, so 32 samples
  // leave room to see the silence after it.
  const std::vector<float> after = play_blocks(engine, params, 32);
  const std::size_t end = static_cast<std::size_t>(std::find(after.begin(), after.end(), 29.0f) - after.begin());
  // If 29 were never played, find would return the end and the loop below would check nothing; the
  // assertion rules that out.
  ASSERT_LT(end, after.size());
  for (std::size_t i = end + 1; i < after.size(); ++i) EXPECT_EQ(after[i], 0.0f) << i;
  EXPECT_TRUE(engine.voice(0).finished);
  // A new note starts over.
  engine.note_on(0, SourceNote{.pitch = 60.0f, .velocity = 1.0f});
  // The first frame of the ramp is 0, which looks the same as silence. The check that the voice is
  // not finished is what tells a restarted voice from a dead one.
  EXPECT_EQ(play_blocks(engine, params, 1)[0], 0.0f);
  EXPECT_FALSE(engine.voice(0).finished);
  EXPECT_FALSE(engine.voice(0).released);
}

// The increment is the recording's rate over the engine's, times the pitch ratio, times a4 / 440,
// times the size of scan. A lane at 3 is twelve semitones above the root at -9 and doubles it. A
// negative scan leaves the increment positive, since the direction is kept apart from it.
TEST(SamplePlay, IncrementAcrossRates) {
  struct Case {
    const char* what;
    float recording_rate;
    float engine_rate;
    float a4;
    float scan;
    float lane;  // start pitch, semitones from A4
    double want;
  };
  const Case cases[] = {
      {"44.1 kHz in a 48 kHz engine", 44100.0f, 48000.0f, 440.0f, 1.0f, -9.0f, 44100.0 / 48000.0},
      {"an octave up", 48000.0f, 48000.0f, 440.0f, 1.0f, 3.0f, 2.0},
      {"A4 at 466 Hz", 48000.0f, 48000.0f, 466.0f, 1.0f, -9.0f, 466.0 / 440.0},
      {"backwards scans the same speed", 48000.0f, 48000.0f, 440.0f, -2.0f, -9.0f, 2.0},
      {"a recording without a rate plays at the engine's", 0.0f, 96000.0f, 440.0f, 1.0f, -9.0f, 1.0},
      {"a NaN pitch stands still", 48000.0f, 48000.0f, 440.0f, 1.0f, kPlayNaN, 0.0},
      {"an engine rate of 0 reads as 1", 48000.0f, 0.0f, 440.0f, 1.0f, -9.0f, 48000.0},
  };
  for (const Case& c : cases) {
    SamplePlayEngine engine(c.engine_rate, 1, ramp_recording(1000, c.recording_rate), 0, 0);
    engine.note_on(0, SourceNote{.pitch = 60.0f, .velocity = 1.0f});
    // One sample is enough, because the increment is worked out while rendering and not in
    // note_on.
    play_blocks(engine, SampleExtras{.pos = 0.5f, .scan = c.scan, .a4 = c.a4}, 1, 0, PitchLane{.start = c.lane});
    // The tolerance grows with the expected value: 1e-12 up to 1, but 4.8e-8 for the increment of
    // 48000, where doubles are spaced more widely.
    EXPECT_NEAR(engine.voice(0).increment, c.want, 1e-12 * std::max(1.0, c.want)) << c.what;
  }
  // The zone's tune adds cents to the played pitch.
  SamplePlayEngine tuned(48000.0f, 1,
                         test::zone_set_material({Zone{.root = 60.0f, .end = 100, .tune = 1200.0f}},
                                                 {ramp_recording(100)}),
                         0, 0);
  // 1200 cents are one octave, so a note at the zone's root plays at twice the speed.
  tuned.note_on(0, SourceNote{.pitch = 60.0f, .velocity = 1.0f});
  play_blocks(tuned, SampleExtras{}, 1);
  EXPECT_EQ(tuned.voice(0).increment, 2.0);
}

// The key picks the zone, and the zone gives the recording, region and gain. Key 60 starts at the
// first zone's frame 10; 72.4 rounds to key 72 and plays a recording of ones at about -6.02 dB,
// which is half. Key 120 lies in no zone, and key 105 lies in a zone that names recording 5 when
// only two exist; both have to end in silence.
TEST(SamplePlay, ZonesPickRegionGainAndSilence) {
  const MaterialRef low = ramp_recording(50);
  const MaterialRef high = recording_material(std::vector<float>(50, 1.0f), "ones");
  const MaterialRef set = test::zone_set_material(
      {Zone{.recording = 0, .root = 60.0f, .start = 10, .end = 40, .lokey = 0, .hikey = 64},
       Zone{.recording = 1, .root = 72.0f, .end = 50, .volume = -6.020599913279624f, .lokey = 65, .hikey = 100},
       Zone{.recording = 5, .root = 60.0f, .end = 50, .lokey = 101, .hikey = 110}},
      {low, high});
  SamplePlayEngine engine(48000.0f, 1, set, 1, 2);
  engine.note_on(0, SourceNote{.pitch = 60.0f, .velocity = 0.5f});
  engine.note_on(1, SourceNote{.pitch = 72.4f, .velocity = 0.5f});
  engine.note_on(2, SourceNote{.pitch = 120.0f, .velocity = 0.5f});  // no zone
  engine.note_on(3, SourceNote{.pitch = 105.0f, .velocity = 0.5f});  // a zone without its recording
  EXPECT_EQ(engine.voice(0).velocity, 64);
  EXPECT_EQ(play_blocks(engine, SampleExtras{}, 1, 0)[0], 10.0f);
  // The lane is 72 - 69 = 3, the second zone's root, so it is played at its own speed.
  EXPECT_FLOAT_EQ(play_blocks(engine, SampleExtras{}, 1, 1, PitchLane{.start = 3.0f})[0], 0.5f);
  for (unsigned v : {2u, 3u}) {
    // As play_blocks fills its buffer with -1, zeros here show that the engine wrote the silence
    // itself.
    const std::vector<float> out = play_blocks(engine, SampleExtras{}, 16, v);
    for (float x : out) EXPECT_EQ(x, 0.0f) << v;
  }
  EXPECT_TRUE(engine.voice(2).finished);
  EXPECT_EQ(engine.voice(2).gain, 0.0f);
  // These accessors hand back what the constructor was given: build argument 1, part B from the
  // fourth argument and slot 2 from the fifth.
  EXPECT_EQ(engine.kind(), 2);
  EXPECT_EQ(engine.build_arg(), 1u);
  EXPECT_TRUE(engine.part_b());
  EXPECT_EQ(engine.slot(), 2);

  // No material at all renders silence too.
  SamplePlayEngine empty(48000.0f, 7, nullptr, 0, 0);
  EXPECT_EQ(empty.build_arg(), 7u);
  empty.note_on(0, SourceNote{.pitch = 60.0f, .velocity = 1.0f});
  for (float x : play_blocks(empty, SampleExtras{}, 16)) EXPECT_EQ(x, 0.0f);
}

// A folder holding one mono 48 kHz WAV of 256 frames at half scale, and
// an SFZ file that plays it from key 60 with the opcodes given.
class SfzFolder {
 public:
  // Named after the process: another build's tests may run at the same time.
  SfzFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("sample_engine_test_sfz_" + std::to_string(platform::current_process_id()))) {
    // Clears what an interrupted run with the same process id may have left behind, so that the
    // folder holds only files written here.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    // 16384 out of 32768 is 0.5 at 16 bits. All frames are equal, so the output level depends on
    // the gain and not on the position read.
    const std::vector<std::int32_t> half(256, 16'384);
    write("half.wav", audio_bytes::wav(audio_bytes::wav_format(1, 2, false, 48'000), audio_bytes::int_samples(half, 2)));
  }
  // The overload with an error code does not throw for a file system error, which matters in a
  // destructor: an exception leaving it would end the test program.
  ~SfzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // The object owns the folder on disk; a copy would delete it while the other object still uses
  // it.
  SfzFolder(const SfzFolder&) = delete;
  SfzFolder& operator=(const SfzFolder&) = delete;

  // Rewrites set.sfz with the opcodes given and imports it, so one folder serves a whole list of
  // cases in turn. It can be const because only the disk changes. The callback keeps each decoded
  // recording by moving it into shared ownership.
  std::expected<Material, MaterialError> import(const std::string& opcodes) const {
    const std::string text = "<region> sample=half.wav pitch_keycenter=60 " + opcodes + "\n";
    write("set.sfz", audio_bytes::Bytes(text.begin(), text.end()));
    // Goes through UTF-8 explicitly, since a path's native encoding differs between platforms; the
    // bytes are then copied into a plain string for the importer.
    const std::u8string utf8 = (path_ / "set.sfz").u8string();
    const std::string sfz(utf8.begin(), utf8.end());
    PlainJobContext job;
    return import_zone_set(std::span<const std::string>(&sfz, 1), kLoaderLimits, 0, job,
                           [](Material recording, std::string_view) {
                             return std::make_shared<const Material>(std::move(recording));
                           });
  }

 private:
  void write(const char* name, const audio_bytes::Bytes& bytes) const {
    // Binary mode stops Windows from turning newlines into two bytes, which would corrupt the WAV
    // data. Truncation matters for set.sfz, where a shorter text would otherwise keep the tail of
    // a longer one.
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  std::filesystem::path path_;
};

// Volumes are held to -144 to 144 dB, so 145 and 3e38 both play at 144. The tune cases, including
// the one joined with a huge volume, carry NaN as their level and only have to give finite
// samples.
TEST(SamplePlay, AnImportedSfzPlaysFiniteWhateverItsVolumeAndTune) {
  const SfzFolder folder;
  const struct {
    const char* opcodes;
    double played_db;  // NaN: only finite
  } cases[] = {
      {"volume=0", 0.0},
      {"volume=6", 6.0},
      {"volume=800", 144.0},
      {"volume=1e30", 144.0},
      {"volume=3e38", 144.0},
      {"volume=-3e38", -144.0},
      {"volume=144", 144.0},
      {"volume=-144", -144.0},
      {"volume=145", 144.0},
      {"volume=-145", -144.0},
      {"volume=3e38 tune=3e38", std::nan("")},
      {"tune=1e30", std::nan("")},
      {"tune=-3e38", std::nan("")},
      {"tune=12700", std::nan("")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opcodes);
    const auto material = folder.import(c.opcodes);
    // On failure the importer's own message is printed, and the test stops before the missing
    // material is dereferenced.
    ASSERT_TRUE(material.has_value()) << material.error().to_text();
    const MaterialRef set = std::make_shared<const Material>(*material);
    SamplePlayEngine engine = started_engine(set);
    const std::vector<float> out = play_blocks(engine, SampleExtras{}, 64);
    for (const float x : out) ASSERT_TRUE(std::isfinite(x)) << x;
    if (std::isnan(c.played_db)) continue;
    // Half scale at the zone's decibels, 10^(dB / 20) apart from unity.
    const double want = 0.5 * std::pow(10.0, c.played_db / 20.0);
    // The tolerance is relative, because the expected levels run from about 3.2e-8 at -144 dB to
    // about 7.9e6 at 144 dB and no fixed tolerance would suit both.
    for (const float x : out) EXPECT_NEAR(x, want, want * 1e-5);
  }
}

TEST(SamplePlay, ForeignRecordLeavesTheVoiceAndHighVoicesActOnTheLast) {
  // Voice 30 is beyond the eight voices and lands on the last one, index 7, which is why voice 7
  // is examined below.
  SamplePlayEngine engine = started_engine(ramp_recording(100), 30);
  // A copy taken before the foreign render, so there is something unchanged to compare the voice
  // with afterwards.
  const PlayVoice before = engine.voice(7);
  EXPECT_TRUE(before.trigger);
  std::vector<float> out(16, 1.0f);
  // Voice 9 also means voice 7. Parameters of another source kind have to overwrite the buffer
  // with zeros but leave the pending trigger and the position alone, so the note still starts
  // properly once its own parameters arrive.
  engine.render(9, SourceParams{HarmonicExtras{}}, kRootLane, std::nullopt, out);
  for (float x : out) EXPECT_EQ(x, 0.0f);
  EXPECT_TRUE(engine.voice(7).trigger);
  EXPECT_EQ(engine.voice(7).position, before.position);
  EXPECT_EQ(engine.cost(SourceParams{ModalExtras{}}, 1), 0.0f);

  // The first render with matching parameters uses up the trigger and resolves pos 0.5 of 100
  // frames to 50.
  const std::vector<float> played = play_blocks(engine, SampleExtras{.pos = 0.5f}, 3, 200);
  EXPECT_EQ(played[0], 50.0f);
  EXPECT_FALSE(engine.voice(7).trigger);
  engine.note_off(1000);
  EXPECT_TRUE(engine.voice(7).released);
  EXPECT_TRUE(engine.voice(0).finished);  // never started_engine
}

TEST(SamplePlay, SameNoteSameRender) {
  std::vector<float> samples(4000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = sin_turns_f32(static_cast<float>(i) * 0.013f);
  const MaterialRef material = recording_material(samples, "tone A3", 44100.0f);
  const SampleExtras params{.pos = 0.3f, .scan = 1.3f, .spread1 = 1.0f, .unison = 4, .loop = 2, .quality = 2};
  const SourceNote note{.pitch = 57.3f, .velocity = 0.8f};
  const PitchLane lane{.start = -11.7f};
  // Each call builds a new engine and starts all eight voices with the same note, so the two
  // renders share no state, and the member number is the only input that varies.
  const auto render_member = [&](unsigned member) {
    SamplePlayEngine engine(48000.0f, 1, material, 0, 1);
    for (unsigned v = 0; v < 8; ++v) engine.note_on(v, note);
    return play_blocks(engine, params, 200, member, lane);
  };
  EXPECT_EQ(render_member(2), render_member(2));
  // Without this, equal renders could also mean that the output ignores the member altogether.
  EXPECT_NE(render_member(0), render_member(3));  // the members start apart
}

TEST(SamplePlay, CostPerMode) {
  struct Case {
    std::uint8_t mode;
    std::uint16_t glimit;
    std::uint8_t quality;
    float want;
  };
  // Mode 0 costs a flat 40. Mode 1 costs 12 per grain, with at least one grain counted: 40 grains
  // are held to 16 at quality 0, giving 192, but cost 480 at quality 1, where 100 are held to 64
  // and give 768. Mode 2 costs 450, and so does the unknown mode 7.
  const Case cases[] = {
      {0, 16, 0, 40.0f},  {1, 40, 0, 192.0f}, {1, 40, 1, 480.0f}, {1, 40, 2, 480.0f},
      {1, 0, 0, 12.0f},   {1, 100, 1, 768.0f}, {2, 16, 0, 450.0f}, {7, 16, 0, 450.0f},
  };
  for (const Case& c : cases) {
    const SourceParams params{SampleExtras{.glimit = c.glimit, .mode = c.mode}};
    EXPECT_EQ(sample_source_cost(params, c.quality), c.want) << int(c.mode) << " " << c.glimit << " " << int(c.quality);
  }
  EXPECT_EQ(sample_source_cost(SourceParams{AnalogueParams{}}, 0), 0.0f);
}

TEST(SamplePlay, NoteBytes) {
  struct Case {
    float value;
    std::uint8_t velocity, key;
  };
  // Both conversions clamp and round halves up: velocity 0.5 * 127 = 63.5 becomes 64, and key 60.5
  // becomes 61. NaN and negative values give 0, and 127 is the ceiling.
  const Case cases[] = {
      {0.0f, 0, 0},           {1.0f, 127, 1},   {0.5f, 64, 1},     {0.496f, 63, 0}, {2.0f, 127, 2},
      {-1.0f, 0, 0},          {kPlayNaN, 0, 0}, {60.5f, 127, 61},  {127.4f, 127, 127}, {300.0f, 127, 127},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(velocity_byte(c.value), c.velocity) << c.value;
    EXPECT_EQ(note_key(c.value), c.key) << c.value;
  }
}

TEST(SamplePlay, NoteOnRenderAndCostAllocateNothing) {
  const MaterialRef material = test::with_loop(ramp_recording(500), 100, 300);
  SamplePlayEngine engine(48000.0f, 1, material, 0, 0);
  std::vector<float> out(16);
  const SourceParams params{SampleExtras{.pos = 0.2f, .unison = 8, .loop = 2, .quality = 2}};
  // Created after the material, the engine and the buffer, so their allocations are not counted;
  // only the calls in the loops below are.
  engine::test::CountedHeapCalls heap;
  float cost = 0.0f;
  for (int round = 0; round < 3; ++round) {
    for (unsigned v = 0; v < 8; ++v) engine.note_on(v, SourceNote{.pitch = 62.0f, .velocity = 0.7f});
    for (int block = 0; block < 40; ++block) {
      for (unsigned v = 0; v < 8; ++v) engine.render(v, params, PitchLane{.start = -7.0f}, std::nullopt, out);
    }
    for (unsigned v = 0; v < 8; ++v) engine.note_off(v);
    // Costs are summed and checked after the count has been read, which keeps test assertions out
    // of the measured stretch. Three rounds at 40 each make the 120.
    cost += engine.cost(params, 1);
  }
  EXPECT_EQ(heap.calls(), 0u);
  EXPECT_EQ(cost, 120.0f);
}

// FNV-1a over the bit patterns: the reads are our own arithmetic, so every
// build gives the same bits.
TEST(SamplePlay, SameBitsPerInterpolator) {
  std::vector<float> samples(2000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Two sines of unrelated periods, made with the project's own sine, so that the input does not
    // depend on the platform's maths library.
    samples[i] = 0.6f * sin_turns_f32(static_cast<float>(i) * 0.0071f) + 0.3f * sin_turns_f32(static_cast<float>(i) * 0.093f);
  }
  const MaterialRef material = test::with_loop(recording_material(samples, "mix", 44100.0f, 2), 200, 700);
  const std::uint64_t expected[3] = {0x3e948f2229c7db02ull, 0xfbb2068b887e504dull, 0x785254e73968a741ull};
  for (std::uint8_t quality = 0; quality < 3; ++quality) {
    SamplePlayEngine engine(48000.0f, 1, material, 0, 0);
    engine.note_on(0, SourceNote{.pitch = 64.3f, .velocity = 0.9f});
    // Scan 1.7 and the ping-pong loop keep the read positions off whole frames, where the three
    // interpolators would have little to tell them apart.
    const SampleExtras params{.pos = 0.1f, .scan = 1.7f, .loop = 2, .quality = quality};
    const std::vector<float> out = play_blocks(engine, params, 1024, 0, PitchLane{.start = -2.2f});
    EXPECT_EQ(test::bits_hash(out), expected[quality]) << int(quality) << std::hex << " 0x" << test::bits_hash(out);
  }
}

// A choice is rounded and then held below the smaller of two counts: what the row offers and what
// the engines know, which is 3 modes, 4 loops and 6 windows. A value of 8 with 9 offered therefore
// gives 2, 3 and 5, but with 2 offered gives 1 for all three. A row offering none gives 0, without
// an underflow to a huge index.
TEST(SampleRows, ModeLoopAndWindowAreHeldToTheirRowsChoices) {
  const ParamTableView& table = param_table_view();
  const std::optional<SampleRows> bound = bind_sample_rows(table, 0, 2);
  ASSERT_TRUE(bound.has_value());
  EXPECT_EQ(bound->mode_choices, 3u);
  EXPECT_EQ(bound->loop_choices, 4u);
  EXPECT_EQ(bound->gwin_choices, 6u);
  struct Case {
    std::uint32_t counts;  // of all three rows
    float value;           // of all three rows
    std::uint8_t mode, loop, gwin;
  };
  const Case cases[] = {
      {9, 8.0f, 2, 3, 5},  // no more than the engines know
      {2, 8.0f, 1, 1, 1},  // no more than the row offers
      {0, 8.0f, 0, 0, 0},
      {9, 1.4f, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SampleRows rows{};
    rows.mode_choices = rows.loop_choices = rows.gwin_choices = c.counts;
    // The three choice rows share bank slot 0, which holds the case's value, while the other rows
    // all point at slot 1, which holds 0. That makes a bank of two values enough.
    rows.mode = rows.loop = rows.gwin = 0;
    rows.start = rows.end = rows.pos = rows.scan = rows.gsize = rows.gdens = rows.glimit = rows.gspray =
        rows.freeze = rows.mask = rows.smorph = rows.a4 = rows.quality = 1;
    const std::vector<float> bank{c.value, 0.0f};
    const SampleExtras got = resolve_sample_extras(rows, BankView{bank, {}}, 1, 0.0f, 0.0f);
    EXPECT_EQ(got.mode, c.mode) << c.counts << " " << c.value;
    EXPECT_EQ(got.loop, c.loop) << c.counts << " " << c.value;
    EXPECT_EQ(got.gwin, c.gwin) << c.counts << " " << c.value;
  }
}

// Source numbers run from 1 to 3, so 0 and 4 are refused, as is a table whose slots lie past its
// own rows. The second half fills a bank with values outside their ranges and checks what each one
// is held to.
TEST(SampleRows, BindAndFill) {
  const ParamTableView& table = param_table_view();
  ASSERT_TRUE(bind_sample_rows(table, false, 1).has_value());
  EXPECT_FALSE(bind_sample_rows(table, false, 0).has_value());
  EXPECT_FALSE(bind_sample_rows(table, true, 4).has_value());
  EXPECT_FALSE(bind_sample_rows(test::PastEndTable{}, false, 1).has_value());
  const std::optional<SampleRows> rows = bind_sample_rows(table, true, 3);
  ASSERT_TRUE(rows.has_value());
  // Looks the bound slots up again by key: part B and number 3 appear in the scan row's key, while
  // quality comes from a row that carries neither.
  EXPECT_EQ(table.key(rows->scan), "b.smp3.scan");
  EXPECT_EQ(table.key(rows->quality), "out.quality");

  std::vector<float> bank(table.len());
  for (std::uint16_t slot = 0; slot < table.len(); ++slot) bank[slot] = table.default_value(slot);
  // NaN in the layer means unset, so the bank's value counts there; scan is the one row given a
  // layer value.
  std::vector<float> layer(table.len(), kPlayNaN);
  bank[rows->mode] = 1.4f;
  bank[rows->loop] = 9.0f;
  bank[rows->start] = -0.5f;
  bank[rows->end] = kPlayNaN;
  layer[rows->scan] = -7.0f;
  bank[rows->glimit] = 0.2f;
  bank[rows->gwin] = 4.6f;
  bank[rows->freeze] = 0.5f;
  bank[rows->a4] = 1000.0f;
  bank[rows->quality] = 2.0f;
  // The unison count of 12 has to come out as 8 and the negative second spread as 0, while 0.75
  // passes through unchanged.
  const SampleExtras extras = resolve_sample_extras(*rows, BankView{bank, layer}, 12, 0.75f, -0.5f);
  EXPECT_EQ(extras.mode, 1);
  EXPECT_EQ(extras.loop, 3);
  EXPECT_EQ(extras.start, 0.0f);
  EXPECT_EQ(extras.end, 1.0f);  // NaN reads as the neutral end
  EXPECT_EQ(extras.scan, -4.0f);
  EXPECT_EQ(extras.glimit, 1);
  EXPECT_EQ(extras.gwin, 5);
  EXPECT_TRUE(extras.freeze);
  EXPECT_EQ(extras.a4, 600.0f);
  EXPECT_EQ(extras.quality, 2);
  EXPECT_EQ(extras.unison, 8);
  EXPECT_EQ(extras.spread1, 0.75f);
  EXPECT_EQ(extras.spread2, 0.0f);
  // Nothing was written to this row after the defaults were loaded, so it shows that an untouched
  // value passes through as it is.
  EXPECT_EQ(extras.gsize, 0.08f);  // the row's default
}

}  // namespace
}  // namespace pellam
