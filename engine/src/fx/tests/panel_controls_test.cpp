/*
 * These tests pin down how wording from a panel description becomes control records, and how a
 * record's values move between a plain range and 0..1. Labels become keys and descriptions become
 * kinds; panel_controls_from_description joins both steps, and its records are compared field by
 * field. Later tests build records straight from the factories to check ranges, defaults, rounding
 * and lookup. The tests share no state, so they can run in any order.
 */
#include "engine/src/fx/panel_controls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace engine {
namespace {

// A run of separators becomes one underscore, and none is left at either end: the space, slash and
// space in "ECHO / NORMAL" give a single "_". A label with no ASCII letter or digit gives an empty
// key, so callers must cope with one.
TEST(PanelControls, KeysFromLabels) {
  const struct {
    const char* label;
    const char* key;
  } cases[] = {
      {"MIC VOLUME", "mic_volume"},
      {"(output level)", "output_level"},
      {"ECHO / NORMAL", "echo_normal"},
      {"H M L", "h_m_l"},
      {"COLOR MIX L", "color_mix_l"},
      {"Repeat Rate 2", "repeat_rate_2"},
      {"--", ""},
      {"", ""},
      // Non-ASCII letters separate like punctuation: "Ä" and "é" are dropped.
      {"G\xC3\x84IN", "g_in"},
      {"caf\xC3\xA9 1", "caf_1"},
  };
  for (const auto& c : cases) EXPECT_EQ(control_key_from_label(c.label), c.key) << c.label;
}

TEST(PanelControls, KindsFromWording) {
  const struct {
    const char* description;
    // True when the item also lists named positions. That turns "slide switch" from Switch into
    // Selector and "push button" from Unclassified into Selector, but leaves "trimmer" a Trimmer.
    bool positions;
    ControlKind kind;
  } cases[] = {
      {"knob", false, ControlKind::Continuous},
      {"KNOB", false, ControlKind::Continuous},
      {"Concentric Dial", false, ControlKind::Continuous},
      {"expression pedal", false, ControlKind::Continuous},
      {"slide switch", false, ControlKind::Switch},
      {"slide switch", true, ControlKind::Selector},
      {"footswitch", false, ControlKind::Unclassified},
      {"toggle switch", false, ControlKind::Switch},
      {"rocker", false, ControlKind::Switch},
      {"push button", true, ControlKind::Selector},
      {"push button", false, ControlKind::Unclassified},
      {"trimmer", true, ControlKind::Trimmer},
      {"trimmer pot", false, ControlKind::Trimmer},
      {"rotary selector", false, ControlKind::Selector},
      {"rotary switch", false, ControlKind::Selector},
      {"3-position lever", false, ControlKind::Selector},  // "position" comes first
      {"4 knobs", false, ControlKind::Group},              // a leading digit beats "knob"
      {"knob pair", false, ControlKind::Group},
      {"bank of switches", false, ControlKind::Group},
      {"", false, ControlKind::Unclassified},
  };
  // Several rows hold only because of match order or word boundaries. "rotary switch" must be a
  // Selector although it contains "switch", and "footswitch" must not count as a switch.
  for (const auto& c : cases) {
    EXPECT_EQ(classify_control_kind(c.description, c.positions), c.kind)
        << c.description << (c.positions ? " with positions" : "");
  }
}

// Repeated keys are numbered from the second use on, counted per key and not by adjacency: the
// last MIC VOLUME becomes "mic_volume_3" although other items lie between. Empty keys follow the
// same rule, so "(-)" gives "" and "[ ]" gives "_2".
TEST(PanelControls, RecordsFromADescription) {
  const PanelDescription panel{
      .id = "echo",
      .name = "Echo",
      .source = "photo",
      .items = {
          {.label = "MIC VOLUME", .description = "knob", .positions = {}, .source = ""},
          {.label = "MIC VOLUME", .description = "knob", .positions = {}, .source = "manual"},
          {.label = "MODE", .description = "rotary selector", .positions = {"1", "2", "3"},
           .source = "recalled"},
          {.label = "POWER", .description = "slide switch", .positions = {}, .source = ""},
          {.label = "BIAS", .description = "trimmer", .positions = {"A", "B"}, .source = ""},
          {.label = "RANGE", .description = "selector", .positions = {}, .source = ""},
          {.label = "KEYS", .description = "12 keys", .positions = {}, .source = ""},
          {.label = "(-)", .description = "", .positions = {}, .source = ""},
          {.label = "[ ]", .description = "", .positions = {}, .source = ""},
          {.label = "MIC VOLUME", .description = "knob", .positions = {}, .source = ""},
      }};
  const std::vector<PanelControl> got = panel_controls_from_description(panel);
  const struct {
    const char* key;
    ControlKind kind;
    float min, max, default_value;
    std::uint8_t source;
    // Expected number of positions kept. BIAS lists two but expects 0, because a trimmer keeps a
    // 0..1 travel with its default at 0.5; MODE keeps three, giving a max of 3 - 1 = 2.
    std::size_t positions;
  } want[] = {
      {"mic_volume", ControlKind::Continuous, 0, 1, 0.5f, kSourceOther, 0},
      {"mic_volume_2", ControlKind::Continuous, 0, 1, 0.5f, kSourceManual, 0},
      {"mode", ControlKind::Selector, 0, 2, 0, kSourceRecalled, 3},
      {"power", ControlKind::Switch, 0, 1, 0, kSourceOther, 0},
      {"bias", ControlKind::Trimmer, 0, 1, 0.5f, kSourceOther, 0},
      {"range", ControlKind::Selector, 0, 1, 0, kSourceOther, 0},
      {"keys", ControlKind::Group, 0, 1, 0, kSourceOther, 0},
      {"", ControlKind::Unclassified, 0, 1, 0, kSourceOther, 0},
      {"_2", ControlKind::Unclassified, 0, 1, 0, kSourceOther, 0},
      {"mic_volume_3", ControlKind::Continuous, 0, 1, 0.5f, kSourceOther, 0},
  };
  // A fatal check, since the loop indexes want and panel.items by got's size and would read past
  // their ends if extra records came back.
  ASSERT_EQ(got.size(), std::size(want));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(panel.items[i].label);
    EXPECT_EQ(got[i].key, want[i].key);
    // The label stays exactly as written; numbering of repeats touches the key alone.
    EXPECT_EQ(got[i].label, panel.items[i].label);
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].min, want[i].min);
    EXPECT_EQ(got[i].max, want[i].max);
    EXPECT_EQ(got[i].default_value, want[i].default_value);
    EXPECT_EQ(got[i].source, want[i].source);
    EXPECT_EQ(got[i].positions.size(), want[i].positions);
    EXPECT_TRUE(got[i].unit.empty());
  }
}

