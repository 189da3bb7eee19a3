/*
 * Builds the Operator's settings record from control values, and reads the voice limit and volume
 * floor from the design. Both forms of `operator_settings` pass a `read(k)` callable to the same
 * instrument reader, so rounding and limits there are written once. The map form looks controls up
 * by name; the slot form uses positions the binding resolved beforehand. The name tables, the
 * numbers given to `read` and the slot layout must therefore agree row for row.
 */
#include "engine/src/models/operator/operator_settings.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/saturating.h"
#include "engine/src/controls/operator_figures.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// An operator's rows, each read as "op" + n + suffix, in the order the slot
// form replays them.
constexpr std::array<std::string_view, OperatorSettingsBinding::kOpRows> kOperatorOpSuffixes{
    "_on",    "_ratio", "_detune", "_level", "_vel",      "_eg_r1",    "_eg_r2",   "_eg_r3",   "_eg_r4",
    "_eg_l1", "_eg_l2", "_eg_l3",  "_eg_l4", "_ks_break", "_ks_depth", "_ks_curve", "_ks_rate", "_ams"};

// The instrument rows, in the order `operator_instrument_fields` reads them.
constexpr std::array<std::string_view, OperatorSettingsBinding::kInstrumentRows> kOperatorInstrumentNames{
    "algorithm", "feedback", "volume",    "master_tune", "transpose",  "mono",       "glide_time", "bend",
    "bend_range", "mod",     "lfo_wave",  "lfo_speed",   "lfo_delay",  "lfo_pmd",    "lfo_amd",    "lfo_sync",
    "pms",       "osc_sync", "peg_r1",    "peg_r2",      "peg_r3",     "peg_r4",     "peg_l1",     "peg_l2",
    "peg_l3",    "peg_l4",   "modw_range", "modw_pitch", "modw_amp",   "modw_bias"};

// Rounded, negative and NaN as 0, then held to 1..top (0 reads as 1).
std::uint64_t operator_whole_at_least_one(double x, std::uint64_t top) {
  // With a top of 32, 2.6 gives 3, -3 gives 1 and 40 gives 32.
  return std::clamp<std::uint64_t>(common::saturating_nearest<std::uint64_t>(x), 1, top);
}

// The instrument fields from `read(k)`, the k-th instrument row's value.
template <class Read>
void operator_instrument_fields(OperatorSettings& s, const Read& read) {
  // Each number is a position in kOperatorInstrumentNames; a row inserted there shifts every later
  // number here.
  s.algorithm = operator_whole_at_least_one(read(0), kOperatorAlgorithms);
  // Rounded before the clamp, so 7.6 becomes 8 and then 7.
  s.feedback = clamp_to(round_half_away(read(1)), 0.0, 7.0);
  s.volume = read(2);
  s.master_tune = read(3);
  s.transpose = round_half_away(read(4));
  s.mono = read_flag(read(5));
  s.glide_time = read(6);
  s.bend = read(7);
  s.bend_range = read(8);
  s.mod_wheel = read(9);
  // Held to the last wave's index, so 5 and anything above it select sample and hold.
  s.lfo_wave = std::min(common::saturating_nearest<std::uint64_t>(read(10)), kOperatorLfoWaves - 1);
  s.lfo_speed = read(11);
  s.lfo_delay = read(12);
  s.lfo_pmd = read(13);
  s.lfo_amd = read(14);
  s.lfo_sync = read_flag(read(15));
  s.pms = round_half_away(read(16));
  s.osc_sync = read_flag(read(17));
  for (std::size_t k = 0; k < 4; ++k) {
    // Rows 18 to 21 are the pitch envelope's rates and 22 to 25 its levels.
    s.peg_rates[k] = read(18 + k);
    s.peg_levels[k] = read(22 + k);
  }
  s.modw_range = read(26);
  s.modw_pitch = read_flag(read(27));
  s.modw_amp = read_flag(read(28));
  s.modw_bias = read_flag(read(29));
}

// One operator from its rows' values in kOperatorOpSuffixes order, as
// `read_operator_op` reads them.
template <class Read>
OperatorOpSettings operator_op_fields(const Read& read) {
  // Row numbers follow kOperatorOpSuffixes, so 5 to 8 are the envelope's rates and 9 to 12 its
  // levels. Values other than the flags and the rounded detune pass through as read.
  OperatorOpSettings op;
  op.on = read_flag(read(0));
  op.ratio = read(1);
  op.detune = round_half_away(read(2));
  op.level = read(3);
  op.vel = read(4);
  op.eg_r1 = read(5);
  op.eg_r2 = read(6);
  op.eg_r3 = read(7);
  op.eg_r4 = read(8);
  op.eg_l1 = read(9);
  op.eg_l2 = read(10);
  op.eg_l3 = read(11);
  op.eg_l4 = read(12);
  op.ks_break = read(13);
  op.ks_depth = read(14);
  op.ks_curve = read_flag(read(15));
  op.ks_rate = read(16);
  op.ams = read(17);
  return op;
}

