#include "engine/pellam/pellam-model/material_target.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace pellam::material_target_tests {

using Kind = MaterialTargetKind;

TEST(MaterialTarget, ParsesExactlyTheFourForms) {
  struct Case {
    std::string key;
    std::optional<MaterialTarget> want;
  };
  const Case cases[] = {
      {"a.s1", MaterialTarget{Kind::SourceSlot, SoundLayer::A, 1}},
      {"b.s3", MaterialTarget{Kind::SourceSlot, SoundLayer::B, 3}},
      {"b.noi", MaterialTarget{Kind::Noise, SoundLayer::B, std::nullopt}},
      {"a.hm1.b", MaterialTarget{Kind::SpectrumB, SoundLayer::A, 1}},
      {"b.hm3.b", MaterialTarget{Kind::SpectrumB, SoundLayer::B, 3}},
      {"conv1", MaterialTarget{Kind::Convolution, std::nullopt, 1}},
      {"conv2", MaterialTarget{Kind::Convolution, std::nullopt, 2}},
      // Indexes out of range, with a leading zero or a sign.
      {"a.s0", std::nullopt},
      {"a.s4", std::nullopt},
      {"a.s01", std::nullopt},
      {"a.s+", std::nullopt},
      {"conv", std::nullopt},
      {"conv3", std::nullopt},
      {"conv01", std::nullopt},
      {"a.hm4.b", std::nullopt},
      {"a.hm0.b", std::nullopt},
      {"a.hm01.b", std::nullopt},
      // Owners of drawn data that are not targets.
      {"a.hm1", std::nullopt},
      {"a.s1.sh1", std::nullopt},
      // Layer words are exact and case-sensitive; nothing is trimmed.
      {"c.s1", std::nullopt},
      {"A.s1", std::nullopt},
      {"a.s1 ", std::nullopt},
      {"a.noise", std::nullopt},
      {"a.hm1.B", std::nullopt},
      {"a.hm1.b.x", std::nullopt},
      {"a..s1", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_material_target(c.key), c.want) << c.key;
  }
}

TEST(MaterialTarget, LabelsNameTheLayerOnlyForB) {
  const std::pair<std::string, std::string> cases[] = {
      {"a.s2", "S2"},
      {"b.s1", "Layer B S1"},
      {"a.hm3.b", "Harmonic 3 spectrum B"},
      {"b.hm1.b", "Layer B Harmonic 1 spectrum B"},
      {"a.noi", "Noise"},
      {"b.noi", "Layer B Noise"},
      {"conv2", "Convolve 2"},
      {"a.x9", "a.x9"},
      {"", ""},
  };
  for (const auto& [key, label] : cases) EXPECT_EQ(material_target_label(key), label) << key;
}

TEST(MaterialTarget, IndexTextsRefuseOverflowAndZero) {
  EXPECT_EQ(parse_index("1", 1), 1u);
  EXPECT_EQ(parse_index("4294967295", 0xFFFF'FFFFu), 0xFFFF'FFFFu);
  EXPECT_EQ(parse_index("4294967296", 0xFFFF'FFFFu), std::nullopt);
  EXPECT_EQ(parse_index("99999999999999999999999", 0xFFFF'FFFFu), std::nullopt);
  EXPECT_EQ(parse_index("0", 5), std::nullopt);
  EXPECT_EQ(parse_index("", 5), std::nullopt);
  EXPECT_EQ(parse_index("6", 5), std::nullopt);
}

}  // namespace pellam::material_target_tests
