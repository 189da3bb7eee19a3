// A whole Sound from tests/data/full_sound.json prepared into its record:
// sixteen stored patterns, curves of the three kinds, a scale and materials
// from the cache and the load table.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/src/engine.h"
#include "engine/src/models/norb44/layer/tests/material_files.h"
#include "engine/src/models/norb44/sound/norb44_sound.h"

namespace engine {
namespace {

std::filesystem::path sound_fixture_folder() {
  if (const char* data = std::getenv("TRELK_TEST_DATA"); data != nullptr && *data != '\0') return data;
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "data";
}

// The fixture writes each hash as one byte's two digits 32 times.
std::string repeated_hash(std::string_view byte) {
  std::string digits;
  for (int i = 0; i < 32; ++i) digits += byte;
  return digits;
}

// A material under one of the fixture's hashes.
pellam::MaterialRef fixture_material(std::string_view byte, bool published) {
  auto material = std::make_shared<pellam::Material>();
  material->payload = pellam::Recording{std::nullopt, {0.5f}};
  material->content_hash = *pellam::MaterialHash::parse(repeated_hash(byte));
  return material_test::hold_material(material, published);
}

TEST(EngineSoundFixture, TheFullSoundGivesItsPatternsCurvesScaleAndMaterials) {
  std::ifstream in(sound_fixture_folder() / "full_sound.json", std::ios::binary);
  ASSERT_TRUE(in);
  const nlohmann::json document = nlohmann::json::parse(in);
  const pellam::MaterialRef piano = fixture_material("a1", true);
  const pellam::MaterialRef glass = fixture_material("b2", false);
  const pellam::MaterialRef room = fixture_material("c3", false);

  const PreparedSoundRef record = Engine::prepare_sound(document);
  ASSERT_NE(record, nullptr);
  const PatternSetup& patterns = record->patterns;

  using pellam::StepLane;
  const auto lane = [](StepLane l) { return static_cast<std::size_t>(l); };
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const auto slot = static_cast<float>(i);
    for (const auto& [set, first_pitch] :
         {std::pair{&patterns.patterns_a, slot - 3.0f}, std::pair{&patterns.patterns_b, 3.0f - slot}}) {
      const pellam::StepPattern& p = (*set)[i];
      EXPECT_EQ(p.lengths[lane(StepLane::Gate)], i + 1);
      EXPECT_EQ(p.lengths[lane(StepLane::Pitch)], 16 + i);
      EXPECT_EQ(p.lengths[lane(StepLane::Mod)], 16);
      EXPECT_EQ(p.gate[0], i % 4);
      EXPECT_EQ(p.gate[3], 2);
      EXPECT_EQ(p.gate[4], 1);  // past the written steps: the default
      EXPECT_EQ(p.pitch[0], first_pitch);
      EXPECT_EQ(p.pitch[1], 7.0f);
      EXPECT_EQ(p.slide[0], 0);
      EXPECT_EQ(p.slide[1], 1);
      EXPECT_EQ(p.vel[0], 100 + i);
      EXPECT_EQ(p.locks[lane(StepLane::Pitch)], (1u << 0) | (1u << i));
      EXPECT_EQ(p.dice[lane(StepLane::Mod)], 0.125f * slot);
      EXPECT_EQ(p.dice[lane(StepLane::Gate)], 0.5f);
    }
  }

  ASSERT_NE(patterns.curves, nullptr);
  EXPECT_TRUE(patterns.has_curves);
  EXPECT_EQ(patterns.curves->points.at("lfo.1").size(), 3u);
  EXPECT_EQ(patterns.curves->points.at("lfo.1")[1].c, 0.25f);
  const pellam::DocEnvelope& envelope = patterns.curves->envelopes.at("env.1");
  EXPECT_EQ(envelope.stages.size(), 2u);
  EXPECT_EQ(envelope.sustain, 1u);
  EXPECT_EQ(envelope.loop_range, (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
  EXPECT_EQ(patterns.curves->spectra.at("a.hm1"), (std::vector<float>{1.0f, 0.5f, 0.25f, 0.125f}));
  // C major.
  EXPECT_EQ(patterns.scale_mask, 0b1010'1011'0101);

  // The held document is the whole upgraded one.
  ASSERT_NE(patterns.doc, nullptr);
  EXPECT_EQ(patterns.doc->at("norb44v"), 2);
  EXPECT_EQ(patterns.doc->at("variations"), document.at("variations"));

  const MaterialSlot& materials = record->materials;
  EXPECT_TRUE(materials.assigned);
  EXPECT_EQ(materials.layer_a->sources[0], piano);
  EXPECT_EQ(materials.layer_a->sources[1], nullptr);  // its entry's hash is broken
  EXPECT_EQ(materials.layer_b->spectra_b[1], glass);
  EXPECT_EQ(materials.layer_b->noise, piano);
  EXPECT_EQ(materials.conv1, room);
  EXPECT_EQ(materials.layer_a->noise, nullptr);
}

}  // namespace
}  // namespace engine