// Handed to std::equal by the record's comparison. A field added to the operator settings must be
// added here too, or two differing records would compare equal.
bool operator_same_op(const OperatorOpSettings& a, const OperatorOpSettings& b) {
  return a.on == b.on && a.ratio == b.ratio && a.detune == b.detune && a.level == b.level && a.vel == b.vel &&
         a.eg_r1 == b.eg_r1 && a.eg_r2 == b.eg_r2 && a.eg_r3 == b.eg_r3 && a.eg_r4 == b.eg_r4 &&
         a.eg_l1 == b.eg_l1 && a.eg_l2 == b.eg_l2 && a.eg_l3 == b.eg_l3 && a.eg_l4 == b.eg_l4 &&
         a.ks_break == b.ks_break && a.ks_depth == b.ks_depth && a.ks_curve == b.ks_curve &&
         a.ks_rate == b.ks_rate && a.ams == b.ams;
}

}  // namespace

// Exact comparison, field by field: a NaN in any number makes a record unequal even to itself.
bool OperatorSettings::operator==(const OperatorSettings& o) const {
  return algorithm == o.algorithm && feedback == o.feedback && volume == o.volume &&
         master_tune == o.master_tune && transpose == o.transpose && mono == o.mono &&
         glide_time == o.glide_time && bend == o.bend && bend_range == o.bend_range && mod_wheel == o.mod_wheel &&
         lfo_wave == o.lfo_wave && lfo_speed == o.lfo_speed && lfo_delay == o.lfo_delay && lfo_pmd == o.lfo_pmd &&
         lfo_amd == o.lfo_amd && lfo_sync == o.lfo_sync && pms == o.pms && osc_sync == o.osc_sync &&
         peg_rates == o.peg_rates && peg_levels == o.peg_levels && modw_range == o.modw_range &&
         modw_pitch == o.modw_pitch && modw_amp == o.modw_amp && modw_bias == o.modw_bias &&
         std::equal(ops.begin(), ops.end(), o.ops.begin(), operator_same_op);
}

OperatorSettings operator_settings(const EngineDesign& design, const ControlValues& overrides) {
  const ControlValues values = overridden_control_values(design, overrides);
  OperatorSettings s;
  operator_instrument_fields(
      s, [&](std::size_t k) { return control_value(design.controls, kOperatorInstrumentNames[k], values); });
  const ReaderDesign reader = reader_view(design);
  // Control names count operators from 1, the array from 0: "op1" rows fill `ops[0]`.
  for (unsigned n = 1; n <= kOperatorOps; ++n) s.ops[n - 1] = read_operator_op(reader, values, n);
  return s;
}

OperatorSettingsBinding::OperatorSettingsBinding(const EngineDesign& /*design*/, const TrimmedSlots& values) {
  for (std::size_t n = 0; n < kOperatorOps; ++n) {
    for (std::size_t row = 0; row < kOpRows; ++row) {
      // The names are put together here, once, so later reads need no strings. "op1_on" lands at
      // 0, "op2_on" at 18 and "op6_ams" at 107.
      slots_[n * kOpRows + row] = values.slot("op" + std::to_string(n + 1) + std::string(kOperatorOpSuffixes[row]));
    }
  }
  for (std::size_t k = 0; k < kInstrumentRows; ++k) {
    // The instrument rows follow the 6 * 18 operator rows, so "algorithm" is at 108 and "volume"
    // at 110.
    slots_[kOperatorOps * kOpRows + k] = values.slot(kOperatorInstrumentNames[k]);
  }
}

OperatorSettings operator_settings(const OperatorSettingsBinding& binding, const TrimmedSlots& values) {
  const auto& slots = binding.slots();
  OperatorSettings s;
  operator_instrument_fields(s, [&](std::size_t k) {
    return values.value(slots[kOperatorOps * OperatorSettingsBinding::kOpRows + k]);
  });
  for (std::size_t n = 0; n < kOperatorOps; ++n) {
    // Operator n's rows start at n * 18, matching the order in which the binding stored them.
    s.ops[n] = operator_op_fields(
        [&](std::size_t row) { return values.value(slots[n * OperatorSettingsBinding::kOpRows + row]); });
  }
  return s;
}

std::uint64_t operator_voice_count(const EngineDesign& design) {
  const std::optional<StatedCount> voices = operator_stated_figures(design.figures).voices;
  if (!voices) return kOperatorDefaultVoices;
  // The upper limit keeps the count within the room the model reserves for voices: a stated 64
  // gives 32, and a stated 0 gives 1.
  return std::clamp<std::uint64_t>(voices->count, 1, kOperatorMaxVoices);
}

double operator_volume_floor(const EngineDesign& design) {
  const Control* volume = find_control(design.controls, "volume");
  // The render compares the volume with this strictly, so a control resting at its minimum is
  // silent.
  return volume ? volume->min : kOperatorVolumeFloor;
}

}  // namespace engine
