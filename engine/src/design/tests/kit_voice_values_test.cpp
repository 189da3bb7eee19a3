/*
 * Checks how two kits, Dust and Console, let generic controls such as voice_level stand for the
 * voice a selector has picked. The selector, scan or voice, gives a voice index; a generic value
 * is then written to that voice's own control, or shows that control's value when it has none
 * itself. A kit takes part when its full set of blocks is in the manual. The last test holds the
 * slot-based refresh to the same results as the name-keyed effective_values.
 */
#include "engine/src/design/kit_voice_values.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/design_queries.h"
#include "engine/src/tests/engine_test_support.h"

namespace engine {
namespace {

constexpr double kQuietNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<ModelBlock> dust_blocks() {
  return {test::block("mem", "Sound Memory"), test::block("dac", "Level DAC"),
          test::block("dmx", "Demux")};
}
std::vector<ModelBlock> console_blocks() {
  return {test::block("cards", "Voice Cards"), test::block("keys", "Keypad Display")};
}

// Each control row gives key, minimum, maximum and default, so scan starts at 15, which is snar2.
// That voice has a level but no decay here, which lets a test reach a voice control the design
// lacks.
EngineDesign dust_design() {
  return test::design_with({}, dust_blocks(),
                           {{"scan", 1, 26, 15},
                            {"voice_level", 0, 1, 0.5},
                            {"voice_decay", 0, 1, 0.5},
                            {"kick_level", 0, 1, 0.8},
                            {"kick_decay", 0, 1, 0.1},
                            {"snar2_level", 0, 1, 0.6},
                            {"glass_level", 0, 1, 0.9}});
}

EngineDesign console_design() {
  return test::design_with({}, console_blocks(),
                           {{"voice", 1, 12, 2},
                            {"voice_decay", 0, 1, 0.5},
                            {"voice_level", 0, 1, 0.5},
                            {"snare_decay", 0, 1, 0.3},
                            {"bass_level", 0, 1, 0.7}});
}

TEST(KitVoiceValues, SelectorPicksTheVoice) {
  struct Case {
    std::string_view what;
    ControlValues values;
    std::size_t dust;
    std::size_t console;
  };
  // The controls count voices from 1 and the functions return an index from 0. The value is
  // rounded, held to the control's range and lowered by one: scan 30 becomes 26 and gives 25,
  // while 1.5 rounds to 2 and gives 1. NaN counts as absent, so the default of 15 gives 14.
  const Case cases[] = {
      {"absent: the defaults", {}, 14, 1},
      {"not a number: the defaults", {{"scan", kQuietNaN}, {"voice", kQuietNaN}}, 14, 1},
      {"zero and below: the first", {{"scan", 0.0}, {"voice", -4.0}}, 0, 0},
      {"past the end: the last", {{"scan", 30.0}, {"voice", 13.0}}, 25, 11},
      {"rounded", {{"scan", 1.5}, {"voice", 2.4}}, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dust_scan(c.values), c.dust) << c.what;
    EXPECT_EQ(console_voice_select(c.values), c.console) << c.what;
  }
}

TEST(KitVoiceValues, GenericControlsShowAndSetTheSelectedVoice) {
  const EngineDesign design = dust_design();
  // scan 1 selects kick. voice_level is given and must reach kick_level; voice_decay is not, so it
  // takes the 0.1 that kick_decay has as its default.
  ControlValues values{{"scan", 1.0}, {"voice_level", 0.3}};
  dust_selected_voice_values(design, values);
  EXPECT_EQ(values.at("kick_level"), 0.3);
  EXPECT_EQ(values.at("voice_level"), 0.3);
  // Without an override the generic control shows the voice's own value.
  EXPECT_EQ(values.at("voice_decay"), 0.1);

  ControlValues loud{{"scan", 1.0}, {"voice_level", 1.7}};
  dust_selected_voice_values(design, loud);
  EXPECT_EQ(loud.at("kick_level"), 1.7);
  EXPECT_EQ(loud.at("voice_level"), 1.0);  // clamped to the voice control's range

  // The default scan is snar2, through effective_values.
  const ControlValues in_force = effective_values(design, {});
  EXPECT_EQ(in_force.at("voice_level"), 0.6);
  // A voice control the design lacks reads 0.
  EXPECT_EQ(in_force.at("voice_decay"), 0.0);
}

TEST(KitVoiceValues, PartOfAKitIsNoKit) {
  EngineDesign design = dust_design();
  // Two of the three Dust blocks remain, so the values must come back untouched, with no key
  // added.
  design.manual.blocks.pop_back();
  ControlValues values{{"scan", 1.0}, {"voice_level", 0.3}};
  dust_selected_voice_values(design, values);
  EXPECT_EQ(values, (ControlValues{{"scan", 1.0}, {"voice_level", 0.3}}));
}

CommandRequest command(std::string type, nlohmann::json payload) {
  CommandRequest request;
  request.type = std::move(type);
  request.payload = std::move(payload);
  return request;
}

TEST(KitVoiceValues, PanelSetOfAGenericControlGoesToTheSelectedVoice) {
  EngineDesign design = console_design();
  test::store(design, {{"voice", 2.0}});
  const CommandRequest redirected =
      console_voice_values(design, command("panel.set", {{"key", "voice_decay"}, {"value", 0.4}}));
  EXPECT_EQ(redirected.payload, (nlohmann::json{{"key", "snare_decay"}, {"value", 0.4}}));

  EngineDesign partial = console_design();
  partial.manual.blocks.pop_back();
  // Each request misses one condition for a redirect: volume is no generic control, the next key
  // is empty, the third is a number, the fourth payload is an array with no keys at all, and the
  // last has another command type.
  const CommandRequest unchanged[] = {
      command("panel.set", {{"key", "volume"}, {"value", 0.4}}),
      command("panel.set", {{"key", ""}, {"value", 0.4}}),
      command("panel.set", {{"key", 3}, {"value", 0.4}}),
      command("panel.set", nlohmann::json::array({"voice_decay"})),
      command("note.on", {{"key", "voice_decay"}}),
  };
  for (const CommandRequest& request : unchanged) {
    EXPECT_EQ(console_voice_values(design, request), request) << request.payload.dump();
    // The Dust kit takes no Console command and no part-kit redirects.
    EXPECT_EQ(dust_voice_values(design, request), request);
  }
  const CommandRequest generic = command("panel.set", {{"key", "voice_decay"}});
  EXPECT_EQ(console_voice_values(partial, generic), generic);
  EXPECT_EQ(dust_voice_values(design, generic), generic);
}

// The slots hold what `control_value` reads from the name-keyed values in
// force, for every control, as the stored values change one by one.
void expect_slots_hold_values_in_force(const EngineDesign& design, const TrimmedSlots& slots,
                        std::string_view what) {
  // Worked out afresh from the stored values on each call, so a slot left stale by a refresh for a
  // single key shows up as a difference.
  const ControlValues values = effective_values(design, {});
  for (const Control& control : design.controls) {
    EXPECT_EQ(slots.value(std::string_view(control.name)),
              control_value(design.controls, control.name, values))
        << what << ": " << control.name;
  }
}

TEST(KitVoiceValues, SlotsHoldTheValuesInForce) {
  EngineDesign design = test::design_with({}, [] {
    std::vector<ModelBlock> both = dust_blocks();
    for (ModelBlock& block : console_blocks()) both.push_back(std::move(block));
    return both;
  }(), {{"scan", 1, 26, 15}, {"voice", 1, 12, 2}, {"voice_level", 0, 1, 0.5},
        {"voice_pitch", 0, 1, 0.5}, {"kick_level", 0, 1, 0.8}, {"snar2_level", 0, 1, 0.6},
        {"snare_level", 0, 1, 0.2}, {"snare_pitch", 0, 1, 0.4}, {"bass_level", 0, 1, 0.1},
        {"other", 0, 1, 0.5}});
  // The slots are built from the design first, because the kit slots are made from both. A refresh
  // without a key then fills in the values before anything is read.
  TrimmedSlots slots(design);
  const KitVoiceSlots kits(design, slots);
  refresh_effective_values(design, kits, slots);
  expect_slots_hold_values_in_force(design, slots, "defaults");

  struct Step {
    std::string_view key;
    double value;
  };
  // The order matters, since each step builds on the values stored before it. An override is set
  // first and the selectors then move, so it has to leave the old voice and reach the new one.
  // Later steps change a voice's own value under the override, make the override NaN, jump to the
  // last scan position, touch an unrelated control and go past a maximum.
  const Step steps[] = {{"voice_level", 0.3}, {"scan", 1.0},       {"voice", 1.0},
                        {"kick_level", 0.9},  {"voice_level", kQuietNaN}, {"scan", 26.0},
                        {"other", 0.1},       {"voice_pitch", 2.0}};
  for (const Step& step : steps) {
    design.document.controls[std::string(step.key)] = step.value;
    refresh_effective_values(design, kits, slots, step.key);
    expect_slots_hold_values_in_force(design, slots, step.key);
  }
  design.document.controls.clear();
  // Clearing drops several stored values at once, which no single key describes, so the refresh is
  // a full one.
  refresh_effective_values(design, kits, slots);
  expect_slots_hold_values_in_force(design, slots, "cleared");
}

}  // namespace
}  // namespace engine
