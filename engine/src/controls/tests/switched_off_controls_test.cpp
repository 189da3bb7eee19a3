/*
 * Pins down the list of Norb44 controls that a switch word turns off, and the lookup that tells
 * whether a named feature is on in that word. The cases pass a 32-bit word in and compare the
 * answer with literal names, counts and positions. With all switches off the full table is checked
 * for size, unique names, group edges and neighbours; the later tests check which rows stay when
 * some switches are on. Because the positions are literal, adding, dropping or moving a table row
 * means changing the numbers here as well.
 */
#include "engine/src/controls/switched_off_controls.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace engine {
namespace {

constexpr std::uint32_t kShippedWord = 0x140;  // "voice_modes" and "arp"
// Bits 0 to 10 are the switches. Higher bits must not change a result, which the tests check with
// 1U << 11 and 0xFFFFFFFF.
constexpr std::uint32_t kAllSwitches = 0x7FF;
// Rows in the full list. The counts per feature in the all-off test add up to it: 8 + 1 + 312 + 66
// + 358 + 2 + 457 + 10 + 4 + 72 + 2 + 1.
constexpr std::size_t kTableSize = 1293;

// operator[] starts a new feature at zero, so a feature with no entry gets no key. That is why
// absent features are tested with count(), while at() would throw for them.
std::map<std::string_view, std::size_t> count_by_feature(
    const std::vector<SwitchedOffControl>& list) {
  std::map<std::string_view, std::size_t> counts;
  for (const auto& entry : list) ++counts[entry.feature];
  return counts;
}

// Gives the first index, or -1 when the name is absent. The signed type lets callers test for -1
// and compare with i + 1.
std::ptrdiff_t position_of(const std::vector<SwitchedOffControl>& list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].control == name) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

// "pages" and "views" do not hang on a single bit: bit 2 or 3 turns on the first, and bit 5, 7 or
// 10 the second. The inverted words set all the other bits and still expect off, so no further bit
// may turn them on.
TEST(BuildFeatureOn, ReadsTheWord) {
  struct Case {
    std::uint32_t word;
    std::string_view name;
    bool on;
  };
  const Case cases[] = {
      {kShippedWord, "voice_modes", true},
      {kShippedWord, "arp", true},
      {kShippedWord, "sound", false},
      {kShippedWord, "racks", false},
      {kShippedWord, "core", false},
      {kShippedWord, "pages", false},
      {kShippedWord, "views", false},
      {kShippedWord, "Sound", false},
      {kShippedWord, "sound ", false},
      {1U << 0, "ears", true},
      {1U << 10, "sound", true},
      {1U << 11, "sound", false},
      {1U << 4, "filter_types", true},
      {1U << 2, "pages", true},
      {1U << 3, "pages", true},
      {~((1U << 2) | (1U << 3)), "pages", false},
      {1U << 5, "views", true},
      {1U << 7, "views", true},
      {1U << 10, "views", true},
      {~((1U << 5) | (1U << 7) | (1U << 10)), "views", false},
      {0xFFFFFFFF, "", false},
      {0xFFFFFFFF, "filter", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_feature_on(c.word, c.name), c.on)
        << "word 0x" << std::hex << c.word << " name \"" << c.name << "\"";
  }
}

TEST(Norb44SwitchedOffControls, NoneWhenEverythingIsOn) {
  EXPECT_TRUE(norb44_switched_off_controls(kAllSwitches).empty());
  EXPECT_TRUE(norb44_switched_off_controls(0xFFFFFFFF).empty());
}

