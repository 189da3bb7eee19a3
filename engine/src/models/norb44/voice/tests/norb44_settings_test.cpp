/*
 * Checks how control values become Norb44GlobalSettings along two routes: a map from
 * norb44_control_values, and TrimmedSlots read through Norb44SettingsSlots. Small hand-made
 * designs fix the mapping itself (rounding, clamps, defaults, overrides, trims), then a design
 * built from the full control table holds the two routes to equal results. Slots are filled from a
 * design, so after an edit they need a refresh before the next read. The last test counts heap
 * calls while settings are read.
 */
#include "engine/src/models/norb44/voice/norb44_settings.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/controls/norb44_controls.h"
#include "engine/src/controls/switched_off_controls.h"
#include "engine/src/tests/heap_calls.h"

namespace engine {
namespace {

// The range of a billion either way keeps the control's own limits out of play: a cutoff of 20
// that reads 60 got its floor from the reader. Unless a default is given, a control without a
// value reads 0.
Control wide(std::string_view name, double default_value = 0.0) {
  return Control::make("p", name, "L", -1e9, 1e9, default_value, "", "h");
}

// Every global the reader consults, wide enough that the reader's own
// mapping decides; "g_lfo_rate" is left out on purpose.
EngineDesign globals_design() {
  EngineDesign design;
  for (const char* name :
       {"mode", "split", "balance", "part_detune", "master", "g_f_type", "g_f_cutoff", "g_f_res",
        "g_f_spread", "g_fenv_a", "g_fenv_d", "g_fenv_s", "g_fenv_r", "g_fenv_amt", "g_lfo_wave",
        "g_lfo_amt", "fx_dist_drive", "fx_dist_tone", "fx_dist_mix", "fx_spring_mix",
        "fx_spring_drive", "fx_spring_pressure", "fx_delay_mix", "fx_delay_time",
        "fx_delay_feedback", "a_f_cutoff", "b_f_cutoff"}) {
    design.controls.push_back(wide(name));
  }
  return design;
}

TEST(Norb44GlobalSettings, MapsEachGlobalAsTheVoiceUsesIt) {
  const EngineDesign design = globals_design();
  struct Case {
    std::string_view name;
    double value;
    double Norb44GlobalSettings::*field;
    double expected;
  };
  using G = Norb44GlobalSettings;
  // Rounding takes halves away from zero, so 59.5 gives 60. The clamped cases lie outside the
  // reader's limits, and each expected value is the limit itself, compared exactly.
  const Case cases[] = {
      {"split", 59.5, &G::split, 60.0},
      {"split", -130.4, &G::split, -130.0},  // no range of its own
      {"g_fenv_a", 0.0, &G::g_fenv_a, 0.001},
      {"g_fenv_r", 0.0, &G::g_fenv_r, 0.001},
      {"g_fenv_d", 3.5, &G::g_fenv_d, 3.5},
      {"g_f_cutoff", 20.0, &G::g_f_cutoff, 60.0},
      {"g_f_cutoff", 20000.0, &G::g_f_cutoff, 18000.0},
      {"balance", -2.0, &G::balance, -1.0},
      {"part_detune", 75.0, &G::part_detune, 50.0},
      {"g_fenv_amt", -9.0, &G::g_fenv_amt, -4.0},
      {"g_lfo_amt", 3.0, &G::g_lfo_amt, 2.0},
      {"fx_spring_drive", -10.0, &G::fx_spring_drive, -6.0},
      {"fx_spring_drive", 30.0, &G::fx_spring_drive, 24.0},
      {"fx_delay_feedback", 11.0, &G::fx_delay_feedback, 10.0},
  };
  for (const Case& c : cases) {
    // The map holds this one value; the other controls fall back to their default of 0.
    const ControlValues values{{std::string(c.name), c.value}};
    EXPECT_EQ(norb44_global_settings(design, values).*c.field, c.expected) << c.name << " " << c.value;
  }

  struct IndexCase {
    std::string_view name;
    double value;
    // Indices are unsigned, hence a table apart from the doubles: a member pointer fits one field
    // type only.
    std::uint64_t Norb44GlobalSettings::*field;
    std::uint64_t expected;
  };
  // Values are rounded, then held in the index's range: 2.7 rounds to 3 and is held at 2, -7.0
  // ends at 0 instead of wrapping to a huge unsigned number, and 1e30 still gives the last filter
  // type.
  const IndexCase index_cases[] = {
      {"mode", 1.5, &G::mode, 2},   {"mode", 2.7, &G::mode, 2},
      {"mode", -0.4, &G::mode, 0},  {"mode", -7.0, &G::mode, 0},
      {"mode", 1.0, &G::mode, 1},   {"g_f_type", 1e30, &G::g_f_type, 2},
      {"g_lfo_wave", 3.5, &G::g_lfo_wave, 4}, {"g_lfo_wave", 2.49, &G::g_lfo_wave, 2},
  };
  for (const IndexCase& c : index_cases) {
    const ControlValues values{{std::string(c.name), c.value}};
    EXPECT_EQ(norb44_global_settings(design, values).*c.field, c.expected) << c.name << " " << c.value;
  }

  // No "g_lfo_rate" control: it reads 0 and the rate floor applies.
  EXPECT_EQ(norb44_global_settings(design, {}).g_lfo_rate, 0.05);
  // The two parts read their own prefixes.
  const G both = norb44_global_settings(design, {{"a_f_cutoff", 300.0}, {"b_f_cutoff", 900.0}});
  EXPECT_EQ(both.a.f_cutoff, 300.0);
  EXPECT_EQ(both.b.f_cutoff, 900.0);
}

TEST(Norb44ControlValues, SwitchedOffControlReadsItsDefaultWhateverIsHeld) {
  EngineDesign design = globals_design();
  for (Control& control : design.controls.edit()) {
    // 0.25 differs from the stored 0.9, the override 0.7 and the usual default 0, so the result
    // shows which source was read.
    if (control.name == "fx_delay_mix") control.default_value = 0.25;
  }
  // The second name has neither a control nor a stored value; switching it off must not add an
  // entry for it.
  design.views = {{"fx_delay_mix", "racks"}, {"not_held_anywhere", "racks"}};
  design.document.controls = {{"fx_delay_mix", 0.9}, {"master", 0.6}, {"balance", 0.5}};
  design.document.vintage = Vintage{};
  // Adding 0.25 to the stored 0.5 would give just 0.75, inside the clamp. The 1.0 expected below
  // needs a far larger shift, as a quarter of the control's 2e9-wide range gives.
  design.document.vintage->trims["balance"] = Trim{1.0, 0.25};

  const ControlValues stored = norb44_control_values(design, {});
  EXPECT_FALSE(stored.contains("fx_delay_mix"));
  EXPECT_FALSE(stored.contains("not_held_anywhere"));
  EXPECT_EQ(stored.at("master"), 0.6);
  EXPECT_EQ(norb44_global_settings(design, stored).fx_delay_mix, 0.25);

  const ControlValues overridden =
      norb44_control_values(design, {{"fx_delay_mix", 0.7}, {"master", 0.3}});
  const Norb44GlobalSettings g = norb44_global_settings(design, overridden);
  EXPECT_EQ(g.fx_delay_mix, 0.25);
  EXPECT_EQ(g.master, 0.3);  // an override wins over the stored value
  EXPECT_EQ(g.balance, 1.0);  // the trim moved the stored 0.5 far past the clamp

  const TrimmedSlots slots(design);
  // The slots come from the design alone, so they are compared with the map without overrides.
  EXPECT_EQ(norb44_global_settings(Norb44SettingsSlots(design, slots), slots),
            norb44_global_settings(design, stored));
}

// The shipped Norb44 control table with a stored value at its own place in
// its range for every control, a few trims, and the build's switched-off
// controls: the slot form must give exactly what the map form gives.
EngineDesign full_norb44_design(std::uint32_t build_features) {
  EngineDesign design;
  design.controls = norb44_row_controls(build_features);
  design.views = norb44_switched_off_controls(build_features);
  design.build_features = build_features;
  double u = 0.0;
  for (const Control& control : design.controls) {
    // Steps by the golden ratio's fraction, wrapped at 1, give 0.618, 0.236, 0.854 and so on, so
    // neighbouring controls sit far apart in their ranges. On a range of -1 to 1 the first lands
    // at about 0.236.
    u = std::fmod(u + 0.6180339887, 1.0);
    design.document.controls[std::string(control.name)] = control.min + u * (control.max - control.min);
  }
  // Set after the loop, which could otherwise overwrite it. By 12 * log2(a4 / 440), 432 is about
  // -0.32 semitones, so the tuning is not 0.
  design.document.controls["tun_a4"] = 432.0;
  design.document.vintage = Vintage{};
  // The trimmed names take in both parts, a global number and the index "mode".
  for (const char* name : {"a_f_cutoff", "b_fenv_a", "g_f_res", "mode", "a_amp_vel"}) {
    design.document.vintage->trims[name] = Trim{0.9, 0.03};
  }
  return design;
}

TEST(Norb44SettingsSlots, ReadTheSameSettingsAsTheMapForm) {
  // The features decide both the control table and the switched-off list, so each set gets a
  // design of its own.
  for (const std::uint32_t features : {kShippedBuildFeatures, 0u, 0x7FFu}) {
    EngineDesign design = full_norb44_design(features);
    TrimmedSlots slots(design);
    // Bound once and used again after the refresh below: a refresh must leave an existing binding
    // usable.
    const Norb44SettingsSlots binding(design, slots);
    const Norb44GlobalSettings from_slots = norb44_global_settings(binding, slots);
    EXPECT_EQ(from_slots, norb44_global_settings(design, norb44_control_values(design, {})))
        << features;
    // The values are spread out enough that a swapped read would show.
    EXPECT_NE(from_slots.a.f_cutoff, from_slots.b.f_cutoff);

    // After a change of the document the refreshed slots follow.
    design.document.controls["g_f_cutoff"] = 1234.0;
    // This control carries a trim, so its new value must pass through the trim again on both
    // routes. "g_f_cutoff" has none and lies within 60 to 18000, so it can be expected back as
    // exactly 1234.
    design.document.controls["a_amp_vel"] = 0.123;
    slots.refresh(design);
    const Norb44GlobalSettings changed = norb44_global_settings(binding, slots);
    EXPECT_EQ(changed, norb44_global_settings(design, norb44_control_values(design, {})))
        << features;
    EXPECT_EQ(changed.g_f_cutoff, 1234.0);
  }
}

TEST(Norb44SettingsSlots, ReadingAllocatesNothing) {
  const EngineDesign design = full_norb44_design(kShippedBuildFeatures);
  const TrimmedSlots slots(design);
  const Norb44SettingsSlots binding(design, slots);
  // Built before any counting starts, as filling the map may allocate.
  const ControlValues values = norb44_control_values(design, {});
  Norb44GlobalSettings settings;
  {
    // The inner scope limits the count to one read; the design, slots, binding and result already
    // exist.
    const test::CountedHeapCalls heap;
    settings = norb44_global_settings(binding, slots);
    EXPECT_EQ(heap.calls(), 0U);
  }
  {
    // The map form allocates nothing either once it has its map.
    const test::CountedHeapCalls heap;
    settings = norb44_global_settings(design, values);
    EXPECT_EQ(heap.calls(), 0U);
  }
}

}  // namespace
}  // namespace engine
