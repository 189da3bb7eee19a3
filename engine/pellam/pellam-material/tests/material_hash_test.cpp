#include <bit>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-material/material.h"
#include "engine/pellam/pellam-material/material_hash.h"

namespace {

// The empty run gives SHA-256's well-known digest of the empty message.
TEST(MaterialHash, TextIsThePrefixAndLowerCaseDigits) {
  const auto hash = pellam::hash_samples(std::vector<float>{});
  EXPECT_EQ(hash.to_text(), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  pellam::MaterialHash counting;
  for (std::size_t i = 0; i < 32; ++i) counting.bytes[i] = static_cast<std::uint8_t>(i * 8 + 7);
  const std::string text = counting.to_text();
  EXPECT_EQ(text.size(), 71u);
  EXPECT_EQ(text.substr(0, 13), "sha256:070f17");
  EXPECT_EQ(text.substr(65), "eff7ff");
}

TEST(MaterialHash, BitPatternsAreHashedAsStored) {
  const float nan_a = std::numeric_limits<float>::quiet_NaN();
  const float nan_b = std::bit_cast<float>(0x7fc00001u);
  EXPECT_NE(pellam::hash_samples(std::vector<float>{0.0f}), pellam::hash_samples(std::vector<float>{-0.0f}));
  EXPECT_NE(pellam::hash_samples(std::vector<float>{nan_a}), pellam::hash_samples(std::vector<float>{nan_b}));
  EXPECT_EQ(pellam::hash_samples(std::vector<float>{0.25f, -1.0f}), pellam::hash_samples(std::vector<float>{0.25f, -1.0f}));
  EXPECT_NE(pellam::hash_samples(std::vector<float>{0.25f, -1.0f}), pellam::hash_samples(std::vector<float>{-1.0f, 0.25f}));
}

TEST(MaterialRecords, KindsFollowDeclarationOrderAndTableLevelsTheirLengths) {
  pellam::Material material;
  EXPECT_EQ(material.kind(), pellam::MaterialKind::Table);
  material.payload = pellam::Recording{};
  EXPECT_EQ(material.kind(), pellam::MaterialKind::Recording);
  EXPECT_NE(material.recording(), nullptr);
  material.payload = pellam::ZoneSet{};
  EXPECT_EQ(material.kind(), pellam::MaterialKind::ZoneSet);
  const std::size_t lengths[] = {2048, 4096, 2048, 1024, 512, 256, 256, 256, 256, 256};
  std::size_t total = 0;
  for (std::size_t j = 0; j < pellam::kTableLevels; ++j) {
    EXPECT_EQ(pellam::table_level_length(j), lengths[j]) << j;
    total += lengths[j];
  }
  // A Table frame is counted as 11,008 values against the byte budget.
  EXPECT_EQ(total, 11008u);
  pellam::Recording stereo;
  stereo.channels = 2;
  stereo.samples.assign(10, 0.0f);
  EXPECT_EQ(stereo.frame_count(), 5u);
}

}  // namespace
