/*
 * Turns named panel controls into the bounded numbers the voice works with. Two templates, one for
 * a part and one for the globals, hold the whole mapping, and the read object passed in decides
 * where the values come from: a map of values by name, or slots by position. Building a binding
 * runs the same mapping once just to note the source of each read, and the slot form later walks
 * those sources in step. The bindings therefore stay valid only while both runs make identical
 * reads.
 */
#include "engine/src/models/norb44/voice/norb44_settings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// The mappings below take their values from a `read`: read(name) gives the
// control `name`, read(prefix, name) the control "<prefix>_<name>". They
// read every control exactly once, unconditionally and each in a statement
// of its own, so the reads always come in the same order: the slot binding
// records that order once and replays it.

// Envelope stages are never instant: a zero time would click.
constexpr double kShortest = 0.001;

// Adding, removing or moving a read here shifts the position of those after it, which is harmless
// as long as binding and replay both run this template. A read placed behind a condition would
// break that: the binding sees only zeros, so it could take another branch than the replay.
template <class Read>
Norb44PartSettings map_part(Read& read, std::string_view prefix) {
  const auto raw = [&](std::string_view name) { return read(prefix, name); };
  const auto clamped = [&](std::string_view name, double lo, double hi) {
    return clamp_to(raw(name), lo, hi);
  };
  const auto position = [&](std::string_view name, std::size_t hi) {
    return read_position(raw(name), 0, hi);
  };
  const auto flag = [&](std::string_view name) { return read_flag(raw(name)); };
  // fmax returns its other argument when one is not-a-number, so a NaN control lands on the floor
  // instead of spreading into the envelope steps.
  const auto at_least = [&](std::string_view name, double floor) { return std::fmax(raw(name), floor); };

  Norb44PartSettings s;
  s.osc1_wave = position("osc1_wave", 6);
  s.osc1_coarse = round_half_away(raw("osc1_coarse"));
  s.osc1_fine = raw("osc1_fine");
  // Left unbounded here because the voice holds it within 0.05 to 0.95 itself, and uses 0.5
  // instead when osc1_wave is 2.
  s.osc1_pw = raw("osc1_pw");
  s.osc1_ss_detune = clamped("osc1_ss_detune", 0.0, 1.0);
  s.osc1_ss_spread = clamped("osc1_ss_spread", 0.0, 1.0);
  s.osc2_wave = position("osc2_wave", 4);
  s.osc2_coarse = round_half_away(raw("osc2_coarse"));
  s.osc2_fine = raw("osc2_fine");
  // The voice takes 0 as no link, 1 as sync, 2 as ring and 3 as FM.
  s.osc2_link = position("osc2_link", 3);
  s.osc2_depth = clamped("osc2_depth", 0.0, 1.0);
  s.mix_osc1 = clamped("mix_osc1", 0.0, 1.0);
  s.mix_osc2 = clamped("mix_osc2", 0.0, 1.0);
  s.mix_noise = clamped("mix_noise", 0.0, 1.0);
  s.f_type = position("f_type", 20);
  s.f_slope = flag("f_slope");
  s.f_cutoff = clamped("f_cutoff", 20.0, 20000.0);
  s.f_res = clamped("f_res", 0.0, 1.0);
  // The voice multiplies this by 5 octaves at the envelope's peak, so 0.4 raises the cutoff by two
  // octaves and -0.4 lowers it by two.
  s.f_env = clamped("f_env", -1.0, 1.0);
  s.f_key = clamped("f_key", 0.0, 1.0);
  // The four per-channel offsets pass through as they are: the voice adds them to the cutoff in
  // octaves and to the resonance, and bounds each sum afterwards.
  s.f_l_cut = raw("f_l_cut");
  s.f_r_cut = raw("f_r_cut");
  s.f_l_res = raw("f_l_res");
  s.f_r_res = raw("f_r_res");
  s.fenv_a = at_least("fenv_a", kShortest);
  s.fenv_d = at_least("fenv_d", kShortest);
  s.fenv_s = clamped("fenv_s", 0.0, 1.0);
  s.fenv_r = at_least("fenv_r", kShortest);
  s.aenv_a = at_least("aenv_a", kShortest);
  s.aenv_d = at_least("aenv_d", kShortest);
  s.aenv_s = clamped("aenv_s", 0.0, 1.0);
  s.aenv_r = at_least("aenv_r", kShortest);
  s.lfo_rate = raw("lfo_rate");
  s.lfo_wave = position("lfo_wave", 4);
  s.lfo_pitch = clamped("lfo_pitch", 0.0, 1.0);
  s.lfo_filter = clamped("lfo_filter", 0.0, 1.0);
  s.lfo_amp = clamped("lfo_amp", 0.0, 1.0);
  s.level = clamped("level", 0.0, 1.0);
  s.pan = clamped("pan", -1.0, 1.0);
  s.mute = flag("mute");
  s.solo = flag("solo");
  s.send_dist = clamped("send_dist", 0.0, 1.0);
  s.send_spring = clamped("send_spring", 0.0, 1.0);
  s.send_delay = clamped("send_delay", 0.0, 1.0);
  s.amp_vel = clamped("amp_vel", 0.0, 1.0);
  s.amp_mode = flag("amp_mode");
  s.aenv_curve = raw("aenv_curve") != 0.0;  // NaN compares unequal: set
  const double a4 = read("tun_a4");         // sound-wide, no part prefix
  // Semitones away from 440 Hz: 880 gives 12 and 220 gives -12. Zero, negative and NaN values fail
  // the first test and give 0, which keeps log2 away from them.
  s.tuning = (a4 > 0.0 && a4 != 440.0) ? 12.0 * std::log2(a4 / 440.0) : 0.0;
  return s;
}

