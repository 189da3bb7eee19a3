/*
 * Feeds small synthetic recordings through each step that turns audio into a Table and compares
 * the results with values worked out by hand. A recording is cut into frames of 2,048 samples by
 * whole frames, equal slices or detected cycles. The frames are then evened in loudness, copied
 * into band-limited levels, and hashed and named as a Material. Separate tests call the cutting,
 * resampling, normalising and level building directly. The later ones run table_from_recording and
 * table_from_recordings from end to end, where checks on the input must come before the check on
 * the byte budget. The helpers at the top give repeatable signals, so exact comparisons hold from
 * run to run.
 */
#include "engine/pellam/pellam-material/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/pellam/pellam-material/material_hash.h"

namespace pellam {
namespace {

constexpr double kTablePi = 3.141592653589793;

// The channel count is fixed at one here. A test that needs interleaved stereo overwrites channels
// afterwards and leaves the samples as they are.
Recording table_mono(std::vector<float> samples, float rate = 48000.0f) {
  Recording r;
  r.samples = std::move(samples);
  r.rate = rate;
  r.channels = 1;
  return r;
}

// Cycles counts periods over the whole buffer, not per second, so a whole number makes the end
// join the start without a step. Sample 0 equals the offset. The same call with another length
// gives the same wave at another resolution, which the resampling and level tests use as their
// expected result.
std::vector<float> table_sine(std::size_t length, double cycles, double amplitude = 1.0, double offset = 0.0) {
  std::vector<float> out(length);
  for (std::size_t i = 0; i < length; ++i) {
    out[i] = static_cast<float>(offset + amplitude * std::sin(2.0 * kTablePi * cycles * static_cast<double>(i) /
                                                              static_cast<double>(length)));
  }
  return out;
}

// A linear congruential generator whose unsigned arithmetic wraps at 2^32, so a seed gives the
// same noise on any platform. Dropping the low 8 bits leaves 24, which a float holds exactly, and
// the result lies in [-1, 1).
std::vector<float> table_noise(std::size_t length, std::uint32_t seed) {
  std::vector<float> out(length);
  for (float& v : out) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f * 2.0f - 1.0f;
  }
  return out;
}

// Standard deviation around the mean, so a constant offset adds nothing. A square wave of level L
// gives L, and whole cycles of a sine of amplitude A give A / sqrt(2). The frame must not be
// empty, because the mean divides by its size.
double table_deviation(const std::vector<float>& frame) {
  double mean = 0.0;
  for (const float v : frame) mean += v;
  mean /= static_cast<double>(frame.size());
  double squares = 0.0;
  for (const float v : frame) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / static_cast<double>(frame.size()));
}