TEST(Norb44SwitchedOffControls, EveryControlWhenEverythingIsOff) {
  const auto list = norb44_switched_off_controls(0);
  // Must stop the test on a mismatch, because the loop over the run edges indexes list without a
  // bounds check, up to 1292.
  ASSERT_EQ(list.size(), kTableSize);

  const std::map<std::string_view, std::size_t> expected_counts = {
      {"ears", 8},   {"quality", 1},     {"sources", 312}, {"core", 66},
      {"modulation", 358}, {"voice_modes", 2}, {"racks", 457},  {"arp", 10},
      {"arp_timing", 4},   {"sound", 72},      {"pages", 2},    {"views", 1},
  };
  // Comparing whole maps also fails on a feature that is not expected, so "filter_types" must own
  // no row in this table.
  EXPECT_EQ(count_by_feature(list), expected_counts);

  std::set<std::string_view> names;
  for (const auto& entry : list) names.insert(entry.control);
  EXPECT_EQ(names.size(), kTableSize) << "a control is listed twice";

  // The edges of the runs, where a generated table goes wrong first.
  const std::map<std::size_t, SwitchedOffControl> at = {
      {0, {"a_f_l_cut", "ears"}},        {7, {"b_f_r_res", "ears"}},
      {8, {"out_quality", "quality"}},   {9, {"a_s1_engine", "sources"}},
      {28, {"a_s1_sh2src", "sources"}},  {29, {"a_an1_model", "sources"}},
      {47, {"a_s2_engine", "sources"}},  {122, {"a_md3_damp", "sources"}},
      {123, {"a_sub_on", "core"}},       {152, {"a_f1_fm", "core"}},
      {153, {"b_s1_engine", "sources"}}, {267, {"b_sub_on", "core"}},
      {297, {"a_page", "pages"}},        {299, {"env_1_a", "modulation"}},
      {512, {"xy_y", "modulation"}},     {513, {"xy_mode", "sound"}},
      {514, {"vox_mode", "voice_modes"}}, {518, {"vox_glide", "voice_modes"}},
      {kTableSize - 1, {"b_smp3_smorph", "sources"}},
  };
  for (const auto& [index, entry] : at) EXPECT_EQ(list[index], entry) << "at " << index;

  // Order inside groups: members run inside each numbered group.
  const std::pair<std::string_view, std::string_view> follows[] = {
      {"env_1_curve", "env_2_a"},
      {"lfo_8_smooth", "rnd_1_type"},
      {"mod_64_amount", "mac_m1"},
      {"route_1_src", "route_1_dst"},
      {"route_64_dst", "ui_view"},
      {"fxm_slot3", "eq1_on"},
      {"eq1_mix", "eq1_band1_type"},
      {"eq1_band1_release", "eq1_band2_type"},
      {"eq2_band8_release", "comp1_on"},
      {"mb1_xover3_freq", "mb1_band1_threshold"},
      {"mb1_band4_makeup", "mb1_mix"},
      {"sat1_band_freq", "sat1_band1_drive"},
      {"sat1_band3_output", "sat1_tape_speed"},
      {"verb1_rate6_gain", "verb2_on"},
      {"delay1_tap6_level", "delay1_drive_amount"},
      {"util2_mono", "a_lay_send"},
      {"a_lay_send", "a_pat_on"},
      {"a_pat_slot", "b_lay_send"},
      {"b_pat_slot", "route_1_curve"},
      {"route_64_curve", "a_smp1_mode"},
      {"a_smp3_smorph", "b_smp1_mode"},
  };
  for (const auto& [before, after] : follows) {
    const auto i = position_of(list, before);
    // Without this stop a missing name would give i = -1, and i + 1 = 0 is a real position that
    // the second name could hold by chance.
    ASSERT_GE(i, 0) << before;
    EXPECT_EQ(position_of(list, after), i + 1) << before << " then " << after;
  }
}

// Bit 7 is "racks". Clearing it alone must give the same 457 rows that the feature has in the full
// list.
TEST(Norb44SwitchedOffControls, OnlyRacksOff) {
  const auto list = norb44_switched_off_controls(kAllSwitches & ~(1U << 7));
  ASSERT_EQ(list.size(), 457U);
  EXPECT_EQ(list[0], (SwitchedOffControl{"fx_edit", "racks"}));
  EXPECT_EQ(list[1], (SwitchedOffControl{"fx_band", "racks"}));
  EXPECT_EQ(list[2], (SwitchedOffControl{"fxa_on", "racks"}));
  EXPECT_EQ(list.back(), (SwitchedOffControl{"b_lay_send", "racks"}));
  EXPECT_EQ(count_by_feature(list).size(), 1U);

  // "views" stays on through modulation or sound.
  EXPECT_EQ(position_of(norb44_switched_off_controls(kAllSwitches & ~((1U << 7) | (1U << 5))),
                        "ui_view"),
            -1);
  // With bits 7 and 10 clear, bit 5 is what keeps "ui_view" off the list.
  EXPECT_EQ(position_of(norb44_switched_off_controls(kAllSwitches & ~((1U << 7) | (1U << 10))),
                        "ui_view"),
            -1);
}

TEST(Norb44SwitchedOffControls, PagesGoWithSourcesAndCore) {
  const auto both_off = norb44_switched_off_controls(kAllSwitches & ~((1U << 2) | (1U << 3)));
  const std::map<std::string_view, std::size_t> expected = {
      {"sources", 312}, {"core", 66}, {"pages", 2}};
  EXPECT_EQ(count_by_feature(both_off), expected);
  EXPECT_GE(position_of(both_off, "a_page"), 0);
  EXPECT_GE(position_of(both_off, "b_page"), 0);

  // Bit 3 is still set here, and one of the two bits is enough to keep "a_page" off the list.
  EXPECT_EQ(position_of(norb44_switched_off_controls(kAllSwitches & ~(1U << 2)), "a_page"), -1);
}

TEST(Norb44SwitchedOffControls, ShippedWord) {
  const auto list = norb44_switched_off_controls(kShippedWord);
  // 1293 less the 2 "voice_modes" rows and the 10 "arp" rows leaves 1281.
  EXPECT_EQ(list.size(), kTableSize - 2 - 10);
  const auto counts = count_by_feature(list);
  EXPECT_EQ(counts.count("voice_modes"), 0U);
  EXPECT_EQ(counts.count("arp"), 0U);
  EXPECT_EQ(counts.count("filter_types"), 0U);
  // 0x140 has none of bits 2, 3, 5, 7 and 10 set, so both shared features are off and their rows
  // are listed.
  EXPECT_EQ(counts.at("views"), 1U);
  EXPECT_EQ(counts.at("pages"), 2U);
  // Turning "arp" on does not take the 4 "arp_timing" rows off the list; the two are separate
  // features.
  EXPECT_EQ(counts.at("arp_timing"), 4U);
}

}  // namespace
}  // namespace engine