template <class Read>
Norb44GlobalSettings map_globals(Read& read) {
  const auto clamped = [&](std::string_view name, double lo, double hi) {
    return clamp_to(read(name), lo, hi);
  };
  const auto at_least = [&](std::string_view name, double floor) { return std::fmax(read(name), floor); };

  Norb44GlobalSettings g;
  // Part a's reads come before part b's, and tun_a4 is read in each, so a binding holds two
  // sources for it.
  g.a = map_part(read, "a");
  g.b = map_part(read, "b");
  g.mode = read_position(read("mode"), 0, 2);
  // The control's own range bounds the split point; the voice compares
  // notes with it as it stands.
  g.split = round_half_away(read("split"));
  g.balance = clamped("balance", -1.0, 1.0);
  g.part_detune = clamped("part_detune", 0.0, 50.0);
  g.master = clamped("master", 0.0, 1.0);
  g.g_f_type = read_position(read("g_f_type"), 0, 2);
  g.g_f_cutoff = clamped("g_f_cutoff", 60.0, 18000.0);
  g.g_f_res = clamped("g_f_res", 0.0, 1.0);
  g.g_f_spread = clamped("g_f_spread", 0.0, 1.0);
  g.g_fenv_a = at_least("g_fenv_a", kShortest);
  g.g_fenv_d = at_least("g_fenv_d", kShortest);
  g.g_fenv_s = clamped("g_fenv_s", 0.0, 1.0);
  g.g_fenv_r = at_least("g_fenv_r", kShortest);
  g.g_fenv_amt = clamped("g_fenv_amt", -4.0, 4.0);
  g.g_lfo_rate = clamped("g_lfo_rate", 0.05, 30.0);
  g.g_lfo_wave = read_position(read("g_lfo_wave"), 0, 4);
  g.g_lfo_amt = clamped("g_lfo_amt", 0.0, 2.0);
  g.fx_dist_drive = clamped("fx_dist_drive", 0.0, 10.0);
  g.fx_dist_tone = clamped("fx_dist_tone", 0.0, 10.0);
  g.fx_dist_mix = clamped("fx_dist_mix", 0.0, 1.0);
  g.fx_spring_mix = clamped("fx_spring_mix", 0.0, 1.0);
  g.fx_spring_drive = clamped("fx_spring_drive", -6.0, 24.0);
  g.fx_spring_pressure = clamped("fx_spring_pressure", 0.0, 1.0);
  g.fx_delay_mix = clamped("fx_delay_mix", 0.0, 1.0);
  g.fx_delay_time = clamped("fx_delay_time", 0.0, 10.0);
  g.fx_delay_feedback = clamped("fx_delay_feedback", 0.0, 10.0);
  return g;
}

