/*
 * Turns raw control values into the settings record, by name through the design or by slot through
 * a binding. Both routes share one ordered name table and one panel reader, so the panel's limits
 * are written once. The table's order is the contract: the binding stores slots in it, and the
 * readers reach them by offset arithmetic.
 */
#include "engine/src/models/twin/twin_settings.h"

#include <cmath>
#include <string_view>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

using TwinBinding = TwinSettingsBinding;

// Every control the record reads, in the binding's order: the groups, the
// generators, then the panel fields as `twin_panel` takes them.
constexpr std::array<std::string_view, TwinBinding::kSlotCount> kTwinControlNames{
    "dco1_octave", "dco1_wave", "dco1_level", "dco2_octave", "dco2_wave", "dco2_level",
    "deg1_attack", "deg1_decay", "deg1_break", "deg1_slope", "deg1_sustain", "deg1_release",
    "deg2_attack", "deg2_decay", "deg2_break", "deg2_slope", "deg2_sustain", "deg2_release",
    "deg3_attack", "deg3_decay", "deg3_break", "deg3_slope", "deg3_sustain", "deg3_release",
    "volume", "tuning", "key_mode", "split_point", "glide_time", "bend", "bend_range", "width",
    "detune", "mg_rate", "mg_dco", "mg_vcf", "chorus_rate", "chorus_depth", "noise_level", "cutoff",
    "resonance", "eg_int", "kbd_track", "reverb_level", "delay_level", "delay_time", "delay_feedback",
    "fx_mix", "kb_octave", "hold", "chorus_on", "vcf_slope", "reverb_on", "delay_on"};

constexpr std::size_t kTwinDegStart = 2 * TwinBinding::kDcoFields;
// The table runs 0 to 5 for the groups, 6 to 23 for the generators and 24 to 53 for the panel.
constexpr std::size_t kTwinPanelStart = kTwinDegStart + 3 * TwinBinding::kDegFields;

// The panel fields from `read(i)`, the raw value of the i-th panel control.
template <class Read>
void twin_panel(const Read& read, TwinSettings& s) {
  // Each index is a place in the panel part of the name table, so a control inserted there shifts
  // every later read.
  s.volume = clamp_to(read(0), 0.0, 1.0);
  s.tuning = read(1);
  s.key_mode = read_position(read(2), 0, 2);
  s.split_point = read(3);
  s.glide_time = std::fmax(read(4), 0.0);
  s.bend = clamp_to(read(5), -1.0, 1.0);
  s.bend_range = read(6);
  s.width = clamp_to(read(7), 0.0, 1.0);
  s.detune = read_position(read(8), 0, 3);
  s.mg_rate = std::fmax(read(9), 0.0);
  s.mg_dco = static_cast<double>(read_position(read(10), 0, 15));
  s.mg_vcf = static_cast<double>(read_position(read(11), 0, 15));
  s.chorus_rate = read(12);
  s.chorus_depth = clamp_to(read(13), 0.0, 1.0);
  s.noise_level = clamp_to(read(14), 0.0, 1.0);
  // Left unbounded here: the render holds the filter frequency between 20 Hz and 0.45 of the rate,
  // the upper limit winning.
  s.cutoff = read(15);
  s.resonance = clamp_to(read(16), 0.0, 1.0);
  s.eg_int = clamp_to(read(17), 0.0, 1.0);
  s.kbd_track = clamp_to(read(18), 0.0, 1.0);
  s.reverb_level = clamp_to(read(19), 0.0, 1.0);
  s.delay_level = clamp_to(read(20), 0.0, 1.0);
  s.delay_time = read(21);
  // Staying below 1 makes the delay's repeats die away instead of building up.
  s.delay_feedback = clamp_to(read(22), 0.0, 0.95);
  s.fx_mix = clamp_to(read(23), 0.0, 1.0);
  // Positions 0, 1 and 2 become -1, 0 and +1; the cast comes before the subtraction so that
  // position 0 can go negative.
  s.kb_octave = static_cast<std::int32_t>(read_position(read(24), 0, 2)) - 1;
  s.hold = read_flag(read(25));
  s.chorus_on = read_flag(read(26));
  s.slope24 = read_flag(read(27));
  s.reverb_on = read_flag(read(28));
  s.delay_on = read_flag(read(29));
}

}  // namespace

TwinSettings twin_settings(const EngineDesign& design, const ControlValues& values) {
  const ReaderDesign reader = reader_view(design);
  TwinSettings s;
  for (unsigned n = 1; n <= 2; ++n) s.dco[n - 1] = read_twin_dco(reader, values, n);
  for (unsigned n = 1; n <= 3; ++n) s.deg[n - 1] = read_twin_deg(reader, values, n);
  twin_panel([&](std::size_t i) { return control_value(design.controls, kTwinControlNames[kTwinPanelStart + i], values); },
             s);
  return s;
}

TwinSettingsBinding::TwinSettingsBinding(const TrimmedSlots& slots) {
  // The name lookups happen here, so later reads go by index alone.
  for (std::size_t i = 0; i < kSlotCount; ++i) slots_[i] = slots.slot(kTwinControlNames[i]);
}

TwinSettings twin_settings(const TwinSettingsBinding& binding, const TrimmedSlots& values) {
  const auto read = [&](std::size_t i) { return values.value(binding.at(i)); };
  TwinSettings s;
  for (std::size_t g = 0; g < s.dco.size(); ++g) {
    // The upper group, g = 1, starts at 3, which is dco2_octave.
    const std::size_t at = g * TwinBinding::kDcoFields;
    s.dco[g] = TwinDco{read_position(read(at), 0, 3), read_position(read(at + 1), 0, 1),
                       clamp_to(read(at + 2), 0.0, 1.0)};
  }
  for (std::size_t g = 0; g < s.deg.size(); ++g) {
    // The filter's generator, g = 2, starts at 6 + 2 x 6 = 18, which is deg3_attack.
    const std::size_t at = kTwinDegStart + g * TwinBinding::kDegFields;
    TwinDeg& d = s.deg[g];
    // Times pass through as they are, because twin_env_rates floors them when it works out the
    // steps.
    d.attack = read(at);
    d.decay = read(at + 1);
    // A fraction of the way from sustain up to the peak, not a level: 0.5 with a sustain of 0.4
    // breaks at 0.7.
    d.break_level = clamp_to(read(at + 2), 0.0, 1.0);
    d.slope = read(at + 3);
    d.sustain = clamp_to(read(at + 4), 0.0, 1.0);
    d.release = read(at + 5);
  }
  twin_panel([&](std::size_t i) { return read(kTwinPanelStart + i); }, s);
  return s;
}

}  // namespace engine
