#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/design_detection.h"
#include "engine/src/design/owns_control.h"
#include "engine/src/tables/click.h"
#include "engine/src/tables/tests/drum_kits.h"
#include "engine/src/tables/tests/owned_names.h"
#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

constexpr std::size_t kClickTableMachine = 4;
constexpr std::size_t kClickTableVoices = 64;
constexpr std::size_t kClickTableCount = 324;

constexpr std::string_view kClickTableLeadIn =
    "the engine's own: the service notes state no span for this front-panel control, so its range and starting "
    "value are modelled";
constexpr std::string_view kClickTableVoiceLeadIn =
    "the engine's own: the service notes describe this voice's circuit and state no span for its front-panel "
    "control, so its range and starting value are modelled";

EngineDesign click_table_design() {
  EngineDesign design = test::fixture_design("click");
  EXPECT_TRUE(is_click_design(design));
  return design;
}

TEST(ClickTable, FourMachineRowsThenTheVoicesThenTheStepsCloseTheList) {
  const EngineDesign design = click_table_design();
  const auto rows = test::drum_kit_table(design, "tempo", kClickTableCount);
  ASSERT_EQ(rows.size(), kClickTableCount);
  for (std::size_t i = 0; i < kClickTableMachine; ++i) EXPECT_EQ(rows[i].name, kClickMachineNames[i]) << i;
  const std::vector<Control> voices = click_voice_rows();
  const std::vector<Control> steps = click_step_rows();
  ASSERT_EQ(voices.size(), kClickTableVoices);
  ASSERT_EQ(kClickTableMachine + voices.size() + steps.size(), kClickTableCount);
  for (std::size_t i = 0; i < voices.size(); ++i) EXPECT_EQ(rows[kClickTableMachine + i], voices[i]) << i;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(rows[kClickTableMachine + kClickTableVoices + i], steps[i]) << i;
  }
  EXPECT_EQ(rows[kClickTableMachine - 1].name, "wired");
  EXPECT_EQ(rows[kClickTableMachine].name, "bd_level");
  EXPECT_EQ(rows[kClickTableMachine + kClickTableVoices - 1].name, "hp_decay");
  EXPECT_EQ(rows[kClickTableMachine + kClickTableVoices].name, "bd_step_1");
  EXPECT_EQ(rows.back().name, "hp_step_16");
}

// The low tom's rows: its second tune stands where the others have attack.
TEST(ClickTable, ATomsRowsTakeTheSecondTuneInTheAttacksPlace) {
  const EngineDesign design = click_table_design();
  const auto toms = test::controls_from(design, "lt_level", 4);
  ASSERT_EQ(toms.size(), 4u);
  const std::vector<std::string_view> want{"lt_level", "lt_tune", "lt_tune2", "lt_decay"};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(toms[i].name, want[i]) << i;
  const auto snare = test::controls_from(design, "sd_level", 4);
  ASSERT_EQ(snare.size(), 4u);
  EXPECT_EQ(snare[2].name, "sd_attack");
}

// The machine's rows open with the table's lead-in, the voices with the
// circuit's; the step switches write their own notes.
TEST(ClickTable, IsWellFormedAndPinnedByOneDigest) {
  const EngineDesign design = click_table_design();
  const auto rows = test::drum_kit_table(design, "tempo", kClickTableCount);
  ASSERT_EQ(rows.size(), kClickTableCount);
  std::vector<std::string_view> kit_names;
  for (const Control& c : rows.subspan(kClickTableMachine)) kit_names.push_back(c.name);
  test::expect_well_formed_table(rows, kClickTableLeadIn, kit_names);
  test::expect_well_formed_table(rows.subspan(kClickTableMachine, kClickTableVoices), kClickTableVoiceLeadIn);
  EXPECT_EQ(test::control_list_digest(rows), "873a13b7a85df32f55b2bcc8b502cbb769a60896f1f23a1bb74148dfcd271049");
}

TEST(ClickTable, TheTempoAndTheWireSwitchHoldTheirFiguresExactly) {
  const EngineDesign design = click_table_design();
  const std::vector<ControlRow> rows{
      {"tempo", "TEMPO", "BPM", 40, 240, 124,
       "the tempo the bench's sequencer steps the sixteen lanes at, in beats a minute, 40 to 240, the span the "
       "drawing prints; a host's clock (a plug-in's transport) gives its own tempo and the lanes do not run "
       "there"},
      {"wired", "WIRED", "positions", 0, 1, 0,
       "positions (0, Off; 1, On): on, the voices leave one a bus on the host process's wire (a Drum Mic on each "
       "pad of a Drum Rack picks its own up) and the Click's own output is silent; off, the kit sounds here. The "
       "bench has no wire, so the bench's output follows the switch too and says so"},
  };
  test::expect_exact_plain_rows(design.controls, kClickTableLeadIn, rows);
}

// Over the instantiated list, and for the rows a tom's or another voice's
// panel lacks.
TEST(ClickTable, OwnsControlAcceptsExactlyTheTablesNames) {
  const EngineDesign design = click_table_design();
  const auto rows = test::drum_kit_table(design, "tempo", kClickTableCount);
  test::expect_owns_exactly(design.controls, rows, click_owns_control);
  for (const std::string_view absent : {"lt_attack", "ht_attack", "bd_tune2", "hp_tune2", "bd_step_17", "mix"}) {
    EXPECT_FALSE(click_owns_control(absent)) << absent;
  }
}

TEST(ClickTable, ASecondRunLeavesEachNameOnce) {
  EngineDesign design = click_table_design();
  test::expect_drum_kit_rerun_keeps_one(design, "tempo", kClickTableCount, click_controls);
}

}  // namespace
}  // namespace engine