TEST(TableCut, RefusalsNameTheirCause) {
  struct Case {
    std::size_t samples;
    std::uint8_t channels;
    TableCut cut;
    MaterialError error;
  };
  // Cycles and Slices share one length check, while Frames has its own message even for 63
  // samples. Zero is a multiple of 2,048 and is still refused. The last case is 257 * 2,048 =
  // 526,336 samples, so it passes the whole-frame check and fails only on the count.
  const Case cases[] = {
      {63, 1, TableCut::Cycles, MaterialError::unreadable("the file is too short to make a Table")},
      {63, 1, TableCut::Slices, MaterialError::unreadable("the file is too short to make a Table")},
      // Two channels are one sample a frame after mixing.
      {126, 2, TableCut::Slices, MaterialError::unreadable("the file is too short to make a Table")},
      {63, 1, TableCut::Frames,
       MaterialError::unreadable("63 samples is not a whole number of 2,048-sample frames")},
      {0, 1, TableCut::Frames, MaterialError::unreadable("0 samples is not a whole number of 2,048-sample frames")},
      {2049, 1, TableCut::Frames,
       MaterialError::unreadable("2049 samples is not a whole number of 2,048-sample frames")},
      {526'336, 1, TableCut::Frames, MaterialError::over_limit("257 frames is over the 256 of a Table")},
  };
  for (const Case& c : cases) {
    Recording r = table_mono(std::vector<float>(c.samples, 0.25f));
    // The sample vector keeps its size, so the 126 values become 63 stereo frames.
    r.channels = c.channels;
    const auto cut = cut_table_frames(r, c.cut, 8);
    ASSERT_FALSE(cut.has_value()) << c.samples;
    EXPECT_EQ(cut.error(), c.error) << c.samples;
  }
}

TEST(TableCut, WholeFramesAreTakenAsTheyAre) {
  // Loud on purpose: whole frames are neither evened out nor limited.
  std::vector<float> samples(kTableMaxFrames * kTableFrameLength);
  // Values run from -3 to 37.98, far outside [-1, 1], so limiting or evening would show at once.
  // The pattern repeats every 4,099 samples, which is no multiple of the frame length, so
  // neighbouring frames differ and a wrong offset is caught.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 4099) * 0.01f - 3.0f;
  // The requested count of 1 has no effect with Frames: the length alone decides, and 256 frames
  // come back.
  const auto cut = cut_table_frames(table_mono(samples), TableCut::Frames, 1);
  ASSERT_TRUE(cut.has_value());
  ASSERT_EQ(cut->frames.size(), 256u);
  EXPECT_FALSE(cut->pitch_hz.has_value());
  // Steps of 85 visit frames 0, 85, 170 and 255, so both the first and the last frame are
  // compared.
  for (std::size_t f = 0; f < 256; f += 85) {
    const std::vector<float> expected(samples.begin() + static_cast<std::ptrdiff_t>(f * kTableFrameLength),
                                      samples.begin() + static_cast<std::ptrdiff_t>((f + 1) * kTableFrameLength));
    EXPECT_EQ(cut->frames[f], expected) << f;
  }
}

TEST(TableCut, FrameCountIsOneToTwoHundredFiftySix) {
  const Recording noise = table_mono(table_noise(48'000, 7));
  struct Case {
    TableCut cut;
    std::size_t requested;
    std::size_t frames;
  };
  // A request for 0 is raised to 1 and one for 300 is lowered to 256, without an error. Noise has
  // no period to find, yet Cycles still has to keep to the same range.
  const Case cases[] = {{TableCut::Slices, 0, 1}, {TableCut::Slices, 300, 256}, {TableCut::Cycles, 0, 1},
                        {TableCut::Slices, 5, 5}};
  for (const Case& c : cases) {
    const auto cut = cut_table_frames(noise, c.cut, c.requested);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->frames.size(), c.frames) << c.requested;
    for (const auto& frame : cut->frames) EXPECT_EQ(frame.size(), kTableFrameLength);
  }
  // One slice is the whole run taken as one cycle; alone, it is its own
  // loudness target.
  const auto whole = cut_table_frames(noise, TableCut::Slices, 1);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->frames[0], resample_cycle(noise.samples, kTableFrameLength));
}

TEST(TableCut, SlicesOfAShortRunStayInsideIt) {
  // 64 samples into 256 frames: the last slices would start past d - 2 and
  // need samples beyond the end; they are held to the run's last two.
  std::vector<float> ramp(64);
  // A ramp gives each sample its own value, so two slices match only when they are taken from the
  // same place.
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 32.0f - 1.0f;
  const auto cut = cut_table_frames(table_mono(ramp), TableCut::Slices, 256);
  ASSERT_TRUE(cut.has_value());
  ASSERT_EQ(cut->frames.size(), 256u);
  // 64 samples over 256 frames is a quarter sample a frame, so frame 248 starts at 248 / 4 = 62,
  // exactly d - 2. Frames 249 to 255 would start later and are held there, which makes them equal,
  // while frame 247 starts earlier and differs.
  for (std::size_t f = 248; f < 256; ++f) EXPECT_EQ(cut->frames[f], cut->frames[248]) << f;
  EXPECT_NE(cut->frames[247], cut->frames[248]);

  // Frame 248 is the last two samples taken as one cycle, evened out.
  const std::vector<float> tail = resample_cycle(std::span<const float>(ramp).subspan(62, 2), kTableFrameLength);
  // Evening out multiplies a whole frame by one gain, so the first sample is enough to recover it.
  // The other samples must then follow the same ratio.
  const double ratio = cut->frames[248][0] / tail[0];
  for (std::size_t k = 0; k < kTableFrameLength; k += 97) {
    EXPECT_NEAR(cut->frames[248][k], tail[k] * ratio, 1e-5) << k;
  }
  for (const auto& frame : cut->frames) {
    for (const float v : frame) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(TableCut, ASawtoothIsCutAtItsPeriod) {
  constexpr float kRate = 44'100.0f;
  std::vector<float> saw(44'100);
  for (std::size_t i = 0; i < saw.size(); ++i) {
    // The phase counts periods, and its fractional part gives the position inside the current one.
    // At 110 Hz a period is 44,100 / 110 = 400.91 samples, so the cuts cannot all fall on whole
    // samples.
    const double phase = 110.0 * static_cast<double>(i) / kRate;
    saw[i] = static_cast<float>(2.0 * (phase - std::floor(phase)) - 1.0);
  }
  const Recording r = table_mono(saw, kRate);
  const auto cut = cut_table_frames(r, TableCut::Cycles, 8);
  ASSERT_TRUE(cut.has_value());
  ASSERT_TRUE(cut->pitch_hz.has_value());
  // The expected 401.03 samples is the detector's own estimate, about 0.12 above the ideal 400.91.
  // The tolerance of 0.05 pins that estimate, and 44,100 / 401.03 gives the 109.97 Hz checked
  // next.
  EXPECT_NEAR(kRate / *cut->pitch_hz, 401.03, 0.05);
  EXPECT_NEAR(*cut->pitch_hz, 109.97, 0.01);
  ASSERT_EQ(cut->frames.size(), 8u);
  for (const auto& frame : cut->frames) {
    // Each frame starts on an upward zero crossing of the ramp and holds one
    // whole period: it rises from 0 and wraps once, half a frame in.
    EXPECT_NEAR(frame[0], 0.0f, 0.02f);
    // A ramp that starts at 0 and wraps at sample 1,024 is near 0.2 at sample 200 and near -0.7 at
    // 1,300. Those two signs fix both the direction and the place of the wrap.
    EXPECT_GT(frame[200], 0.0f);
    EXPECT_LT(frame[1300], 0.0f);
    EXPECT_NEAR(frame[512], cut->frames[0][512], 0.02f);
  }

  const auto table = table_from_recording(r, TableCut::Cycles, 8, "saw", "Imported from saw", 0,
                                          kLoaderLimits.max_bytes);
  ASSERT_TRUE(table.has_value());
  // The pitch is written with one decimal, so the measured 109.97 Hz reads as 110.0.
  EXPECT_EQ(table->description, "Imported from saw as a Table of 8 frames cut at 110.0 Hz");
  EXPECT_EQ(table->table()->frames, 8u);
}

TEST(TableCut, NoiseHasNoPeriodAndIsSliced) {
  const Recording noise = table_mono(table_noise(44'100, 11), 44'100.0f);
  const auto table = table_from_recording(noise, TableCut::Cycles, 4, "n", "Imported from n", 0,
                                          kLoaderLimits.max_bytes);
  ASSERT_TRUE(table.has_value());
  // When Cycles finds no period the recording is cut into equal slices, and the text says so and
  // gives no pitch.
  EXPECT_EQ(table->description, "Imported from n as a Table of 4 equal frames");
  const auto sliced = table_from_recording(noise, TableCut::Slices, 4, "n", "Relocated from a file", 0,
                                           kLoaderLimits.max_bytes);
  ASSERT_TRUE(sliced.has_value());
  EXPECT_EQ(sliced->description, "Relocated from a file as a Table of 4 equal frames");
  // Equal hashes show that the fallback yields the same samples as asking for Slices directly. The
  // two descriptions differ, so the text takes no part in the hash.
  EXPECT_EQ(sliced->content_hash, table->content_hash);
}

TEST(TableResample, KeepsOneCycle) {
  // An empty cycle gives silence of the requested length, so a caller gets a full frame even then.
  EXPECT_EQ(resample_cycle({}, 5), std::vector<float>(5, 0.0f));
  const std::vector<float> same = table_noise(300, 3);
  // Equal lengths must return the input bit for bit, with no filtering. Noise would show even a
  // slight smoothing.
  EXPECT_EQ(resample_cycle(same, 300), same);

  // Growing and shrinking a low harmonic keeps it; a constant stays
  // constant because the weights are divided out.
  struct Case {
    std::size_t from;
    std::size_t to;
  };
  // The pairs cover growing by 8, halving, a ratio that is not whole (2,048 / 333) and a strong
  // shrink. At 100 samples harmonic 3 is still far below the limit of 50, so it has to survive.
  for (const Case c : {Case{256, 2048}, Case{4096, 2048}, Case{333, 2048}, Case{2048, 100}}) {
    const std::vector<float> out = resample_cycle(table_sine(c.from, 3.0), c.to);
    const std::vector<float> expected = table_sine(c.to, 3.0);
    ASSERT_EQ(out.size(), c.to);
    for (std::size_t i = 0; i < c.to; ++i) ASSERT_NEAR(out[i], expected[i], 2e-4) << c.from << " " << i;
    const std::vector<float> flat = resample_cycle(std::vector<float>(c.from, 0.5f), c.to);
    for (const float v : flat) ASSERT_NEAR(v, 0.5f, 1e-6);
  }
}

TEST(TableNormalise, EvensToTheUpperMedianAndKeepsSilence) {
  // Alternating signs over an even length give a mean of 0, so the deviation of the frame is the
  // level itself.
  auto square = [](float level) {
    std::vector<float> frame(64);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = i % 2 == 0 ? level : -level;
    return frame;
  };
  std::vector<std::vector<float>> frames = {square(0.1f), std::vector<float>(64, 0.0f), square(0.4f), square(0.2f)};
  // The sounding frames have deviations 0.1, 0.2 and 0.4, so the target is 0.2 and the gains are
  // 2, 0.5 and 1. The silent frame has no deviation to scale by and stays as it is.
  normalise_frames(frames);
  EXPECT_EQ(frames[1], std::vector<float>(64, 0.0f));
  for (const std::size_t f : {0u, 2u, 3u}) EXPECT_NEAR(table_deviation(frames[f]), 0.2, 1e-6) << f;

  // Two loud frames: the upper of the two is the target, then the peak is
  // brought down to 1 for all. A frame holding a NaN has no deviation, so it
  // is only limited, and the NaN is no peak.
  std::vector<float> broken = square(0.9f);
  broken[5] = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::vector<float>> loud = {square(0.5f), square(3.0f), broken};
  normalise_frames(loud);
  EXPECT_FLOAT_EQ(loud[1][0], 1.0f);
  EXPECT_FLOAT_EQ(loud[1][1], -1.0f);
  EXPECT_NEAR(loud[0][0], 1.0f, 1e-6);  // scaled by 6, then by 1/3
  EXPECT_NEAR(loud[2][0], 0.3f, 1e-6);
  // Normalising leaves the NaN in place; build_table_levels is the step that turns such samples
  // into silence.
  EXPECT_TRUE(std::isnan(loud[2][5]));
}

TEST(TableLevels, BandLimitedCopiesOfEachFrame) {
  const std::vector<float> sine = table_sine(kTableFrameLength, 4.0, 0.5);
  std::vector<float> with_dc = table_sine(kTableFrameLength, 4.0, 0.5, 0.1);
  // The three frames are the same wave in three forms: as wanted, with an offset of 0.1, and at
  // half the length. All of them should end up alike in the levels.
  const auto levels = build_table_levels({sine, with_dc, table_sine(1024, 4.0, 0.5)});
  // A level stores its frames end to end, so sample k of frame f is at f * table_level_length(j) +
  // k. The loops below index by this rule.
  for (std::size_t j = 0; j < kTableLevels; ++j) ASSERT_EQ(levels[j].size(), 3 * table_level_length(j)) << j;

  // Already band-limited: level 0 is the frame itself, bit for bit.
  EXPECT_TRUE(std::equal(sine.begin(), sine.end(), levels[0].begin()));
  // The DC offset is dropped at every level, level 0 included; a frame of
  // another length is rebuilt too.
  for (std::size_t f = 1; f < 3; ++f) {
    for (std::size_t k = 0; k < kTableFrameLength; ++k) {
      ASSERT_NEAR(levels[0][f * kTableFrameLength + k], sine[k], 2e-4) << f << " " << k;
    }
  }
  // Harmonic 4 survives up to level 7 (harmonics to 7) and is gone at 8.
  for (std::size_t j = 1; j < kTableLevels; ++j) {
    const std::size_t length = table_level_length(j);
    const bool kept = j <= 7;
    // The expected wave is drawn at the level's own length, so amplitude and phase must both stay
    // put as the levels shrink. From level 8 on an amplitude of 0 makes it plain silence.
    const std::vector<float> expected = table_sine(length, 4.0, kept ? 0.5 : 0.0);
    for (std::size_t f = 0; f < 3; ++f) {
      for (std::size_t k = 0; k < length; ++k) {
        ASSERT_NEAR(levels[j][f * length + k], expected[k], 2e-4) << j << " " << f << " " << k;
      }
    }
  }
}

// Band-limiting blends samples with one another, so one infinity or NaN let through would spread
// beyond its own place. The check therefore reads every sample of every level.
TEST(TableLevels, NonFiniteSamplesCountAsSilence) {
  std::vector<float> frame = table_sine(kTableFrameLength, 2.0, 0.5);
  frame[100] = std::numeric_limits<float>::infinity();
  frame[900] = std::numeric_limits<float>::quiet_NaN();
  const auto levels = build_table_levels({frame});
  for (const auto& level : levels) {
    for (const float v : level) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(TableMake, HashesLevelZeroAndCutsTheDescription) {
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "\xC3\xA9";  // e acute, two bytes
  const Material m = make_table({table_sine(kTableFrameLength, 1.0)}, "one", long_text);
  ASSERT_EQ(m.kind(), MaterialKind::Table);
  EXPECT_EQ(m.name, "one");
  // The text holds 300 characters in 600 bytes. The cut counts characters, not bytes, so 280 of
  // them leave 560 bytes and no character is split.
  EXPECT_EQ(m.description.size(), 560u);  // 280 characters
  // The hash covers level 0 alone, which holds the full-length frames.
  EXPECT_EQ(m.content_hash, hash_samples(m.table()->levels[0]));
  EXPECT_EQ(m.table()->frames, 1u);
  EXPECT_EQ(m.analysis, nullptr);
}

TEST(TableBudget, CostIsCheckedAfterTheInputs) {
  const Recording one = table_mono(table_noise(kTableFrameLength, 5));
  const Recording full = table_mono(table_noise(kTableMaxFrames * kTableFrameLength, 6));
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const Recording* recording;
    std::uint64_t used;
    std::uint64_t limit;
    std::optional<MaterialError> error;
  };
  // The costs follow from 44,032 bytes a frame plus 64 once: 44,096 for one frame and 11,272,256
  // for 256. A total equal to the limit passes and one byte more fails. Size holds the new total,
  // the bytes being added and the limit. In the fourth case max - 10 + 44,096 would wrap round to
  // 44,085 and seem to fit, so the sum must stop at max.
  const Case cases[] = {
      {&one, 0, 44'096, std::nullopt},
      {&one, 0, 44'095, MaterialError{MaterialError::Size{44'096, 44'096, 44'095}}},
      {&one, 100, 44'195, MaterialError{MaterialError::Size{44'196, 44'096, 44'195}}},
      {&one, max - 10, max - 1, MaterialError{MaterialError::Size{max, 44'096, max - 1}}},
      {&full, 0, 11'272'256, std::nullopt},
      {&full, 0, 11'272'255, MaterialError{MaterialError::Size{11'272'256, 11'272'256, 11'272'255}}},
  };
  for (const Case& c : cases) {
    const auto table = table_from_recording(*c.recording, TableCut::Frames, 1, "r", "x", c.used, c.limit);
    EXPECT_EQ(table.has_value(), !c.error) << c.limit;
    if (c.error && !table) {
      EXPECT_EQ(table.error(), *c.error);
    }
  }
  // A cutting error comes first, whatever the budget.
  const auto short_one = table_from_recording(table_mono(std::vector<float>(10, 0.1f)), TableCut::Cycles, 1, "r",
                                              "x", 0, 0);
  // A budget of 0 would refuse a Table of any size, so getting the length error proves the order
  // of the checks.
  ASSERT_FALSE(short_one.has_value());
  EXPECT_EQ(short_one.error(), MaterialError::unreadable("the file is too short to make a Table"));
}

TEST(TableFromFiles, OneFrameAFile) {
  std::vector<Recording> recordings;
  recordings.push_back(table_mono(table_sine(500, 1.0, 0.3)));
  Recording stereo;
  stereo.channels = 2;
  // Both channels carry the same value, so the mix should equal the mono sine at amplitude 0.6.
  for (const float v : table_sine(700, 2.0, 0.6)) {
    stereo.samples.push_back(v);
    stereo.samples.push_back(v);
  }
  recordings.push_back(stereo);
  recordings.push_back(table_mono(std::vector<float>(900, 0.0f)));
  // The pointers are taken after the last push_back, because a growing vector may move its
  // elements and leave earlier pointers dangling.
  const std::vector<const Recording*> list = {&recordings[0], &recordings[1], &recordings[2]};

  const auto table = table_from_recordings(list, "first", "Imported 3 files as a Table, a file a frame", 0,
                                           kLoaderLimits.max_bytes);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(table->name, "first");
  EXPECT_EQ(table->description, "Imported 3 files as a Table, a file a frame");
  ASSERT_EQ(table->table()->frames, 3u);
  // Both files brought to the upper median deviation (the louder one);
  // the silent one stays silent.
  const auto& level0 = table->table()->levels[0];
  const std::vector<float> first(level0.begin(), level0.begin() + 2048);
  const std::vector<float> second(level0.begin() + 2048, level0.begin() + 4096);
  // The sounding deviations are 0.3 / sqrt(2) and 0.6 / sqrt(2), and the upper of these two is the
  // target. If the silent file were counted, the middle of the three would be 0.3 / sqrt(2), so
  // this also shows that silence is left out.
  EXPECT_NEAR(table_deviation(first), 0.6 / std::sqrt(2.0), 1e-4);
  EXPECT_NEAR(table_deviation(second), 0.6 / std::sqrt(2.0), 1e-4);
  EXPECT_NEAR(second[256], 0.6f, 1e-4);  // two cycles: a crest an eighth in
  for (std::size_t k = 4096; k < 6144; ++k) ASSERT_EQ(level0[k], 0.0f);

  struct Case {
    std::size_t count;
    std::uint64_t limit;
    MaterialError error;
  };
  // The first two cases have a limit of 0 and still report the file count, so the count is checked
  // before the budget. 256 files pass the count and miss the budget by one byte.
  const Case cases[] = {
      {0, 0, MaterialError::unreadable("no files to make a Table from")},
      {257, 0, MaterialError::over_limit("257 files is over the 256 frames of a Table")},
      {256, 11'272'255, MaterialError{MaterialError::Size{11'272'256, 11'272'256, 11'272'255}}},
  };
  for (const Case& c : cases) {
    // The list repeats one pointer, and the cost is still that of 256 frames: equal files are not
    // merged.
    const std::vector<const Recording*> many(c.count, &recordings[0]);
    const auto refused = table_from_recordings(many, "x", "y", 0, c.limit);
    ASSERT_FALSE(refused.has_value()) << c.count;
    EXPECT_EQ(refused.error(), c.error) << c.count;
  }
}

}  // namespace
}  // namespace pellam
