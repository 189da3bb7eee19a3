// The edge cases of the Dust, Grid and Click tables, one case a row, each on
// the fixture that triggers its table.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/owns_control.h"
#include "engine/src/documents/name_helpers.h"
#include "engine/src/tables/click.h"
#include "engine/src/tables/dust.h"
#include "engine/src/tables/grid.h"
#include "engine/src/tables/tests/drum_kits.h"
#include "engine/src/tables/tests/plain_rows.h"
#include "engine/src/tables/tests/table_checks.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

struct DrumKitEdgeCase {
  std::string_view fixture;
  std::string_view what;
  std::function<void(EngineDesign&)> check;
};

constexpr std::string_view kDrumKitEdgeVoiceLeadIn =
    "the engine's own: the service notes describe this voice's circuit and state no span for its front-panel "
    "control, so its range and starting value are modelled";

std::size_t drum_kit_edge_owned(const EngineDesign& design, bool (*owns)(std::string_view)) {
  return static_cast<std::size_t>(
      std::ranges::count_if(design.controls, [&](const Control& c) { return owns(c.name); }));
}

constexpr std::string_view kDrumKitEdgeSourceLeadIn =
    "the engine's own: the service notes describe the sound memory and the channel it plays through in a "
    "sentence and state no span for any one source's own numbers, so their ranges and starting values are "
    "modelled";

void drum_kit_edge_dust(EngineDesign& design) {
  EXPECT_EQ(drum_kit_edge_owned(design, dust_owns_control), 112u);
  EXPECT_EQ(test::drum_kit_table(design, "voice_start", 112).size(), 112u);
  test::expect_drum_kit_record(design.controls,
                               {"vox_decay", "VOICE DECAY", "s", 0.01, 2, 0.75,
                                "this source's own length: the truncate point, where the read-out stops and the "
                                "sound ends"},
                               kDrumKitEdgeSourceLeadIn, "no voice decay found in the manual model");
}

// The manual's tempo is always among the manual controls; the Grid's
// replaces it in the instantiated list, and again when the table runs over
// a list where a manual tempo stands first.
void drum_kit_edge_grid_tempo(EngineDesign& design) {
  const std::vector<ControlRow> tempo{
      {"tempo", "TEMPO", "BPM", 40, 240, 120,
       "the tempo of the machine's clock, in beats a minute, 40 to 240, the span the drawing prints; the pattern "
       "window and the bench's sequencer run on it, and the data sheet prints its default at 120 BPM"},
  };
  const std::string_view lead_in =
      "the engine's own: the design's own surface states the span, and the service notes state none for the "
      "front panel, so the starting value is the data sheet's printed default";
  const auto expect_grid_tempo = [&] {
    EXPECT_EQ(std::ranges::count(design.controls, "tempo", &Control::name), 1);
    test::expect_exact_plain_rows(design.controls, lead_in, tempo);
    const auto rows = test::drum_kit_table(design, "tune", 54);
    ASSERT_EQ(rows.size(), 54u);
    EXPECT_EQ(rows[1].name, "tempo") << "in the table's place, after the master tune";
  };
  expect_grid_tempo();
  design.controls.insert(design.controls.begin(),
                         Control::make("the manual", "tempo", "TEMPO", 40, 300, 170, "quarter notes per minute",
                                       "a stated tempo"));
  grid_controls(design.controls.edit());
  expect_grid_tempo();
}