// A selector's plain value is a position index, so its range is 0 to count - 1. With three
// positions, default index 2 normalises to 2 / 2 = 1.
TEST(PanelControls, SelectorRanges) {
  const std::vector<std::string> three{"SLOW", "MID", "FAST"};
  const PanelControl mode = PanelControl::selector("Speed", three, 2);
  EXPECT_EQ(mode.key, "speed");
  EXPECT_EQ(mode.kind, ControlKind::Selector);
  EXPECT_EQ(mode.positions, three);
  EXPECT_EQ(mode.max, 2.0f);
  EXPECT_EQ(normalised_default(mode), 1.0f);

  const std::vector<std::string> one{"ON"};
  const PanelControl single = PanelControl::selector("Only", one, 0);
  EXPECT_EQ(single.min, 0.0f);
  EXPECT_EQ(single.max, 0.0f);
  // One position means zero travel, where dividing by max - min would be 0 / 0. The result must be
  // 0, not NaN.
  EXPECT_EQ(normalised_default(single), 0.0f);
  EXPECT_EQ(plain_value(single, 0.7f), 0.0f);

  // An empty list must give max 0 and not count - 1, which would be -1 or a wrapped unsigned
  // value.
  EXPECT_EQ(PanelControl::selector("None", {}, 0).max, 0.0f);
}

