/*
 * Pins down how zones are made from decoded Recordings, whether from SFZ regions or from plans
 * based on file names. Most tests fill a ZoneLookups by hand, a list of Recordings plus a map from
 * path to index, and call the zone functions directly. The ZoneBuild fixture also writes a real
 * WAV, because a region's loop points count frames of the file on disk and are scaled to the rate
 * of the held Recording. The other tests cover velocity layers, key ranges, stems, pitch detection
 * and the lookups that end the process.
 */
#include "engine/pellam/pellam-material/zones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/pellam/pellam-material/tests/audio_bytes.h"

namespace pellam {
namespace {

using ZoneVelRange = std::pair<std::uint8_t, std::uint8_t>;

// Silence with interleaved samples: `frames` counts frames, so 300 frames in 2 channels hold 600
// samples.
Recording zone_recording(std::size_t frames, std::uint8_t channels = 1) {
  Recording r;
  r.samples.assign(frames * channels, 0.0f);
  r.channels = channels;
  r.rate = 48000.0f;
  return r;
}

// Half a second of a sine at half of full scale, the same signal in every channel.
Recording zone_tone(double hz, float rate, std::uint8_t channels) {
  Recording r = zone_recording(static_cast<std::size_t>(rate) / 2, channels);
  r.rate = rate;
  for (std::size_t i = 0; i < r.samples.size(); ++i) {
    // Integer division gives the samples of one frame the same time: in stereo, samples 6 and 7
    // are both frame 3.
    const double t = static_cast<double>(i / channels) / rate;
    r.samples[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * hz * t));
  }
  return r;
}

// Sets the payload and nothing else; the content hash stays at its default, so these Materials
// suit lookups but not sharing by hash.
MaterialRef zone_material(Recording r) {
  auto m = std::make_shared<Material>();
  m->payload = std::move(r);
  return m;
}

// A 16-bit mono WAV of `frames` silent frames at `rate`, for the reader's
// probe.
void write_zone_wav(const std::filesystem::path& path, std::uint32_t rate, std::uint32_t frames) {
  const audio_bytes::Bytes bytes =
      audio_bytes::wav(audio_bytes::wav_format(1, 2, false, rate), audio_bytes::Bytes(std::size_t{frames} * 2, 0));
  // Binary mode keeps Windows from widening newline bytes in the WAV. The stream closes on return,
  // so the file is complete before a test reads it.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ZoneVelocities, LayersShareOutOneToOneTwentySeven) {
  struct Case {
    std::uint32_t layers;
    std::vector<ZoneVelRange> ranges;
  };
  // The upper bounds follow 127 * k / layers rounded down: for three layers 42, 84 and 127. Zero
  // layers count as one.
  const std::vector<Case> cases = {
      {1, {{1, 127}}},
      {0, {{1, 127}}},
      {2, {{1, 63}, {64, 127}}},
      {3, {{1, 42}, {43, 84}, {85, 127}}},
      {4, {{1, 31}, {32, 63}, {64, 95}, {96, 127}}},
  };
  for (const Case& c : cases) EXPECT_EQ(velocity_layer_ranges(c.layers), c.ranges) << c.layers;

  // There are 127 usable velocities, so larger layer counts give the same 127 ranges of one
  // velocity each.
  for (const std::uint32_t layers : {127u, 128u, 1000u}) {
    const auto ranges = velocity_layer_ranges(layers);
    ASSERT_EQ(ranges.size(), 127u);
    for (std::size_t k = 0; k < 127; ++k) EXPECT_EQ(ranges[k], ZoneVelRange(k + 1, k + 1)) << k;
  }
}

TEST(ZoneLayout, MembersRootsAndSharedKeyRanges) {
  // The last two arguments bound the indices searched. Starting at 1 leaves out index 0, and an
  // end of 99 past the five entries is accepted.
  const std::vector<std::uint32_t> layer_of = {0, 1, 0, 0, 1};
  EXPECT_EQ(layer_members(layer_of, 0, 0, 5), (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(layer_members(layer_of, 1, 2, 5), (std::vector<std::size_t>{4}));
  EXPECT_EQ(layer_members(layer_of, 0, 1, 99), (std::vector<std::size_t>{2, 3}));

  const std::vector<float> roots = {60.0f, 72.5f, 48.0f, 61.0f, 50.0f};
  // The result follows the order of the picked indices, not the order of the roots, so callers can
  // keep it parallel to their member list.
  const std::vector<std::size_t> picked = {3, 0, 2};
  EXPECT_EQ(roots_of(picked, roots), (std::vector<float>{61.0f, 60.0f, 48.0f}));

  // Files with the same rounded root share its range.
  const std::vector<std::uint8_t> rounded = {48, 60, 60, 72};
  const std::vector<std::uint8_t> distinct = {48, 60, 72};
  const std::vector<ZoneVelRange> ranges = {{0, 54}, {55, 66}, {67, 127}};
  EXPECT_EQ(key_ranges_by_root(rounded, distinct, ranges),
            (std::vector<ZoneVelRange>{{0, 54}, {55, 66}, {55, 66}, {67, 127}}));
}

// Holds two Recordings behind three paths: a mono one of 2,000 frames with a loop from 10 to 20,
// and a stereo one of 300 frames with a root of 61.5. The loop and the root differ from what the
// regions and plans state, so a result shows which source it came from.
class ZoneBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder per test: ctest runs the tests of this fixture side by side,
    // and one rewriting the file while another reads it fails the reader.
    folder_ = std::filesystem::path(::testing::TempDir()) / "zone_build_test" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(folder_);
    wav_96k_ = (folder_ / "held.wav").string();
    // 4,000 frames at 96 kHz last as long as 2,000 at 48 kHz, so file positions are halved in the
    // Recording.
    write_zone_wav(wav_96k_, 96'000, 4000);

    Recording held = zone_recording(2000);  // the 96 kHz file held at 48 kHz
    held.loop_on = true;
    held.loop_start = 10;
    held.loop_end = 20;
    Recording rooted = zone_recording(300, 2);
    rooted.root = 61.5f;
    lookups_.recordings = {zone_material(held), zone_material(rooted)};
    // The missing path still leads to Recording 0. The lookup succeeds and only the attempt to
    // read the file's own rate fails.
    lookups_.index_of_path = {{wav_96k_, 0}, {missing_, 0}, {"/x/Piano C3.wav", 1}};
  }

  // Every region gets the given path, so `region.sample` has no part in choosing the Recording and
  // may stay unset.
  std::vector<Zone> from_regions(const std::vector<SfzRegion>& regions, const std::string& path) const {
    std::vector<ZoneCandidate> candidates;
    for (const SfzRegion& region : regions) candidates.push_back({path, std::nullopt, region});
    return zone_from_region(candidates, lookups_);
  }

  std::filesystem::path folder_;
  std::string wav_96k_;
  std::string missing_ = "no/such/file.wav";
  ZoneLookups lookups_;
};

TEST_F(ZoneBuild, RegionLoopsCountTheFilesFrames) {
  auto region = [](std::optional<std::string> mode, std::optional<std::uint32_t> start,
                   std::optional<std::uint32_t> end) {
    SfzRegion r;
    r.sample = "held.wav";
    r.loop_mode = std::move(mode);
    r.loop_start = start;
    r.loop_end = end;
    return r;
  };
  struct Case {
    SfzRegion region;
    std::string path;
    bool on;
    std::uint32_t start;
    std::uint32_t end;
  };
  // An SFZ loop end names the last frame played, while a zone's end is one past it: 1999 becomes
  // (1999 + 1) * 0.5 = 1000. For the same reason 100 to 100 is a loop of one file frame, whereas
  // 1000 to 999 is empty and falls back to the Recording's loop. 4100 scales to 2050, is limited
  // to 2000, meets the end there and leaves no loop.
  const std::vector<Case> cases = {
      {region("loop_continuous", 1000, 1999), wav_96k_, true, 500, 1000},
      {region("loop_sustain", 1000, 1999), wav_96k_, true, 500, 1000},
      // Halves round away from zero: 101 * 0.5 = 50.5.
      {region("loop_sustain", 100, 100), wav_96k_, true, 50, 51},
      // Limited to the Recording's 2,000 frames.
      {region("loop_sustain", 3000, 5000), wav_96k_, true, 1500, 2000},
      {region("loop_sustain", 4100, 5000), wav_96k_, false, 2000, 2000},
      // A file the reader cannot open counts at the Recording's rate.
      {region("loop_continuous", 1000, 1999), missing_, true, 1000, 2000},
      // Without usable points, or without a mode, the file's own loop.
      {region(std::nullopt, 1000, 1999), wav_96k_, true, 10, 20},
      {region("loop_sustain", 1000, std::nullopt), wav_96k_, true, 10, 20},
      {region("loop_sustain", 1000, 999), wav_96k_, true, 10, 20},
      // Any other mode plays without a loop.
      {region("one_shot", 1000, 1999), wav_96k_, false, 0, 0},
      {region("Loop_Sustain", 1000, 1999), wav_96k_, false, 0, 0},
      {region("no_loop", std::nullopt, std::nullopt), wav_96k_, false, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<Zone> zones = from_regions({c.region}, c.path);
    ASSERT_EQ(zones.size(), 1u);
    const Zone& z = zones[0];
    const std::string label = c.region.loop_mode.value_or("(none)") + " " + c.path;
    EXPECT_EQ(z.loop_on, c.on) << label;
    // Without a loop the bounds carry no meaning, so the start and end in those rows are not
    // compared.
    if (c.on) {
      EXPECT_EQ(z.loop_start, c.start) << label;
      EXPECT_EQ(z.loop_end, c.end) << label;
    }
    EXPECT_EQ(z.start, 0u);
    EXPECT_EQ(z.end, 2000u);
  }
}

TEST_F(ZoneBuild, RegionRootsAndBounds) {
  // Reversed bounds collapse to one value, but to different sides: keys 72 to 60 become 60 to 60,
  // while velocities 50 to 20 become 50 to 50. Velocity 0 is raised to 1. A key center of 0 is a
  // stated root and must not be taken as absent.
  SfzRegion keys;
  keys.lokey = 72;
  keys.hikey = 60;
  keys.lovel = 0;
  keys.hivel = 0;
  keys.pitch_keycenter = 0;
  keys.tune = -12.5f;
  keys.volume = 3.0f;
  SfzRegion vels;
  vels.lokey = 10;
  vels.hikey = 20;
  vels.lovel = 50;
  vels.hivel = 20;
  // States nothing, which exercises the defaults: all keys, velocities 1 to 127 and a root found
  // elsewhere.
  SfzRegion plain;

  const std::vector<Zone> zones = from_regions({keys, vels, plain}, wav_96k_);
  ASSERT_EQ(zones.size(), 3u);
  EXPECT_EQ(zones[0].root, 0.0f);
  EXPECT_EQ((ZoneVelRange{zones[0].lokey, zones[0].hikey}), ZoneVelRange(60, 60));
  EXPECT_EQ((ZoneVelRange{zones[0].lovel, zones[0].hivel}), ZoneVelRange(1, 1));
  EXPECT_EQ(zones[0].tune, -12.5f);
  EXPECT_EQ(zones[0].volume, 3.0f);
  EXPECT_EQ((ZoneVelRange{zones[1].lokey, zones[1].hikey}), ZoneVelRange(10, 20));
  EXPECT_EQ((ZoneVelRange{zones[1].lovel, zones[1].hivel}), ZoneVelRange(50, 50));
  // Silence states no root and has no pitch.
  EXPECT_EQ(zones[2].root, 60.0f);
  EXPECT_EQ((ZoneVelRange{zones[2].lokey, zones[2].hikey}), ZoneVelRange(0, 127));
  EXPECT_EQ((ZoneVelRange{zones[2].lovel, zones[2].hivel}), ZoneVelRange(1, 127));

  // The file's own root comes before detection; a stereo file counts frames.
  const std::vector<Zone> rooted = from_regions({plain}, "/x/Piano C3.wav");
  EXPECT_EQ(rooted[0].root, 61.5f);
  EXPECT_EQ(rooted[0].recording, 1u);
  // 300 frames, although the stereo Recording holds 600 samples.
  EXPECT_EQ(rooted[0].end, 300u);

  // Without any stated root the pitch decides.
  ZoneLookups tone;
  // This Recording has no root of its own and the region states none, so detection is reached; 440
  // Hz is note 69.
  tone.recordings = {zone_material(zone_tone(440.0, 48000.0f, 1))};
  tone.index_of_path = {{"a440.wav", 0}};
  const std::vector<ZoneCandidate> candidates = {{"a440.wav", std::nullopt, plain}};
  EXPECT_NEAR(zone_from_region(candidates, tone)[0].root, 69.0f, 0.05f);
}

TEST_F(ZoneBuild, FileNameZonesTakeTheRecordingsLoop) {
  const std::vector<ZoneCandidate> candidates = {{wav_96k_, std::nullopt, std::nullopt},
                                                 {"/x/Piano C3.wav", std::string("Soft"), std::nullopt}};
  // The plans name the candidates in reverse order. Zones must follow the order of the plans and
  // find their file through `candidate`. The planned root of 60 must also win over the Recording's
  // 61.5.
  ZonePlan a;
  a.candidate = 1;
  a.root = 60.0f;
  a.lo_key = 0;
  a.hi_key = 66;
  a.lo_vel = 1;
  a.hi_vel = 63;
  a.root_source = RootSource::FileName;
  // Copies the velocity range 1 to 63, so the two plans differ in candidate, root and keys.
  ZonePlan b = a;
  b.candidate = 0;
  b.root = 72.25f;
  b.lo_key = 67;
  b.hi_key = 127;
  const std::vector<Zone> zones = zone_from_plan(std::vector<ZonePlan>{a, b}, candidates, lookups_);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].recording, 1u);
  EXPECT_EQ(zones[0].root, 60.0f);
  EXPECT_FALSE(zones[0].loop_on);
  EXPECT_EQ(zones[0].end, 300u);
  EXPECT_EQ((ZoneVelRange{zones[0].lokey, zones[0].hikey}), ZoneVelRange(0, 66));
  EXPECT_EQ((ZoneVelRange{zones[0].lovel, zones[0].hivel}), ZoneVelRange(1, 63));
  EXPECT_EQ(zones[1].recording, 0u);
  EXPECT_EQ(zones[1].root, 72.25f);
  EXPECT_TRUE(zones[1].loop_on);
  EXPECT_EQ(zones[1].loop_start, 10u);
  EXPECT_EQ(zones[1].loop_end, 20u);
  EXPECT_EQ(zones[1].end, 2000u);
  // A plan has no region behind it, so tune and volume stay neutral and playback starts at the
  // first frame.
  for (const Zone& z : zones) {
    EXPECT_EQ(z.tune, 0.0f);
    EXPECT_EQ(z.volume, 0.0f);
    EXPECT_EQ(z.start, 0u);
  }

  // Names follow the order of the candidates, not of the plans. The folder comes from the
  // candidate and the root from its Recording.
  const std::vector<SampleNameInfo> names = sample_name_info(candidates, lookups_);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].stem, "held");
  EXPECT_EQ(names[0].folder, std::nullopt);
  EXPECT_EQ(names[0].root, std::nullopt);
  EXPECT_EQ(names[1].stem, "Piano C3");
  EXPECT_EQ(names[1].folder, "Soft");
  EXPECT_EQ(names[1].root, 61.5f);
}