void drum_kit_edge_click_toms(EngineDesign& design) {
  for (const auto& [voice, label] : {std::pair{"lt"sv, "LOW TOM"sv}, std::pair{"ht"sv, "HI TOM"sv}}) {
    const std::string name = std::string(voice) + "_tune2";
    const std::string row_label = std::string(label) + " TUNE 2";
    test::expect_drum_kit_record(design.controls,
                                 {name, row_label, "semitones", -12, 12, 0,
                                  "the tom's second tone against its own (the drawing's second tuning knob "
                                  "stands in the attack row), up to an octave either way"},
                                 kDrumKitEdgeVoiceLeadIn, "no " + ascii_lower(row_label) + " found in the manual model");
    EXPECT_EQ(find_control(design.controls, std::string(voice) + "_attack"), nullptr) << voice;
  }
  constexpr std::string_view decay_help =
      "the time the hit takes to fall to a thousandth of its peak, the span the drawing prints";
  test::expect_drum_kit_record(design.controls, {"ch_decay", "CLOSED HAT DECAY", "s", 0.01, 2, 0.4, decay_help},
                               kDrumKitEdgeVoiceLeadIn, "no closed hat decay found in the manual model");
  test::expect_drum_kit_record(design.controls, {"sd_decay", "SNARE DECAY", "s", 0.02, 1, 0.22, decay_help},
                               kDrumKitEdgeVoiceLeadIn, "no snare decay found in the manual model");
}

// The step switches write their own notes, with no lead-in.
void drum_kit_edge_click_steps(EngineDesign& design) {
  struct Step {
    std::string_view name;
    std::string_view label;
    unsigned n;
    std::string_view lane;
    double start;
  };
  for (const Step& step : {Step{"bd_step_7", "BASS DRUM STEP 7", 7, "bass drum", 1},
                           Step{"bd_step_8", "BASS DRUM STEP 8", 8, "bass drum", 1},
                           Step{"bd_step_2", "BASS DRUM STEP 2", 2, "bass drum", 0},
                           Step{"ch_step_16", "CLOSED HAT STEP 16", 16, "closed hat", 1}}) {
    const std::string note = "positions (0, Off; 1, On): step " + std::to_string(step.n) + " of the " +
                             std::string(step.lane) +
                             " lane, struck when the bench's sequencer passes it; the starting pattern is the one "
                             "the drawing prints";
    test::expect_drum_kit_record(design.controls, {step.name, step.label, "positions", 0, 1, step.start, note}, "",
                                 "no pattern found in the manual model");
  }
  for (unsigned n = 1; n <= 16; ++n) {
    const Control* c = find_control(design.controls, "hp_step_" + std::to_string(n));
    ASSERT_NE(c, nullptr) << n;
    EXPECT_EQ(c->default_value, 0) << n;
  }
}

void drum_kit_edge_click_count(EngineDesign& design) {
  const auto rows = test::drum_kit_table(design, "tempo", 324);
  ASSERT_EQ(rows.size(), 324u);
  EXPECT_EQ(drum_kit_edge_owned(design, click_owns_control), 324u);
  const auto count = [&](std::size_t from, std::size_t n, auto pick) {
    return std::ranges::count_if(rows.subspan(from, n), pick);
  };
  const auto is_step = [](const Control& c) { return c.name.find("_step_") != std::string::npos; };
  EXPECT_EQ(count(0, 4, is_step), 0);
  EXPECT_EQ(count(4, 64, [&](const Control& c) { return !is_step(c) && c.note.starts_with(kDrumKitEdgeVoiceLeadIn); }),
            64);
  EXPECT_EQ(count(68, 256, is_step), 256);
}

TEST(DrumKitTableEdges, EachCaseOnItsKitsFixture) {
  const std::vector<DrumKitEdgeCase> cases{
      {"dust", "112 controls of its own; the voice source's decay", drum_kit_edge_dust},
      {"grid", "the Grid's tempo replaces the manual's", drum_kit_edge_grid_tempo},
      {"click", "the toms' second tune, no attack; the decays' spans", drum_kit_edge_click_toms},
      {"click", "the printed pattern's steps", drum_kit_edge_click_steps},
      {"click", "4 rows, 64 voice controls, 256 step switches", drum_kit_edge_click_count},
  };
  for (const DrumKitEdgeCase& edge : cases) {
    SCOPED_TRACE(std::string(edge.fixture) + ": " + std::string(edge.what));
    EngineDesign design = test::fixture_design(edge.fixture);
    edge.check(design);
  }
}

}  // namespace
}  // namespace engine