TEST(PanelControls, NormalisedDefaultsClampToTheTravel) {
  const auto knob = [](float min, float max, float def) {
    return PanelControl::continuous("K", ControlKind::Continuous, min, max, def);
  };
  // (5 - -10) / (10 - -10) = 15 / 20 = 0.75.
  EXPECT_FLOAT_EQ(normalised_default(knob(-10, 10, 5)), 0.75f);
  EXPECT_EQ(normalised_default(knob(0, 10, 20)), 1.0f);
  EXPECT_EQ(normalised_default(knob(0, 10, -3)), 0.0f);
  EXPECT_EQ(normalised_default(knob(3, 3, 3)), 0.0f);
  // A reversed travel still maps its default inside 0..1.
  EXPECT_FLOAT_EQ(normalised_default(knob(10, 0, 2.5f)), 0.75f);

  // A new set starts from normalised defaults, not plain ones: 1 / 4 and 3 / 4, in control order.
  // Both knobs have the same label, yet each gets its own value.
  const ControlSet set = control_set_new({knob(0, 4, 1), knob(0, 4, 3)});
  EXPECT_EQ(set.values, (std::vector<float>{0.25f, 0.75f}));
}

// Input is limited to 0..1 before scaling, so 1.5 gives 5 and -1 gives 0. NaN needs its own row
// because it fails every ordered comparison and can slip through a plain clamp; it must land on
// the minimum. Rounding follows scaling: 0.29 * 5 = 1.45 becomes 1.
TEST(PanelControls, PlainValuesRoundOnlyForSwitchesSelectorsAndUnclassified) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    ControlKind kind;
    float normalised;
    float plain;
  } cases[] = {
      // Travel 0..5: 0.5 lands on 2.5, which rounds away from zero for kinds 1..3.
      {ControlKind::Continuous, 0.5f, 2.5f},
      {ControlKind::Switch, 0.5f, 3.0f},
      {ControlKind::Selector, 0.5f, 3.0f},
      {ControlKind::Unclassified, 0.5f, 3.0f},
      {ControlKind::Trimmer, 0.5f, 2.5f},
      {ControlKind::Group, 0.5f, 2.5f},
      {ControlKind::Selector, 0.29f, 1.0f},
      {ControlKind::Continuous, 1.5f, 5.0f},
      {ControlKind::Continuous, -1.0f, 0.0f},
      {ControlKind::Selector, 2.0f, 5.0f},
      {ControlKind::Continuous, nan, 0.0f},
  };
  for (const auto& c : cases) {
    // The continuous factory accepts any kind, which lets each kind be tried over the same 0..5
    // travel.
    const PanelControl control = PanelControl::continuous("X", c.kind, 0.0f, 5.0f, 0.0f);
    EXPECT_EQ(plain_value(control, c.normalised), c.plain)
        << static_cast<int>(c.kind) << " at " << c.normalised;
  }
  // Halves round away from zero below zero too.
  const PanelControl negative = PanelControl::continuous("N", ControlKind::Switch, -5, 0, 0);
  // -5 + 0.5 * 5 = -2.5, which becomes -3. Rounding by floor(x + 0.5) would give -2 and fail here.
  EXPECT_EQ(plain_value(negative, 0.5f), -3.0f);
}

// Lookup compares exact keys, not labels, so "Gain" finds nothing while "gain" does. With a
// repeated key the lowest index wins, here 0 and not 2. Index 0 is a valid hit, so a miss has to
// be told apart by the empty optional.
TEST(PanelControls, FirstControlOfAKeyIsFound) {
  std::vector<PanelControl> controls{
      PanelControl::continuous("Gain", ControlKind::Continuous, 0, 1, 0),
      PanelControl::continuous("Level", ControlKind::Continuous, 0, 1, 0),
      PanelControl::continuous("Gain", ControlKind::Continuous, 0, 1, 0),
  };
  EXPECT_EQ(find_panel_control(controls, "gain"), 0u);
  EXPECT_EQ(find_panel_control(controls, "level"), 1u);
  EXPECT_EQ(find_panel_control(controls, "Gain"), std::nullopt);
}

}  // namespace
}  // namespace engine
