/*
 * Checks the predicates that decide whether a control name belongs to a given engine member. The
 * work runs in two directions: hand-written cases pin single names that must be accepted or
 * refused, and generated lists prove that the names built from the engine's own tables are
 * accepted. The hand-written cases go through expect_cases, which looks up a label in kMembers;
 * the generated ones come from small string builders and go to the two expect_all_owned overloads.
 * A last pass alters listed names and expects refusal. The tests share constant tables and no
 * mutable state, so they can run in any order.
 */
#include "engine/src/design/owns_control.h"

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/src/design/engine_tables.h"
#include "engine/src/tables/clav.h"
#include "engine/src/tables/console.h"
#include "engine/src/tables/copy.h"
#include "engine/src/tables/horn.h"
#include "engine/src/tables/operator.h"
#include "engine/src/tables/spark.h"
#include "engine/src/tables/split.h"
#include "engine/src/tables/stack.h"
#include "engine/src/tables/station.h"
#include "engine/src/tables/steps.h"
#include "engine/src/tables/twin.h"
#include "engine/src/tables/vector.h"

namespace engine {
namespace {

using namespace std::string_view_literals;

using KeyPredicate = bool (*)(std::string_view);
using Words = std::span<const std::string_view>;

// Pairs a predicate with the label that failure messages print for it. The function pointer
// doubles as the search key in expect_cases, so two rows with the same predicate would both be
// reported under the first row's name.
struct Member {
  std::string_view name;
  KeyPredicate owns;
};

// A predicate used in an OwnsCase needs a row here. The labels serve the messages and need not
// match the function's name: horn is the label of is_keyboard_control. The predicates for Pin and
// Song have no row, which is why their test carries its own loop and labels. Adding a row also
// puts the new predicate through the empty-name and stray-byte test.
constexpr auto kMembers = std::to_array<Member>({
    {"grid", grid_owns_control},
    {"click", click_owns_control},
    {"spark", spark_owns_control},
    {"stack", stack_owns_control},
    {"steps", steps_owns_control},
    {"vector", vector_owns_control},
    {"station", station_owns_control},
    {"dust", dust_owns_control},
    {"pads", pads_owns_control},
    {"split", split_owns_control},
    {"horn", is_keyboard_control},
    {"operator", operator_owns_control},
    {"twin", twin_owns_control},
    {"copy", copy_owns_control},
    {"console", console_owns_control},
    {"clav", clav_owns_control},
});

// One expectation: calling owns with name must return exactly owned. Refusals are as much a part
// of the tables as acceptances, since a predicate that returned true for everything would pass the
// generated lists further down.
struct OwnsCase {
  KeyPredicate owns;
  std::string_view name;
  bool owned;
};

// Uses non-fatal expectations, so one wrong row does not hide the rows after it, and each failure
// prints the member and the quoted name. The quotes make a trailing blank visible, as in
// "gate_step_2 ".
void expect_cases(std::span<const OwnsCase> cases) {
  for (const OwnsCase& c : cases) {
    // Searches by function pointer through the projection &Member::owns. The result is
    // dereferenced in the failure message with no test for the end of the array, so the predicate
    // has to be present in kMembers.
    const auto member = std::ranges::find(kMembers, c.owns, &Member::owns);
    EXPECT_EQ(c.owns(c.name), c.owned) << member->name << " \"" << c.name << '"';
  }
}

// These names are refused by every row of kMembers, whatever its vocabulary. The sv suffix on the
// name with the NUL matters: it gives a view of six bytes, while a plain literal would be measured
// up to the NUL and would test the five-byte name "tempo" instead.
TEST(OwnsControl, NoMemberOwnsTheEmptyNameOrAStrayByte) {
  for (const Member& m : kMembers) {
    EXPECT_FALSE(m.owns("")) << m.name;
    EXPECT_FALSE(m.owns("_")) << m.name;
    EXPECT_FALSE(m.owns(".")) << m.name;
    // A name is compared whole: a trailing NUL is a byte like any other.
    EXPECT_FALSE(m.owns("tempo\0"sv)) << m.name;
    // Matching is case-sensitive: an upper-case spelling is refused even by a member that lists
    // the lower-case one.
    EXPECT_FALSE(m.owns("TEMPO")) << m.name;
  }
}

// The step number after a head: one '+', leading zeros, nothing else, and a
// value that must fit 64 bits before it is ranged (a wrapped value would
// land in range).
TEST(OwnsControl, NumberedNamesReadOnlyAPlainDecimal) {
  // The accepted ranges are 1 to 16 for steps, 1 to 5 for the venv points and 1 to 24 for
  // partials, with rows on both sides of the limits. 18446744073709551617 is 2^64 + 1 and would
  // wrap to 1; 18446744073709551631 is 2^64 + 15 and would wrap to 15, so both must be refused
  // before the range test. The long run of zeros before 16 is accepted, so it is the value that
  // counts and not the number of digits.
  const std::vector<OwnsCase> cases{
      {stack_owns_control, "gate_step_1", true},
      {stack_owns_control, "gate_step_16", true},
      {stack_owns_control, "gate_step_+4", true},
      {stack_owns_control, "gate_level_01", true},
      {stack_owns_control, "gate_level_0000000000000000000000000016", true},
      {stack_owns_control, "gate_step_0", false},
      {stack_owns_control, "gate_step_17", false},
      {stack_owns_control, "gate_step_", false},
      {stack_owns_control, "gate_step_+", false},
      {stack_owns_control, "gate_step_-", false},
      {stack_owns_control, "gate_step_-2", false},
      {stack_owns_control, "gate_step_++2", false},
      {stack_owns_control, "gate_step_+-2", false},
      {stack_owns_control, "gate_step_ 2", false},
      {stack_owns_control, "gate_step_2 ", false},
      {stack_owns_control, "gate_step_2a", false},
      {stack_owns_control, "gate_step_0x2", false},
      {stack_owns_control, "gate_step_18446744073709551617", false},
      {stack_owns_control, "gate_level_18446744073709551631", false},
      {stack_owns_control, "gate_level_99999999999999999999999", false},
      {stack_owns_control, "GATE_STEP_3", false},
      {stack_owns_control, "gate_step", false},
      {stack_owns_control, "gate_levels_1", false},
      {click_owns_control, "bd_step_16", true},
      {click_owns_control, "hp_step_+1", true},
      {click_owns_control, "cl_step_001", true},
      {click_owns_control, "bd_step_17", false},
      {click_owns_control, "bd_step_", false},
      {click_owns_control, "bd_step_-1", false},
      {click_owns_control, "bd_step", false},
      {click_owns_control, "bd_step_18446744073709551617", false},
      {click_owns_control, "mt_step_1", false},
      {click_owns_control, "BD_step_1", false},
      {console_owns_control, "clave_step_1", true},
      {console_owns_control, "cowbell_step_+016", true},
      {console_owns_control, "clave_step_0", false},
      {console_owns_control, "clave_step_-1", false},
      {console_owns_control, "clave_step_17", false},
      {console_owns_control, "clav_step_1", false},
      {vector_owns_control, "venv_x5", true},
      {vector_owns_control, "venv_y+1", true},
      {vector_owns_control, "venv_y05", true},
      {vector_owns_control, "venv_x6", false},
      {vector_owns_control, "venv_x0", false},
      {vector_owns_control, "venv_x", false},
      {vector_owns_control, "venv_x-1", false},
      {vector_owns_control, "venv_z1", false},
      {vector_owns_control, "venv_1", false},
      {vector_owns_control, "venv_xy1", false},
      {vector_owns_control, "venv_x_1", false},
      {vector_owns_control, "venv_x18446744073709551617", false},
      {clav_owns_control, "partial_24", true},
      {clav_owns_control, "phase_+3", true},
      {clav_owns_control, "partial_07", true},
      {clav_owns_control, "partial_0", false},
      {clav_owns_control, "partial_25", false},
      {clav_owns_control, "phase_", false},
      {clav_owns_control, "phase_+", false},
      {clav_owns_control, "phase_-1", false},
      {clav_owns_control, "partial_1x", false},
      {clav_owns_control, "partial_99999999999999999999", false},
      {clav_owns_control, "partial_18446744073709551617", false},
      {clav_owns_control, "partial_sel2", false},
      {clav_owns_control, "Tilt", false},
  };
  expect_cases(cases);
}

// Names made of a head, a one-character middle, a separator and a word.
TEST(OwnsControl, PrefixedNamesTakeOneMiddleCharacterAndAWholeWord) {
  // The middle is one character from a fixed range: 1 to 8 after t, 1 to 6 after op, 1 to 3 after
  // deg, a to d after osc_. Names such as t10.pan and op12_on show that a second digit is not
  // skipped or folded into the word. The separator is fixed too, so t1_pan fails where t1.pan
  // passes. The remainder must match in full: op6_ks_cur is a mere beginning of ks_curve, and
  // deg1_releases has one letter too many.
  const std::vector<OwnsCase> cases{
      {station_owns_control, "t8.osc_mode", true},
      {station_owns_control, "t1.pan", true},
      {station_owns_control, "t0.pan", false},
      {station_owns_control, "t9.pan", false},
      {station_owns_control, "t10.pan", false},
      {station_owns_control, "t1_pan", false},
      {station_owns_control, "T1.pan", false},
      {station_owns_control, "t1.", false},
      {station_owns_control, "t1.Pan", false},
      {station_owns_control, "t.pan", false},
      {operator_owns_control, "op6_ks_curve", true},
      {operator_owns_control, "op1_on", true},
      {operator_owns_control, "op6_ks_cur", false},
      {operator_owns_control, "op1_", false},
      {operator_owns_control, "op0_on", false},
      {operator_owns_control, "op7_on", false},
      {operator_owns_control, "op12_on", false},
      {operator_owns_control, "op1on", false},
      {operator_owns_control, "opa_on", false},
      {operator_owns_control, "op1_eg_r5", false},
      {twin_owns_control, "deg3_release", true},
      {twin_owns_control, "deg1_break", true},
      {twin_owns_control, "deg4_release", false},
      {twin_owns_control, "deg0_attack", false},
      {twin_owns_control, "deg1_releases", false},
      {twin_owns_control, "deg12_attack", false},
      {vector_owns_control, "osc_a_wave", true},
      {vector_owns_control, "osc_d_level", true},
      {vector_owns_control, "osc_e_wave", false},
      {vector_owns_control, "osc_ab_wave", false},
      {vector_owns_control, "osc_a__wave", false},
      {vector_owns_control, "osc_A_wave", false},
      {vector_owns_control, "osc_a_", false},
      {vector_owns_control, "feg_a", true},
      {vector_owns_control, "aeg_r", true},
      {vector_owns_control, "feg_", false},
      {vector_owns_control, "feg_e", false},
      {vector_owns_control, "feg_ad", false},
      {vector_owns_control, "peg_a", false},
      {split_owns_control, "upper.vca_mode", true},
      {split_owns_control, "lower.a_wave", true},
      {split_owns_control, "lower.volume", false},
      {split_owns_control, "middle.a_wave", false},
      {split_owns_control, "Lower.a_wave", false},
      {split_owns_control, "lower.", false},
      {split_owns_control, "lower_a_wave", false},
      {split_owns_control, "a_wave", false},
      {is_keyboard_control, "upper.vcf_cut", true},
      {is_keyboard_control, "lower.aenv_r", true},
      {is_keyboard_control, "vcf_cut", false},
      {is_keyboard_control, "upper.mod", false},
      {is_keyboard_control, "middle.vcf_cut", false},
      {is_keyboard_control, "Upper.vcf_cut", false},
      {is_keyboard_control, "upper.", false},
      {is_keyboard_control, "upper_vcf_cut", false},
  };
  expect_cases(cases);
}

// Both halves have to fit, and the words allowed can depend on the voice: lt_tune2 and ch_attack
// are owned by click, but ch_tune2 and lt_attack are not, although each half occurs in an owned
// name. A test of the voice and the word on their own would let those two through. A voice's name
// may itself hold an underscore, as tom_mid_level does, so cutting at the first underscore is not
// enough.
TEST(OwnsControl, VoiceNamesJoinAKnownVoiceAndAWordOfItsKit) {
  // Several refused rows are one character away from an owned name: snare2_start beside
  // snar2_start, v1_start beside v01_start. The spelling in the tables is what counts, even where
  // it looks irregular, and a pad number keeps its two digits.
  const std::vector<OwnsCase> cases{
      {grid_owns_control, "tom_mid_level", true},
      {grid_owns_control, "tom_hi_pitch", true},
      {grid_owns_control, "tom_decay", true},
      {grid_owns_control, "tom_mid", false},
      {grid_owns_control, "tom_lo_level", false},
      {grid_owns_control, "kick_tune", false},
      {grid_owns_control, "kick_", false},
      {grid_owns_control, "kicklevel", false},
      {grid_owns_control, "Kick_level", false},
      {click_owns_control, "lt_tune2", true},
      {click_owns_control, "ch_attack", true},
      {click_owns_control, "ch_tune2", false},
      {click_owns_control, "lt_attack", false},
      {click_owns_control, "bd_tune3", false},
      {click_owns_control, "bd_pitch", false},
      {steps_owns_control, "ma_snap", true},
      {steps_owns_control, "mt_level", true},
      {steps_owns_control, "bd_attack", false},
      {steps_owns_control, "hp_level", false},
      {dust_owns_control, "snar2_start", true},
      {dust_owns_control, "glass_decay", true},
      {dust_owns_control, "snare2_start", false},
      {dust_owns_control, "tom7_level", false},
      {copy_owns_control, "v12_decay", true},
      {copy_owns_control, "v01_start", true},
      {copy_owns_control, "v13_decay", false},
      {copy_owns_control, "v00_level", false},
      {copy_owns_control, "v1_start", false},
      {copy_owns_control, "v01_tune", false},
      {console_owns_control, "bass_noise", true},
      {console_owns_control, "cowbell_pitch", true},
      {console_owns_control, "kick_level", false},
      {console_owns_control, "tom4_decay", false},
      {pads_owns_control, "synth_ride_tone", true},
      {pads_owns_control, "synth_ride_level", false},
      {pads_owns_control, "ride_level", false},
      {pads_owns_control, "synth_kick_tone", false},
      {spark_owns_control, "voice_rim", true},
      {spark_owns_control, "voice_kick", false},
      {spark_owns_control, "voice_", false},
  };
  expect_cases(cases);
}

// The vocabularies differ where the kits differ: the words one model owns
// are no evidence for another's.
TEST(OwnsControl, SharedLookingNamesBelongOnlyWhereListed) {
  // The same word is listed with both answers where possible, for example volume for click and for
  // grid, or lfo_speed for operator and for vector. A change that moved the members to one common
  // word list would turn the false rows red.
  const std::vector<OwnsCase> cases{
      {grid_owns_control, "volume", false},
      {click_owns_control, "volume", true},
      {steps_owns_control, "mix", false},
      {grid_owns_control, "mix", true},
      {pads_owns_control, "volume", false},
      {stack_owns_control, "tempo", false},
      {stack_owns_control, "host_tempo", true},
      {vector_owns_control, "lfo_speed", false},
      {operator_owns_control, "lfo_speed", true},
      {operator_owns_control, "osc_sync", true},
      {twin_owns_control, "glide_on", false},
      {copy_owns_control, "tempo", false},
      {clav_owns_control, "seq_return", true},
      {clav_owns_control, "out_volume", true},
      {clav_owns_control, "volume", false},
      {clav_owns_control, "out_level", false},
      {copy_owns_control, "out_volume", false},
      {station_owns_control, "steps_per_measure", true},
      {split_owns_control, "vcf_cut", false},
      {vector_owns_control, "vcf_cut", true},
      {is_keyboard_control, "mod", true},
      {is_keyboard_control, "split_point", true},
      {is_keyboard_control, "arp_on", false},
      {is_keyboard_control, "upper.a_wave", false},
  };
  expect_cases(cases);
}

// ---- every name a table builds is its model's --------------------------------

std::vector<std::string> voice_names(Words voices, Words words) {
  // The result holds voices times words names, grouped by voice, with one underscore between the
  // halves: "tom_mid" and "level" give "tom_mid_level". The names are owned strings, so they stay
  // valid after the argument arrays are gone. If either list is empty, so is the result.
  std::vector<std::string> names;
  for (const std::string_view voice : voices) {
    for (const std::string_view word : words) names.push_back(std::string(voice) + "_" + std::string(word));
  }
  return names;
}

// Numbers run from 1 up to and including last, written without leading zeros or a sign. The head
// is joined directly to the number and so has to bring its own underscore.
std::vector<std::string> numbered_names(Words heads, unsigned last) {
  std::vector<std::string> names;
  for (const std::string_view head : heads) {
    for (unsigned n = 1; n <= last; ++n) names.push_back(std::string(head) + std::to_string(n));
  }
  return names;
}

// Puts the number in the middle: head "t", number 1, separator '.' and word "pan" give "t1.pan".
// The separator is a parameter because station uses a dot where operator uses an underscore.
std::vector<std::string> indexed_names(std::string_view head, unsigned count, char separator,
                                       Words words) {
  std::vector<std::string> names;
  for (unsigned n = 1; n <= count; ++n) {
    for (const std::string_view word : words) {
      names.push_back(std::string(head) + std::to_string(n) + separator + std::string(word));
    }
  }
  return names;
}

// Adds no separator, unlike voice_names. It suits heads that already end in one, such as "lower."
// or "deg1_".
std::vector<std::string> joined(Words heads, Words tails) {
  std::vector<std::string> names;
  for (const std::string_view head : heads) {
    for (const std::string_view tail : tails) names.push_back(std::string(head) + std::string(tail));
  }
  return names;
}

// Takes views of existing tables; a braced argument selects this overload, while names assembled
// at run time go to the one that takes strings. Several lists can be passed in one call, as twin
// does with its panel, filter and effect names. An empty list makes no check at all.
void expect_all_owned(KeyPredicate owns, std::string_view member,
                      std::initializer_list<Words> lists) {
  for (const Words list : lists) {
    for (const std::string_view name : list) EXPECT_TRUE(owns(name)) << member << " " << name;
  }
}

// The vector may be a temporary from one of the builders, because it lives until the call has
// returned.
void expect_all_owned(KeyPredicate owns, std::string_view member,
                      const std::vector<std::string>& names) {
  for (const std::string& name : names) EXPECT_TRUE(owns(name)) << member << " " << name;
}

// Does the work of joined for tails that were themselves built as strings. It allows names of
// three parts: voice_names first makes "a_wave", then the head in front of it completes
// "osc_a_wave".
std::vector<std::string> with_heads(Words heads, std::span<const std::string> rests) {
  std::vector<std::string> names;
  for (const std::string_view head : heads) {
    for (const std::string& rest : rests) names.push_back(std::string(head) + rest);
  }
  return names;
}

// The names come from the same tables and accessors that describe the engine, so a row added to a
// table is covered here without an edit. Each member's block first checks its fixed names, where
// it has them, and then the families it builds from heads, numbers or voices.
TEST(OwnsControl, EachMemberOwnsEveryNameOfItsVocabulary) {
  expect_all_owned(grid_owns_control, "grid", {kGridMachineNames});
  expect_all_owned(grid_owns_control, "grid", voice_names(kGridVoices, kGridVoiceWords));

  expect_all_owned(click_owns_control, "click", {kClickMachineNames});
  std::vector<std::string> click_voices;
  for (const Control& row : click_voice_rows()) click_voices.emplace_back(row.name);
  // The size is pinned because the ownership loop alone would also pass on a short or empty list.
  EXPECT_EQ(click_voices.size(), 64u);
  expect_all_owned(click_owns_control, "click", click_voices);
  // Uses the word "step_" to turn each lane into a head such as "bd_step_", to which the loop
  // below adds the number. The temporary array ends with this statement, but the heads are strings
  // of their own.
  const auto step_heads = voice_names(kClickLanes, std::to_array<std::string_view>({"step_"}));
  std::vector<std::string> click_steps;
  for (const std::string& head : step_heads) {
    for (unsigned n = 1; n <= kClickSteps; ++n) click_steps.push_back(head + std::to_string(n));
  }
  // This is lanes times steps. With 16 as the highest step accepted, 256 names mean 16 lanes.
  EXPECT_EQ(click_steps.size(), 256u);
  expect_all_owned(click_owns_control, "click", click_steps);

  expect_all_owned(spark_owns_control, "spark", {spark_row_names()});

  expect_all_owned(stack_owns_control, "stack", {stack_row_names()});
  expect_all_owned(stack_owns_control, "stack", numbered_names(kStackGateStepHeads, kStackGateSteps));

  expect_all_owned(steps_owns_control, "steps", {steps_row_names()});
  expect_all_owned(steps_owns_control, "steps", voice_names(kStepsVoices, kStepsVoiceWords));

  expect_all_owned(vector_owns_control, "vector", {vector_row_names()});
  expect_all_owned(vector_owns_control, "vector",
                   with_heads(std::to_array<std::string_view>({kVectorOscillatorHead}),
                              voice_names(kVectorOscillators, kVectorOscillatorWords)));
  expect_all_owned(vector_owns_control, "vector",
                   with_heads(std::to_array<std::string_view>({kVectorPointHead}),
                              numbered_names(kVectorPointAxes, kVectorPoints)));
  expect_all_owned(vector_owns_control, "vector", joined(kVectorEnvelopeHeads, kVectorEnvelopeStages));

  expect_all_owned(station_owns_control, "station", {station_panel_names()});
  expect_all_owned(station_owns_control, "station",
                   indexed_names("t", kStationPartCount, '.', station_part_row_names()));

  expect_all_owned(dust_owns_control, "dust", {kDustPanelNames});
  expect_all_owned(dust_owns_control, "dust", voice_names(kDustSources, kDustSourceWords));

  expect_all_owned(pads_owns_control, "pads", {kPadsRowNames});

  expect_all_owned(split_owns_control, "split", {split_global_names()});
  std::vector<std::string_view> split_heads;
  for (const RowInstance& part : split_parts()) split_heads.push_back(part.name_head);
  // Vector equality also fixes the order: split lists lower before upper, while horn, further
  // down, lists upper before lower. Swapping the parts in either table fails here even though the
  // same names would still be owned.
  EXPECT_EQ(split_heads, (std::vector<std::string_view>{"lower.", "upper."}));
  expect_all_owned(split_owns_control, "split", joined(split_heads, split_part_row_names()));

  expect_all_owned(is_keyboard_control, "horn", {horn_shared_names()});
  std::vector<std::string_view> horn_heads;
  for (const RowInstance& part : horn_parts()) horn_heads.push_back(part.name_head);
  EXPECT_EQ(horn_heads, (std::vector<std::string_view>{"upper.", "lower."}));
  expect_all_owned(is_keyboard_control, "horn", joined(horn_heads, horn_part_row_names()));

  expect_all_owned(operator_owns_control, "operator", {operator_instrument_names()});
  expect_all_owned(operator_owns_control, "operator",
                   indexed_names("op", kOperatorCount, '_', operator_row_names()));

  expect_all_owned(twin_owns_control, "twin", {twin_panel_names(), twin_filter_names(), twin_effect_names()});
  std::vector<std::string_view> twin_heads;
  for (const RowInstance& generator : twin_generators()) twin_heads.push_back(generator.name_head);
  // Pins number, order and spelling of the generator heads, including the trailing underscore that
  // joined relies on.
  EXPECT_EQ(twin_heads, (std::vector<std::string_view>{"deg1_", "deg2_", "deg3_"}));
  expect_all_owned(twin_owns_control, "twin", joined(twin_heads, twin_envelope_fields()));

  expect_all_owned(copy_owns_control, "copy", {copy_fixed_names()});
  std::vector<std::string_view> copy_pads;
  for (const CopyPad& pad : kCopyPads) copy_pads.push_back(pad.id);
  EXPECT_EQ(copy_pads.front(), "v01");
  EXPECT_EQ(copy_pads.back(), "v12");
  expect_all_owned(copy_owns_control, "copy", voice_names(copy_pads, copy_item_keys()));
  // The sampler's voices are its pads, in the pads' order.
  ASSERT_EQ(copy_voice_rows().size(), kCopyPads.size());
  // The index also reads copy_voice_rows(), so the sizes are compared first with ASSERT_EQ, which
  // leaves the test on a mismatch before an element past the end could be touched. Rows are
  // matched by position: the id and the label at index i must agree in both tables.
  for (std::size_t i = 0; i < kCopyPads.size(); ++i) {
    EXPECT_EQ(copy_voice_rows()[i].id, kCopyPads[i].id) << i;
    EXPECT_EQ(copy_voice_rows()[i].name, kCopyPads[i].label) << i;
  }

  expect_all_owned(clav_owns_control, "clav", {clav_row_names()});
  expect_all_owned(clav_owns_control, "clav", numbered_names(kClavPartialHeads, kClavPartials));

  // The tempo name is a single view and not a table, so a span of length 1 over its address makes
  // it fit a parameter that takes lists.
  expect_all_owned(console_owns_control, "console",
                   {console_panel_names(), std::span<const std::string_view>(&kConsoleTempoName, 1)});
  expect_all_owned(console_owns_control, "console", voice_names(kConsoleVoiceKeys, console_voice_words()));
  std::vector<std::string> console_steps;
  for (const std::string_view voice : kConsoleVoiceKeys) {
    for (unsigned n = 1; n <= kConsoleSteps; ++n) {
      console_steps.push_back(std::string(voice) + "_step_" + std::to_string(n));
    }
  }
  expect_all_owned(console_owns_control, "console", console_steps);
}

// A fixed vocabulary is compared whole: every owned name with its last byte
// dropped, or an extra byte, or its first letter in upper case, is not owned
// unless the altered name happens to be listed in its own right.
TEST(OwnsControl, ListedNamesAreComparedWhole) {
  // Keeps the lists of one member together, because a shortened name has to be looked up in all of
  // them and not just in the list it came from.
  struct Listed {
    KeyPredicate owns;
    std::vector<Words> lists;
  };
  // Holds fixed lists and leaves out the built families. A shortened name that happened to equal
  // one of the same member's built names would not be found in these lists, so the check below
  // would fail on it.
  const std::vector<Listed> members{
      {spark_owns_control, {spark_row_names()}},
      {pads_owns_control, {kPadsRowNames}},
      {stack_owns_control, {stack_row_names()}},
      {twin_owns_control, {twin_panel_names(), twin_filter_names(), twin_effect_names()}},
      {operator_owns_control, {operator_instrument_names()}},
      {split_owns_control, {split_global_names()}},
      {is_keyboard_control, {horn_shared_names()}},
      {copy_owns_control, {copy_fixed_names()}},
      {clav_owns_control, {clav_row_names()}},
  };
  for (const Listed& m : members) {
    for (const Words list : m.lists) {
      for (const std::string_view name : list) {
        std::string upper(name);
        // Shifts an ASCII lower-case letter to upper case: 'm' is 109, and 109 - 97 + 65 is 77,
        // 'M'. The names must therefore be non-empty and begin with a lower-case letter for the
        // altered name to mean what the check intends.
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_FALSE(m.owns(upper)) << upper;
        // There is no exemption here as there is for the shortened name: listing a name that
        // equals another listed name plus an x would fail this line.
        EXPECT_FALSE(m.owns(std::string(name) + "x")) << name << "x";
        const std::string_view cut = name.substr(0, name.size() - 1);
        bool listed = false;
        // If the lists held both "rate2" and "rate", cutting the first would yield the second,
        // which is rightly owned. Such a result is skipped rather than expected to fail.
        for (const Words other : m.lists) listed = listed || std::ranges::find(other, cut) != other.end();
        if (!listed) {
          EXPECT_FALSE(m.owns(cut)) << cut;
        }
      }
    }
  }
}

// ---- Pin and Song -----------------------------------------------------------

// The Pin owns the names its voice reads, its table's rows and any name
// shaped like a matrix pin; the Song its rows, its parts, anything under
// the arrangement's head and the shared names its voice reads.
TEST(OwnsControl, PinAndSong) {
  // Has the shape of OwnsCase but stays local, since these two predicates are outside kMembers and
  // cannot use expect_cases.
  struct PinSongCase {
    KeyPredicate owns;
    std::string_view name;
    bool owned;
  };
  // A pin name is "pm" and exactly four digits: three, five or a letter among them are refused.
  // For Song the head "arr_" is enough by itself and whatever follows is accepted, whereas "part_"
  // needs a known word after it. "arr" without its underscore is refused.
  constexpr auto cases = std::to_array<PinSongCase>({
      {pin_owns_control, "pm0312", true},
      {pin_owns_control, "pm1515", true},
      {pin_owns_control, "osc2_freq", true},
      {pin_owns_control, "osc1_sym", true},
      {pin_owns_control, "rear_view", true},
      {pin_owns_control, "reference_pitch", true},
      {pin_owns_control, "pm031", false},
      {pin_owns_control, "pm03120", false},
      {pin_owns_control, "pm03a2", false},
      {pin_owns_control, "xm0312", false},
      {pin_owns_control, "osc3_sine", false},
      {pin_owns_control, "osc1_", false},
      {pin_owns_control, "sine", false},
      {song_owns_control, "arr_", true},
      {song_owns_control, "arr_acc_11", true},
      {song_owns_control, "run", true},
      {song_owns_control, "part_chord", true},
      {song_owns_control, "steps_per_measure", true},
      {song_owns_control, "arr", false},
      {song_owns_control, "mix", false},
      {song_owns_control, "part_", false},
      {song_owns_control, "part_piano", false},
      {song_owns_control, "Run", false},
  });
  for (const PinSongCase& c : cases) {
    // The label is chosen by comparing the pointer with pin_owns_control, so any other predicate
    // added to the cases would be printed as song.
    EXPECT_EQ(c.owns(c.name), c.owned) << (c.owns == pin_owns_control ? "pin" : "song") << " \"" << c.name << '"';
  }
  // Repeats the empty-name and trailing-NUL checks that the kMembers loop gives the other
  // predicates.
  for (const KeyPredicate owns : {pin_owns_control, song_owns_control}) {
    EXPECT_FALSE(owns(""));
    EXPECT_FALSE(owns("tempo\0"sv));
  }
}

}  // namespace
}  // namespace engine
