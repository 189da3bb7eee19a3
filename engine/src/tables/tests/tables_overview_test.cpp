// Every table of this component on the fixture that triggers it (the Steps
// kit with its voice rows, the two-oscillator base with its output table):
// how many controls it places, and that they close the design's list from
// its first name to its last.

#include <cstddef>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

TEST(TablesOverview, EachFixtureEndsWithItsTablesControlsInOrder) {
  struct Case {
    std::string_view fixture;
    std::size_t count;
    std::string_view first;
    std::string_view last;
  };
  const Case cases[] = {
      {"octet", 137, "upper.lfo_rate", "volume"},
      {"stack", 118, "voice_mode", "gate_level_16"},
      {"titan", 81, "l1_pw", "voices"},
      {"pocket", 19, "shape", "rear_view"},
      {"sextet", 61, "osc1_freq", "fx_mix"},
      {"triple", 65, "osc1_octave", "rear_view"},
      {"vector", 60, "osc_a_wave", "voice_mode"},
      {"operator", 138, "op1_on", "modw_bias"},
      {"quint", 50, "a_freq", "tuning"},
      {"spark", 10, "voice_bass", "accent"},
      {"steps", 46, "tempo", "ma_decay"},
      {"touch", 11, "low_pitch", "noise_mix"},
      {"console", 254, "voice_level", "clave_step_16"},
      {"split", 84, "lower.a_wave", "effect_intensity"},
      {"strain", 93, "volume", "osc1_fm"},
      {"station", 185, "t1.wave1", "steps_per_measure"},
      {"table", 42, "voice_mode", "reference_pitch"},
      {"duophonic", 22, "saw_on", "voices"},
      {"partials", 35, "partial_1", "tone_trim"},
      {"two_osc", 27, "oscillator2_fine", "filter_invert"},
      {"pin_bank", 292, "osc1_sine", "rear_view"},
      {"twin", 54, "volume", "fx_mix"},
      {"wave_bank", 37, "wave_pos", "pan"},
      {"clav", 74, "partial_sel", "phase_24"},
      {"copy", 50, "out_level", "v12_decay"},
      {"strap", 38, "saw_level", "seq_steps"},
      {"horn", 73, "upper.o1_octave", "volume"},
      {"bank", 41, "osc1_octave", "rear_view"},
      {"song", 58, "tempo", "arr_acc_11"},
      {"dust", 112, "voice_start", "glass_decay"},
      {"grid", 54, "tune", "cabasa_decay"},
      {"pads", 29, "kick_level", "pattern"},
      {"click", 324, "tempo", "hp_step_16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture));
    const EngineDesign design = test::fixture_design(c.fixture);
    ASSERT_GE(design.controls.size(), c.count);
    const std::span<const Control> table = std::span<const Control>(design.controls).last(c.count);
    EXPECT_EQ(table.front().name, c.first);
    EXPECT_EQ(table.back().name, c.last);
    // Nothing of the table sits before it: each name once in the list.
    EXPECT_EQ(test::controls_from(design, table.front().name, c.count).size(), c.count);
  }
}

}  // namespace
}  // namespace engine
