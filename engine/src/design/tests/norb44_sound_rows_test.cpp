/*
 * Checks which Norb44 controls get a parameter row of their own and how that row's kind, law,
 * display and flags follow from the control's definition. The tests join norb44_sound_rows to
 * norb44_rows by name through sound_row, and pin which keys is_unbound_sound_key accepts.
 */
#include "engine/src/design/norb44_sound_rows.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "engine/src/controls/norb44_controls.h"

namespace engine {
namespace {

// Returns a pointer into the shared rows, or null when the key has none, which the tests use as an
// answer in itself.
const pellam::ParamRow* sound_row(std::string_view key) {
  const auto& rows = norb44_sound_rows();
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const pellam::ParamRow& r) { return r.key == key; });
  return it == rows.end() ? nullptr : &*it;
}

TEST(Norb44SoundRows, UnboundSoundKeysAreTheFourRunsOfTheTable) {
  std::size_t unbound = 0;
  // Counts over the whole Norb44 table, so adding a control inside one of the runs changes the
  // total.
  for (const Norb44Row& row : norb44_rows()) unbound += is_unbound_sound_key(row.name) ? 1 : 0;
  EXPECT_EQ(unbound, 1081u);
  for (std::string_view key : {"out_quality", "b_f1_fm", "env_1_a", "b_aenv_curve", "fxa_on", "b_pat_slot",
                               "a_smp1_mode", "b_smp3_smorph"}) {
    EXPECT_TRUE(is_unbound_sound_key(key)) << key;
  }
  EXPECT_FALSE(is_unbound_sound_key("a_osc1_wave"));
  EXPECT_FALSE(is_unbound_sound_key("voices_active"));
}

TEST(Norb44SoundRows, OnlyControlsTheSoundDoesNotCoverGetARow) {
  for (std::string_view key : {"voices_active", "route_1_src", "route_64_curve", "route_9_dst", "a_s1_lvl",
                               "out_quality"}) {
    // Having no row does not make a key unbound: out_quality is an unbound sound key and
    // voices_active is not, yet neither has a row.
    EXPECT_EQ(sound_row(key), nullptr) << key;
  }
  for (const pellam::ParamRow& row : norb44_sound_rows()) {
    EXPECT_EQ(row.group, "Norb44");
    EXPECT_EQ(row.digits, 2);
    EXPECT_TRUE(row.unit.empty());
    EXPECT_TRUE(row.choices.empty());
  }
}

TEST(Norb44SoundRows, UnitDecidesKindLawAndDisplay) {
  // Walk the definitions that got rows and check the unit rules on each.
  for (const Norb44Row& control : norb44_rows()) {
    const pellam::ParamRow* row = sound_row(control.name);
    if (row == nullptr) continue;
    SCOPED_TRACE(control.name);
    if (control.unit == "positions") {
      EXPECT_EQ(row->kind, pellam::RowKind::Choice);
      EXPECT_EQ(row->display, pellam::ValueDisplay::Choice);
      // Positions count from 0, so a control with maximum 3 has 4 of them.
      EXPECT_EQ(row->positions, static_cast<std::uint16_t>(control.max) + 1);
      EXPECT_EQ(row->blend, 0);
    } else {
      EXPECT_EQ(row->kind, pellam::RowKind::Continuous);
      EXPECT_EQ(row->display, pellam::ValueDisplay::Number);
      EXPECT_EQ(row->blend, 2);
      // A logarithmic law needs a minimum above zero, so a control in Hz or seconds that starts at
      // 0 stays linear.
      const bool log = (control.unit == "s" || control.unit == "Hz") && control.min > 0.0;
      EXPECT_EQ(row->law, log ? pellam::ParamLaw::Log : pellam::ParamLaw::Linear);
    }
    EXPECT_EQ(row->help, control.help);
  }
  const pellam::ParamRow* view = sound_row("ui_view");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->flags, pellam::param_flags::kProject);
  EXPECT_EQ(view->label, "panel view");  // PANEL VIEW in lower case
  const pellam::ParamRow* wave = sound_row("a_osc1_wave");
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->label, "part a osc1 wave");
  EXPECT_EQ(wave->flags, 0);
}

}  // namespace
}  // namespace engine
