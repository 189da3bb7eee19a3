/*
 * Runs tables of inputs and expected results through the error texts, number formatting, memory
 * estimates, progress and recording lists of the material records. The table tests check their
 * rows with EXPECT, so a failing row does not hide the rows after it. Texts are compared whole,
 * which makes spacing, units and decimals part of the contract. The memory test builds on itself:
 * its zone material is measured again after an analysis is attached and then grown.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-material/material_records.h"

namespace {

using pellam::MaterialError;

TEST(MaterialRecords, ErrorTextsAreTheUsersLines) {
  const struct {
    MaterialError error;
    std::string text;
  } cases[] = {
      {{MaterialError::NotBuilt{}}, "not built"},
      {MaterialError::unreadable("the file holds no audio"), "unreadable: the file holds no audio"},
      {MaterialError::over_limit("1 GiB could not be allocated"), "over a limit: 1 GiB could not be allocated"},
      {{MaterialError::Duration{750.0, 600.0f}}, "12.5 minutes is over the 10 minute limit"},
      {{MaterialError::Duration{754.2, 600.0f}}, "12.6 minutes is over the 10 minute limit"},
      // The limit keeps its shortest single-precision form, fraction and all.
      {{MaterialError::Duration{60.0, 30.0f}}, "1.0 minutes is over the 0.5 minute limit"},
      {{MaterialError::Duration{59.0, 1.0f}}, "1.0 minutes is over the 0.016666668 minute limit"},
      {{MaterialError::Size{268'435'457, 1024, 268'435'456}},
       "importing 1 KiB would take the Sound's Materials to 256 MiB, over the 256 MiB limit"},
      {{MaterialError::Size{268'435'460, 4, 268'435'456}},
       "importing 4 B would take the Sound's Materials to 256 MiB, over the 256 MiB limit"},
      {{MaterialError::Zones{300, 256}}, "300 zones is over the limit of 256"},
      {MaterialError::cancelled(), "cancelled"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_text(), c.text);
}

// The unit is picked before rounding: 1,048,575 bytes is below 1 MiB, so it stays in KiB, where
// 1023.999 rounds up to 1024.
TEST(MaterialRecords, ByteSizesRoundTiesToEvenAndDropTrailingZeros) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1 KiB"},
      {1280, "1.2 KiB"},  // 1.25: the tie goes to the even digit
      {1536, "1.5 KiB"},
      {1792, "1.8 KiB"},  // 1.75: the tie goes to the even digit, upwards
      {1'048'575, "1024 KiB"},
      {1'048'576, "1 MiB"},
      {268'435'456, "256 MiB"},
      {1'073'741'823, "1024 MiB"},
      {1'073'741'824, "1 GiB"},
      {1'610'612'736, "1.5 GiB"},
      {1'084'479'242, "1.01 GiB"},
      {std::numeric_limits<std::uint64_t>::max(), "17179869184 GiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(pellam::byte_size_text(c.bytes), c.text) << c.bytes;
}

// A point left bare by the trimming goes too: 0.04 at one decimal becomes 0.0, then 0.
TEST(MaterialRecords, DecimalTextIsTheExactValueRounded) {
  const struct {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {2.5, 0, "2"},       // no point, nothing trimmed
      {3.5, 0, "4"},
      {100.0, 0, "100"},   // zeros before the point stay
      {100.0, 2, "100"},
      {0.125, 2, "0.12"},  // an exact tie
      {0.375, 2, "0.38"},
      {0.15, 1, "0.1"},    // 0.15 is stored just below the tie
      {0.35, 1, "0.3"},
      {0.45, 1, "0.5"},    // and 0.45 just above it
      {-1.25, 1, "-1.2"},
      {0.04, 1, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(pellam::trim_decimal_text(c.value, c.decimals), c.text) << c.value;
}

TEST(MaterialRecords, MemoryEstimateCountsPayloadRecordAndAnalysis) {
  pellam::Material recording;
  pellam::Recording stereo;
  stereo.samples.resize(2'000'000);
  stereo.channels = 2;
  recording.payload = std::move(stereo);
  // The samples of both channels are counted together: 2,000,000 x 4 bytes, plus 64.
  EXPECT_EQ(pellam::material_memory_estimate(recording), 8'000'064u);

  pellam::Material zones;
  pellam::ZoneSet twelve;
  twelve.zones.resize(12);
  zones.payload = std::move(twelve);
  // 12 zones at 40 bytes are 480, plus the same 64.
  EXPECT_EQ(pellam::material_memory_estimate(zones), 544u);

  pellam::Material table;
  pellam::Table frames;
  for (std::size_t j = 0; j < pellam::kTableLevels; ++j) frames.levels[j].resize(2 * pellam::table_level_length(j));
  frames.frames = 2;
  table.payload = std::move(frames);
  EXPECT_EQ(pellam::material_memory_estimate(table), 2u * 44'032u + 64u);

  // An analysis adds its fixed record, its spectrum values and its partials.
  auto analysis = std::make_shared<pellam::SoundAnalysis>();
  // The material shares this object, so resizing it below changes the next estimate without
  // attaching it again.
  zones.analysis = analysis;
  EXPECT_EQ(pellam::material_memory_estimate(zones), 544u + 160u);
  analysis->frames.resize(3);
  analysis->partials.resize(5);
  // 4 x 3 x 1025 is 12,300 and 12 x 5 is 60, so the total is 13,064.
  EXPECT_EQ(pellam::material_memory_estimate(zones), 544u + 160u + 4u * 3u * 1025u + 12u * 5u);
}

// NaN is the delicate row: it fails every ordered comparison, so std::clamp would hand it back
// unchanged.
TEST(MaterialRecords, ProgressIsKeptWithinZeroToOne) {
  pellam::PlainJobContext job;
  const struct {
    float given;
    float stored;
  } cases[] = {
      {0.25f, 0.25f},
      {-0.5f, 0.0f},
      {2.0f, 1.0f},
      {1.0f, 1.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {std::numeric_limits<float>::infinity(), 1.0f},
      {-std::numeric_limits<float>::infinity(), 0.0f},
  };
  for (const auto& c : cases) {
    job.set_progress(c.given);
    EXPECT_EQ(job.progress(), c.stored) << c.given;
  }
  EXPECT_FALSE(job.is_cancelled());
  job.cancel();
  EXPECT_TRUE(job.is_cancelled());
}

TEST(MaterialRecords, RecordingsOfKeepsTheOrder) {
  std::vector<pellam::MaterialRef> materials;
  for (float rate : {44100.0f, 22050.0f}) {
    auto material = std::make_shared<pellam::Material>();
    pellam::Recording recording;
    recording.rate = rate;
    material->payload = std::move(recording);
    materials.push_back(material);
  }
  const auto recordings = pellam::recordings_of(materials);
  // The indexing below needs two entries, so a wrong size ends the test here.
  ASSERT_EQ(recordings.size(), 2u);
  EXPECT_EQ(recordings[0], materials[0]->recording());
  EXPECT_EQ(recordings[1]->rate, 22050.0f);
  EXPECT_TRUE(pellam::recordings_of({}).empty());
}

}  // namespace