TEST(ZoneNames, StemsOfPaths) {
  ZoneLookups lookups;
  lookups.recordings = {zone_material(zone_recording(4))};
  // Only the last suffix is cut, a leading dot starts no suffix, and a path ending in a separator
  // has an empty stem. A byte that is not valid UTF-8 turns into the replacement character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b/Cello A2 ff.wav", "Cello A2 ff"},
      {"noext", "noext"},
      {"dir/", ""},
      {"x/.hidden", ".hidden"},
      {"x/y.tar.gz", "y.tar"},
      {"bad\xFF.wav", "bad\xEF\xBF\xBD"},
  };
  std::vector<ZoneCandidate> candidates;
  for (const auto& [path, stem] : cases) {
    // One Recording serves every path, since only the text of the path matters here.
    lookups.index_of_path[path] = 0;
    candidates.push_back({path, std::nullopt, std::nullopt});
  }
  const std::vector<SampleNameInfo> names = sample_name_info(candidates, lookups);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(names[i].stem, cases[i].second) << cases[i].first;
}

TEST(ZoneRoots, DetectedPitchGivesAFractionalNote) {
  struct Case {
    double hz;
    float rate;
    std::uint8_t channels;
    float note;
  };
  // The note is 69 + 12 * log2(hz / 440). 453 Hz gives about 69.504, which shows that the result
  // is not rounded to a whole key.
  for (const Case c : {Case{440.0, 48000.0f, 1, 69.0f}, Case{220.0, 44100.0f, 2, 57.0f},
                       Case{261.6255653, 48000.0f, 1, 60.0f}, Case{453.0, 48000.0f, 1, 69.5043f}}) {
    const auto root = detect_root_note(zone_tone(c.hz, c.rate, c.channels));
    ASSERT_TRUE(root.has_value()) << c.hz;
    EXPECT_NEAR(*root, c.note, 0.02f) << c.hz;
  }
  // Silence has no pitch, so the answer is empty and not a default note.
  EXPECT_EQ(detect_root_note(zone_recording(24000)), std::nullopt);
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(ZoneLookupsDeathTest, ABrokenImportStops) {
  ZoneLookups lookups;
  auto table = std::make_shared<Material>();
  table->payload = Table{};
  lookups.recordings = {table};
  // One path leads to a payload that is not a Recording, the other to index 5 in a list of one.
  // Both stop with the same message; a path absent from the map stops in `index_of`.
  lookups.index_of_path = {{"table.wav", 0}, {"far.wav", 5}};
  EXPECT_DEATH(lookups.recording_of("table.wav"), "decoded files are Recordings");
  EXPECT_DEATH(lookups.recording_of("far.wav"), "decoded files are Recordings");
  EXPECT_DEATH(lookups.index_of("nowhere.wav"), "internal error");
}
#endif

}  // namespace
}  // namespace pellam