// read("<prefix>_<name>"), the name put together on the stack when it fits
// (the part names all do).
template <class Read>
double read_joined(const Read& read, std::string_view prefix, std::string_view name) {
  std::array<char, 64> buffer;
  // The 1 is for the underscore: "a" with "osc1_ss_detune" needs 1 + 1 + 14 = 16 characters.
  // Exactly 64 still fits, as no terminator is written; anything longer allocates a string.
  if (prefix.size() + 1 + name.size() > buffer.size()) {
    return read(std::string(prefix) + "_" + std::string(name));
  }
  char* end = std::ranges::copy(prefix, buffer.data()).out;
  *end++ = '_';
  end = std::ranges::copy(name, end).out;
  // The view points into the local buffer, so a reader may use the name during the call but must
  // not keep it.
  return read(std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())));
}

bool switched_off(const EngineDesign& design, std::string_view name) { return design_switches_off(design, name); }

}  // namespace

double Norb44MapRead::operator()(std::string_view name) const {
  return control_value(controls, name, values);
}
double Norb44MapRead::operator()(std::string_view prefix, std::string_view name) const {
  return read_joined(*this, prefix, name);
}

// A switched-off feature is tested first, so its control is fixed at its default without a slot
// being looked up. A switched-off name the design has no control for keeps the fixed 0.
double Norb44BindingRead::operator()(std::string_view name) const {
  Norb44SettingsSlots::Source source;
  if (!switched_off(design, name)) {
    source.slot = slots.slot(name);
  } else if (const Control* control = design_control(design, name)) {
    source.fixed = control->default_value;
  }
  // Pushed whatever was found, even for an unknown control: a skipped entry would hand every later
  // read its neighbour's value.
  sources.push_back(source);
  return 0.0;
}
double Norb44BindingRead::operator()(std::string_view prefix, std::string_view name) const {
  return read_joined(*this, prefix, name);
}

Norb44PartSettings read_norb44_part(const ReaderDesign& design, const ControlValues& values,
                                    std::string_view prefix) {
  Norb44MapRead read{design.controls, values};
  return map_part(read, prefix);
}

// The order matters: removal comes last, so an override cannot bring back a switched-off control.
// An override for any other control replaces the design's value.
ControlValues norb44_control_values(const EngineDesign& design, const ControlValues& overrides) {
  ControlValues values = trimmed_control_values(design);
  for (const auto& [name, value] : overrides) values.insert_or_assign(name, value);
  for (const SwitchedOffControl& view : design.views) {
    // Looked up afresh for each view, so a control that is absent or already erased is passed
    // over.
    if (const auto found = values.find(view.control); found != values.end()) values.erase(found);
  }
  return values;
}

// Takes the values as given, without removing switched-off controls; callers pass them through
// norb44_control_values first.
Norb44GlobalSettings norb44_global_settings(const EngineDesign& design, const ControlValues& values) {
  Norb44MapRead read{design.controls, values};
  return map_globals(read);
}

// The settings computed here come from zeros and are thrown away; only the sources recorded along
// the way are kept.
Norb44SettingsSlots::Norb44SettingsSlots(const EngineDesign& design, const TrimmedSlots& slots) {
  Norb44BindingRead read{design, slots, sources_};
  (void)map_globals(read);
}

// Each call makes a new reader starting at position 0. With a default-made binding every read
// gives 0, which still goes through the bounds, so the envelope times come out as 0.001.
Norb44GlobalSettings norb44_global_settings(const Norb44SettingsSlots& binding,
                                            const TrimmedSlots& values) {
  Norb44SlotRead read{binding.sources(), values};
  return map_globals(read);
}

}  // namespace engine
