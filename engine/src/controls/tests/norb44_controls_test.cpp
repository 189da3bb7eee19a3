#include "engine/src/controls/norb44_controls.h"
#include "engine/src/controls/norb44_route_destinations.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/pellam/pellam-params/param_table.h"

namespace engine {
namespace {

constexpr std::uint32_t kFilterTypes = 16;
constexpr std::uint32_t kAllFeatures = 0x7FF;

const Norb44Row* find_row(std::string_view name) {
  for (const Norb44Row& row : norb44_rows()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

TEST(Norb44Rows, HoldsFourteenHundredUniqueNames) {
  ASSERT_EQ(norb44_rows().size(), kNorb44RowCount);
  std::unordered_set<std::string> names;
  for (const Norb44Row& row : norb44_rows()) {
    EXPECT_TRUE(names.insert(row.name).second) << "duplicate " << row.name;
    EXPECT_FALSE(row.label.empty()) << row.name;
    EXPECT_LE(row.min, row.max) << row.name;
  }
}

TEST(Norb44Rows, SectionsStartAtTheirRows) {
  struct Case {
    std::size_t row;  // 1-based, as documents count them
    std::string_view name;
  };
  const Case cases[] = {
      {1, "a_osc1_wave"},     {44, "a_send_delay"},     {45, "b_osc1_wave"},
      {88, "b_send_delay"},   {89, "mode"},             {115, "out_quality"},
      {116, "a_s1_engine"},   {154, "a_s2_engine"},     {192, "a_s3_engine"},
      {230, "a_sub_on"},      {259, "a_f1_fm"},         {260, "b_s1_engine"},
      {403, "b_f1_fm"},       {404, "a_page"},          {405, "b_page"},
      {406, "env_1_a"},       {425, "env_4_curve"},     {426, "lfo_1_rate"},
      {505, "lfo_8_smooth"},  {506, "rnd_1_type"},      {526, "cmb_1_op"},
      {541, "cmb_4_srcb"},    {542, "mod_1_amount"},    {605, "mod_64_amount"},
      {606, "mac_m1"},        {613, "mac_m8"},          {614, "qc_tone"},
      {634, "key_snap"},      {635, "a_amp_mode"},      {640, "b_aenv_curve"},
      {641, "route_1_src"},   {642, "route_1_dst"},     {768, "route_64_dst"},
      {769, "ui_view"},       {778, "snd_route"},       {779, "fxa_on"},
      {789, "fxx_slot1"},     {795, "fxm_slot3"},       {796, "eq1_on"},
      {800, "eq1_band1_type"}, {879, "eq1_band8_release"}, {880, "eq2_on"},
      {964, "comp1_on"},      {986, "mb1_on"},          {1014, "mb1_mix"},
      {1015, "lim1_on"},      {1022, "lim1_hold"},      {1023, "sat1_on"},
      {1066, "sat2_tube_bias"}, {1067, "verb1_on"},     {1110, "verb2_rate6_gain"},
      {1111, "delay1_on"},    {1164, "delay2_freeze"},  {1165, "dist1_on"},
      {1175, "lofi1_on"},     {1205, "filt1_on"},       {1217, "conv1_on"},
      {1221, "conv1_mix"},    {1222, "util1_on"},       {1231, "util2_mono"},
      {1232, "a_lay_send"},   {1241, "a_pat_slot"},     {1242, "b_lay_send"},
      {1252, "route_1_curve"}, {1315, "route_64_curve"}, {1316, "a_smp1_mode"},
      {1330, "a_smp2_mode"},  {1358, "b_smp1_mode"},    {1399, "b_smp3_smorph"},
      {1400, "voices_active"},
  };
  const auto rows = norb44_rows();
  ASSERT_EQ(rows.size(), kNorb44RowCount);
  for (const Case& c : cases) EXPECT_EQ(rows[c.row - 1].name, c.name) << "row " << c.row;
}

TEST(Norb44Rows, SpotChecksMatchTheTable) {
  struct Case {
    std::string_view name;
    std::string_view label;
    std::string_view unit;
    double min;
    double max;
    double default_value;
  };
  const Case cases[] = {
      {"a_osc1_wave", "PART A OSC1 WAVE", "positions", 0, 6, 6},
      {"b_osc1_wave", "PART B OSC1 WAVE", "positions", 0, 6, 0},
      {"b_osc2_fine", "PART B OSC2 FINE", "ct", -50, 50, 6},
      {"a_osc1_pw", "PART A OSC1 PULSE WIDTH", "", 0.05, 0.95, 0.5},
      {"b_f_cutoff", "PART B CUTOFF", "Hz", 20, 20000, 2400},
      {"split", "SPLIT POINT", "note", 36, 96, 60},
      {"balance", "PART A/B BALANCE", "", -1, 1, 0},
      {"g_f_cutoff", "MASTER FILTER CUTOFF", "Hz", 60, 18000, 18000},
      {"fx_spring_drive", "SPRING DRIVE", "dB", -6, 24, 6},
      {"a_s1_lvl", "PART A A SOURCE 1 LEVEL", "%", 0, 1, 0.75},
      {"b_s2_chord", "PART B B SOURCE 2 CHORD", "positions", 0, 11, 1},
      {"a_an3_wave", "PART A A ANALOGUE 3 WAVE", "%", 0, 1, 1.0 / 3.0},
      {"b_wt2_pos", "PART B B WAVETABLE 2 POSITION", "frame", 1, 256, 1},
      {"a_hm1_tilt", "PART A A HARMONIC 1 TILT", "dB/oct", -12, 12, 0},
      {"b_md3_decay", "PART B B MODAL 3 DECAY", "s", 0.01, 20, 1.2},
      {"a_hp_cut", "PART A A ANALOGUE CORE HIGH-PASS", "Hz", 0, 2000, 0},
      {"b_f2_lvl", "PART B B FILTER 2 LEVEL", "dB", -144, 6, 0},
      {"a_f1_fm", "PART A A FILTER 1 FM FROM S1", "%", -1, 1, 0},
      {"env_3_r", "MOD 3 RELEASE", "s", 0, 20, 0.3},
      {"lfo_3_poly", "LFO 3 SCOPE", "positions", 0, 1, 0},
      {"lfo_8_phase", "LFO 8 PHASE", "°", 0, 360, 0},
      {"rnd_4_steps", "RANDOM 4 STEPS", "steps", 1, 64, 8},
      {"cmb_2_srca", "COMBINER 2 INPUT A", "positions", 0, 58, 0},
      {"mod_33_amount", "ROUTE 33 DEPTH", "%", -1, 1, 0},
      {"mac_m8", "MACROS MACRO 8", "%", 0, 1, 0.5},
      {"qc_length", "QUICK CONTROLS LENGTH", "x", 0.25, 4, 1},
      {"xy_mode", "XY PAD MODE", "positions", 0, 1, 0},
      {"vox_count", "VOICES POLYPHONY", "notes", 1, 32, 16},
      {"tun_a4", "TUNING CONCERT PITCH", "Hz", 415, 466, 440},
      {"key_scale", "KEY AND SCALE SCALE", "positions", 0, 17, 0},
      {"b_amp_vel", "PART B B AMP VELOCITY TO LEVEL", "%", 0, 1, 0.6},
      {"a_aenv_curve", "PART A A AMP ENVELOPE CURVE", "%", -1, 1, 0},
      {"route_64_src", "ROUTE 64 SOURCE", "positions", 0, 55, 0},
      {"route_64_dst", "ROUTE 64 DESTINATION", "positions", 0, 746, 0},
      {"b_page", "PART B PANEL PAGE", "positions", 0, 4, 0},
      {"snd_route", "SOUND VIEW ROUTE", "positions", 0, 63, 0},
      {"fxa_on", "LAYER A RACK ON", "positions", 0, 1, 1},
      {"fxx_ret", "AUX RACK RETURN", "dB", -144, 6, 0},
      {"fxm_slot2", "MASTER RACK SLOT 2", "positions", 0, 25, 0},
      {"eq1_out_gain", "EQ 1 OUTPUT GAIN", "", -18, 18, 0},
      {"eq2_band8_release", "EQ 2 BAND 8 RELEASE", "", 0.01, 3, 0.25},
      {"comp2_ratio", "COMPRESSOR 2 RATIO", ":1", 1, 20, 2},
      {"mb1_xover2_freq", "MULTIBAND 1 CROSSOVER 2 FREQUENCY", "", 20, 20000, 1200},
      {"mb1_band4_makeup", "MULTIBAND 1 BAND 4 MAKE-UP GAIN", "", -12, 24, 0},
      {"lim1_ceiling", "LIMITER 1 CEILING", "dBTP", -30, 0, -1},
      {"sat2_band3_output", "SATURATION 2 BAND 3 OUTPUT GAIN", "", -18, 18, 0},
      {"sat1_tape_speed", "SATURATION 1 TAPE SPEED", "ips", 15, 30, 22.5},
      {"verb1_rate1_freq", "REVERB 1 DECAY BAND 1 FREQUENCY", "", 40, 20000, 100},
      {"verb2_rate4_freq", "REVERB 2 DECAY BAND 4 FREQUENCY", "", 40, 20000, 1600},
      {"verb2_rate6_gain", "REVERB 2 DECAY BAND 6 GAIN", "", -6, 6, -4},
      {"delay2_tap2_level", "DELAY 2 TAP 2 LEVEL", "", 0, 1, 0.85},
      {"delay1_tap6_ratio", "DELAY 1 TAP 6 RATIO", "", 0.125, 4, 3},
      {"delay2_drive_amount", "DELAY 2 DRIVE AMOUNT", "", 0, 1, 0.2},
      {"delay1_tone_lp", "DELAY 1 TONE LOW-PASS", "", 200, 20000, 5200},
      {"lofi1_bits", "LO-FI 1 BITS", "bits", 1, 24, 12},
      {"shift1_freq", "FREQUENCY SHIFTER 1 SHIFT", "", -2000, 2000, 5},
      {"filt2_type", "FILTER 2 TYPE", "positions", 0, 17, 4},
      {"util2_mono", "UTILITY 2 MONO BELOW", "", 0, 500, 0},
      {"b_lay_send", "PART B B LAYER AUX SEND", "%", 0, 1, 0},
      {"a_pat_swing", "PART A A PATTERN SWING", "%", 0.5, 0.75, 0.5},
      {"b_pat_slot", "PART B B PATTERN SLOT", "slot", 1, 8, 1},
      {"route_17_curve", "ROUTE 17 CURVE", "positions", 0, 7, 0},
      {"b_smp3_gdens", "PART B B SAMPLE 3 GRAIN DENSITY", "Hz", 1, 200, 20},
      {"a_smp2_scan", "PART A A SAMPLE 2 SCAN RATE", "%", -4, 4, 1},
      {"voices_active", "VOICES ACTIVE", "voices", 0, 16, 0},
  };
  for (const Case& c : cases) {
    const Norb44Row* row = find_row(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->label, c.label) << c.name;
    EXPECT_EQ(row->unit, c.unit) << c.name;
    EXPECT_EQ(row->min, c.min) << c.name;
    EXPECT_EQ(row->max, c.max) << c.name;
    EXPECT_EQ(row->default_value, c.default_value) << c.name;
  }
}

// A Pellam row whose key is missing from the Pellam table would silently get
// a made-up label; every cited key must exist.
TEST(Norb44Rows, EveryCitedPellamRowExists) {
  std::unordered_set<std::string> keys;
  for (const auto& row : pellam::param_table()) keys.insert(row.key);
  constexpr std::string_view kCite = "Velmor Pellam's own row ";
  std::size_t cited = 0;
  for (const Norb44Row& row : norb44_rows()) {
    const auto at = row.help.find(kCite);
    if (at == std::string::npos) continue;
    const auto start = at + kCite.size();
    const std::string key = row.help.substr(start, row.help.find(' ', start) - start);
    EXPECT_TRUE(keys.contains(key)) << row.name << " cites " << key;
    ++cited;
  }
  EXPECT_GT(cited, 1000U);
}

TEST(Norb44Rows, HelpSentences) {
  struct Case {
    std::string_view name;
    std::string_view fragment;
  };
  const Case cases[] = {
      {"b_s2_chord", "positions (0, Fifth; 1, Major;"},
      {"b_s2_chord", "Velmor Pellam's own row b.s2.chord (ported in Phase 1 of the Pellam port"},
      {"lfo_3_poly", "(ported in Phase 2 of the Pellam port, decoded by Pellam's own decoder): LFO 3 scope; "},
      {"fxb_slot1", "Velmor Pellam's own row fxb.slot1 (ported in Phase 3 "},
      {"a_smp1_mode", "positions (0, Play; 1, Granular; 2, Spectral); Velmor Pellam's own row a.smp1.mode (ported in Phase 2 "},
      {"eq1_band3_q", "Velmor Pellam's own row eq1.band3.q (ported in Phase 3 "},
      {"rnd_2_type", "positions (0, Smooth; 1, Sample and hold;"},
      {"vox_count",
       "decoder): Voices polyphony; How many notes can sound at once, 1 to 32; unison voices and "
       "grains never count; the Norb44 pool holds sixteen voices, so a count above sixteen plays sixteen"},
      {"vox_mpe", "so this row is kept and acts on nothing in the plug-in"},
      {"b_amp_vel", "where Pellam's starts at 50%"},
      {"route_17_curve", "route 17's curve (Phase 4a of the Pellam port)"},
      {"route_17_curve", "drawn in the document under mod.17"},
      {"route_5_dst", "31, A Lfo To Amp; 32, B Osc1 Coarse;"},
      {"route_5_dst", "Pellam's own row mod.5.amount (a share"},
      {"route_64_src", "55, Note random); route 64's source (Phase 2"},
      {"cmb_1_srca", "56, Layer A; 57, Layer B; 58, Sidechain); "},
      {"a_page", "the panel page part A's column shows (VOICE, S1, S2, S3, CORE): the panel's own view"},
      {"mod_page",
       "positions (0, 1-16; 1, 17-32; 2, 33-48; 3, 49-64); which sixteen of the 64 routes the MOD "
       "view's matrix shows; the panel's own view, it moves no sound"},
      {"snd_route", "63, ROUTE 64); "},
  };
  for (const Case& c : cases) {
    const Norb44Row* row = find_row(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_NE(row->help.find(c.fragment), std::string::npos) << c.name << ": " << row->help;
  }
  // Every view row says that it moves no sound.
  for (const std::string_view name : {"ui_view", "mod_lfo_sel", "fx_edit", "snd_lane", "b_page"}) {
    EXPECT_TRUE(find_row(name)->help.ends_with("the panel's own view, it moves no sound")) << name;
  }
}

TEST(Norb44Controls, RowsBecomeModelledControls) {
  const std::vector<Control> controls = norb44_row_controls(kAllFeatures);
  ASSERT_EQ(controls.size(), kNorb44RowCount);
  const Control& split = controls[89];
  EXPECT_EQ(split.name, "split");
  EXPECT_EQ(split.source, "no SPLIT POINT found in a manual: the Norb44 has none");
  EXPECT_EQ(split.note,
            "the engine's own: the Norb44 is an original design with no service manual, so this "
            "control's range and starting value are modelled; the MIDI note SPLIT mode divides the "
            "keyboard at: keys below it play part B");
  EXPECT_TRUE(split.pages.empty());
  EXPECT_FALSE(split.range_from_manual);
  EXPECT_FALSE(split.default_from_manual);
}

TEST(Norb44Controls, FilterTypesFeatureDecidesThePartFilterRange) {
  const std::string three =
      "; positions (0, LP; 1, BP; 2, HP); the filter sections' response: low-pass (0), band-pass "
      "(1) or high-pass (2)";
  for (const std::uint32_t features : {0U, kAllFeatures & ~kFilterTypes, kFilterTypes}) {
    const bool all = (features & kFilterTypes) != 0;
    const std::vector<Control> controls = norb44_row_controls(features);
    for (const std::size_t at : {std::size_t{14}, std::size_t{58}}) {
      const Control& type = controls[at];
      EXPECT_TRUE(type.name == "a_f_type" || type.name == "b_f_type") << type.name;
      EXPECT_EQ(type.max, all ? 20 : 2) << type.name;
      EXPECT_EQ(type.note.ends_with(three), !all) << type.note;
      EXPECT_EQ(type.note.find("20, Resonator") != std::string::npos, all);
    }
    // The master filter and the layers' own filter models are never cut.
    const auto* master = &controls[93];
    EXPECT_EQ(master->name, "g_f_type");
    EXPECT_EQ(master->max, 2);
    for (const Control& control : controls) {
      if (control.name == "a_f2_type") {
        EXPECT_EQ(control.max, 17);
      }
    }
  }
}

TEST(Norb44Controls, ReplacesEarlierControlsAndKeepsTheRest) {
  std::vector<Control> controls;
  controls.push_back(Control::make("p", "before", "BEFORE", 0, 1, 0.5, "", "h"));
  controls.push_back(Control::make("p", "split", "OLD SPLIT", 0, 127, 1, "", "h"));
  controls.push_back(Control::make("p", "after", "AFTER", 0, 1, 0.25, "", "h"));
  norb44_controls(controls, kAllFeatures);
  ASSERT_EQ(controls.size(), kNorb44RowCount + 2);
  EXPECT_EQ(controls[0].name, "before");
  EXPECT_EQ(controls[1].name, "after");
  EXPECT_EQ(controls[2].name, "a_osc1_wave");
  EXPECT_EQ(controls.back().name, "voices_active");
  std::size_t splits = 0;
  for (const Control& control : controls) splits += control.name == "split" ? 1 : 0;
  EXPECT_EQ(splits, 1U);
  EXPECT_EQ(controls[2 + 89].label, "SPLIT POINT");

  norb44_controls(controls, kAllFeatures);
  EXPECT_EQ(controls.size(), kNorb44RowCount + 2);
}

TEST(Norb44Controls, ValuesComeFromTheTable) {
  std::vector<Control> controls;
  norb44_controls(controls, kAllFeatures);
  EXPECT_EQ(control_value(controls, "a_osc1_wave", {}), 6);
  EXPECT_EQ(control_value(controls, "b_osc1_wave", {}), 0);
  EXPECT_EQ(control_value(controls, "split", {{"split", 100.0}}), 96);
  EXPECT_EQ(control_value(controls, "tun_a4", {}), 440);
}

TEST(Norb44Controls, RouteDestinationsNameAllSevenHundredFortySevenPositions) {
  const auto& destinations = norb44_route_destinations();
  ASSERT_EQ(destinations.size(), kRouteDestinationCount);
  EXPECT_EQ(destinations[1], "a_osc1_coarse");
  EXPECT_EQ(destinations[62], "b_lfo_amp");
  EXPECT_EQ(destinations[63], "a_s1_lvl");
  EXPECT_EQ(destinations[87], "a_md1_damp");
  EXPECT_EQ(destinations[746], "b_smp3_smorph");
  const auto rows = norb44_rows();
  const auto dst =
      std::find_if(rows.begin(), rows.end(), [](const Norb44Row& r) { return r.name == "route_7_dst"; });
  ASSERT_NE(dst, rows.end());
  EXPECT_TRUE(dst->help.starts_with("positions (0, None; 1, A Osc1 Coarse; "));
  EXPECT_NE(dst->help.find("; 62, B Lfo To Amp; 63, A Source 1 level; "), std::string::npos);
  EXPECT_NE(dst->help.find("; 746, B Sample 3 spectral morph); route 7's destination"), std::string::npos);
  // Every Pellam destination is a row of the Pellam table.
  for (std::size_t i = 63; i < destinations.size(); ++i) {
    EXPECT_EQ(dst->help.find(", " + destinations[i] + ";"), std::string::npos) << destinations[i];
  }
}

}  // namespace
}  // namespace engine
