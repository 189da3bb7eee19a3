/*
 * Builds the settings record by passing one reading sequence, strain_read, a reader object that
 * decides where the numbers come from. One reader looks names up in a map of values, one notes the
 * slot behind a name, and one replays the noted slots by position. Binding and replay are matched
 * by position alone, so both must run the same sequence with a reader that starts at 0. On their
 * way into the record the controls are held to a range, rounded or turned into flags; tuning and
 * osc2_detune go in as read.
 */
#include "engine/src/models/strain/strain_settings.h"

#include <cmath>
#include <string_view>

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// The names of one oscillator, filter or envelope row, for rows 1 and 2.
struct StrainOscNames {
  std::string_view shape, wave, pw, semitone, keyfollow;
};
struct StrainFilterNames {
  std::string_view res, env, key, mode;
};
struct StrainEnvNames {
  std::string_view attack, decay, sustain, time, release;
};

// Index 0 holds row 1 and index 1 row 2. The strings are matched to the struct's members by
// position, so swapping two of them would still compile and would read the wrong control.
constexpr StrainOscNames kStrainOscNames[2] = {
    {"osc1_shape", "osc1_wave", "osc1_pw", "osc1_semitone", "osc1_keyfollow"},
    {"osc2_shape", "osc2_wave", "osc2_pw", "osc2_semitone", "osc2_keyfollow"}};
constexpr StrainFilterNames kStrainFilterNames[2] = {
    {"filter_res_1", "filter_env_1", "filter_key_1", "filter_mode_1"},
    {"filter_res_2", "filter_env_2", "filter_key_2", "filter_mode_2"}};
constexpr StrainEnvNames kStrainEnvNames[2] = {
    {"env1_attack", "env1_decay", "env1_sustain", "env1_time", "env1_release"},
    {"env2_attack", "env2_decay", "env2_sustain", "env2_time", "env2_release"}};

// fmax returns its other argument when one is NaN, so a NaN becomes 0 here. There is no upper
// bound.
double strain_at_least_zero(double x) { return std::fmax(x, 0.0); }
double strain_signed(double x) { return clamp_to(x, -1.0, 1.0); }
double strain_unit(double x) { return clamp_to(x, 0.0, 1.0); }

// The reader comes by non-const reference because two of the readers advance a position at each
// call. A copy would leave the caller's position behind and misplace the reads that follow.
template <class Read>
StrainOscSettings strain_osc(Read& read, const StrainOscNames& n) {
  StrainOscSettings s;
  s.shape = strain_signed(read(n.shape));
  s.wave = read_position(read(n.wave), 1, 64);
  s.pw = strain_unit(read(n.pw));
  s.semitone = round_half_away(read(n.semitone));
  // The voice scales the distance from note 60 by this: at 0.5 note 72 sounds as 66, at 0 the key
  // has no effect, and at 2 the pitch moves twice as far as the key.
  s.keyfollow = clamp_to(read(n.keyfollow), 0.0, 2.0);
  return s;
}

// The cutoff comes in already read because the two filters hold it to different ranges, so its
// read precedes the row's own four.
template <class Read>
StrainFilterSettings strain_filter(Read& read, const StrainFilterNames& n, double cutoff) {
  StrainFilterSettings s;
  s.cutoff = cutoff;
  s.res = strain_unit(read(n.res));
  s.env = strain_unit(read(n.env));
  s.key = strain_signed(read(n.key));
  s.mode = read_position(read(n.mode), 0, 3);
  return s;
}

template <class Read>
StrainEnvSettings strain_env(Read& read, const StrainEnvNames& n) {
  StrainEnvSettings s;
  s.attack = strain_at_least_zero(read(n.attack));
  s.decay = strain_at_least_zero(read(n.decay));
  s.sustain = strain_unit(read(n.sustain));
  // The sign sets which way the level drifts during sustain: above 0 it climbs towards 1, below 0
  // it falls to silence, and a larger size is faster.
  s.time = strain_signed(read(n.time));
  s.release = strain_at_least_zero(read(n.release));
  return s;
}

// Every control read unconditionally, each in a statement of its own, so
// the reads always come in one order: the binding records the slots in
// that order and the slot form replays them by position.
template <class Read>
StrainSettings strain_read(Read& read) {
  // A control added to this sequence needs kStrainControlCount raised with it. A read past that
  // count is dropped by the binding and comes back as 0 from the slot form, while the map form
  // would still give its value, and the two forms would differ.
  StrainSettings s;
  s.volume = strain_unit(read("volume"));
  s.pan = strain_signed(read("pan"));
  s.tuning = read("tuning");
  s.transpose = round_half_away(read("transpose"));
  s.bend = strain_signed(read("bend"));
  s.bend_range = strain_at_least_zero(read("bend_range"));
  s.glide = strain_at_least_zero(read("glide"));
  s.key_mode = read_position(read("key_mode"), 0, 2);
  s.twin_mode = read_flag(read("twin_mode"));
  s.twin_detune = strain_at_least_zero(read("twin_detune"));
  s.twin_spread = strain_unit(read("twin_spread"));
  s.hold = read_flag(read("hold"));
  s.voices = read_position(read("voices"), 1, 12);
  s.punch = strain_unit(read("punch"));
  s.osc1 = strain_osc(read, kStrainOscNames[0]);
  s.osc2 = strain_osc(read, kStrainOscNames[1]);
  s.osc2_detune = read("osc2_detune");
  s.osc2_fm = strain_unit(read("osc2_fm"));
  s.osc1_fm = strain_unit(read("osc1_fm"));
  s.osc2_sync = read_flag(read("osc2_sync"));
  s.osc2_env = strain_signed(read("osc2_env"));
  s.osc2_fm_env = strain_signed(read("osc2_fm_env"));
  s.osc_sub_shape = read_position(read("osc_sub_shape"), 0, 1);
  s.osc_sub_level = strain_unit(read("osc_sub_level"));
  s.noise_level = strain_unit(read("noise_level"));
  s.osc_balance = strain_signed(read("osc_balance"));
  s.osc_volume = strain_unit(read("osc_volume"));
  const double cutoff1 = strain_unit(read("filter_cutoff"));
  s.filter1 = strain_filter(read, kStrainFilterNames[0], cutoff1);
  // Signed, unlike the first cutoff, because the voice uses it as an offset: 0.4 of it is added to
  // filter 1's cutoff to place filter 2.
  const double cutoff2 = strain_signed(read("filter_cutoff_2"));
  s.filter2 = strain_filter(read, kStrainFilterNames[1], cutoff2);
  s.filter_balance = strain_signed(read("filter_balance"));
  s.filter_routing = read_position(read("filter_routing"), 0, 3);
  s.filter_saturation = read_position(read("filter_saturation"), 0, 5);
  s.env1 = strain_env(read, kStrainEnvNames[0]);
  s.env2 = strain_env(read, kStrainEnvNames[1]);
  s.lfo1_rate = strain_at_least_zero(read("lfo1_rate"));
  s.lfo1_shape = read_position(read("lfo1_shape"), 0, 5);
  s.lfo1_pitch1 = strain_signed(read("lfo1_pitch1"));
  s.lfo1_pitch2 = strain_signed(read("lfo1_pitch2"));
  s.lfo1_pw = strain_signed(read("lfo1_pw"));
  s.lfo1_reso = strain_signed(read("lfo1_reso"));
  s.lfo2_rate = strain_at_least_zero(read("lfo2_rate"));
  s.lfo2_shape = read_position(read("lfo2_shape"), 0, 5);
  s.lfo2_shape_amt = strain_signed(read("lfo2_shape_amt"));
  s.lfo2_fm = strain_signed(read("lfo2_fm"));
  s.lfo2_cutoff1 = strain_signed(read("lfo2_cutoff1"));
  s.lfo2_cutoff2 = strain_signed(read("lfo2_cutoff2"));
  s.lfo2_pan = strain_signed(read("lfo2_pan"));
  s.lfo3_rate = strain_at_least_zero(read("lfo3_rate"));
  s.lfo3_shape = read_position(read("lfo3_shape"), 0, 5);
  s.lfo3_amount = strain_unit(read("lfo3_amount"));
  s.lfo3_dest = read_position(read("lfo3_dest"), 0, 5);
  s.mod1_amt = strain_signed(read("mod1_amt"));
  s.mod2_amt = strain_signed(read("mod2_amt"));
  s.mod3_amt = strain_signed(read("mod3_amt"));
  s.mod4_amt = strain_signed(read("mod4_amt"));
  s.mod5_amt = strain_signed(read("mod5_amt"));
  s.chorus_mix = strain_unit(read("chorus_mix"));
  s.chorus_rate = strain_at_least_zero(read("chorus_rate"));
  s.chorus_depth = strain_unit(read("chorus_depth"));
  s.chorus_feedback = clamp_to(read("chorus_feedback"), 0.0, 0.9);
  s.delay_send = strain_unit(read("delay_send"));
  // The cap of 0.693 s lies 10 ms under the 703 ms the delay lines hold.
  s.delay_time = clamp_to(read("delay_time"), 0.0, 0.693);
  s.delay_feedback = clamp_to(read("delay_feedback"), 0.0, 0.9);
  s.delay_rate = strain_at_least_zero(read("delay_rate"));
  s.delay_depth = strain_unit(read("delay_depth"));
  s.arp_mode = read_position(read("arp_mode"), 0, 4);
  s.arp_octaves = read_position(read("arp_octaves"), 1, 4);
  s.arp_clock = read_position(read("arp_clock"), 0, 3);
  s.clock_tempo = clamp_to(read("clock_tempo"), 1.0, 999.0);
  return s;
}

// Holds no position, so this form does not depend on the order of the reads. It keeps references,
// so the design and the values must outlive it.
struct StrainMapRead {
  const EngineDesign& design;
  const ControlValues& values;
  double operator()(std::string_view name) const { return control_value(design.controls, name, values); }
};

// Runs the sequence for its order alone: a call files the name's slot at the next position and
// answers 0, so the record built with it means nothing and is thrown away.
struct StrainBindingRead {
  const TrimmedSlots& slots;
  std::span<std::optional<std::size_t>> sources;
  std::size_t next = 0;
  double operator()(std::string_view name) {
    if (next < sources.size()) sources[next++] = slots.slot(name);
    return 0.0;
  }
};

// Returns the value at the next filed slot whatever the name. The position is not rewound, so one
// reader serves one record.
struct StrainSlotRead {
  std::span<const std::optional<std::size_t>> sources;
  const TrimmedSlots& values;
  std::size_t next = 0;
  double operator()(std::string_view /*name*/) {
    if (next >= sources.size()) return 0.0;
    return values.value(sources[next++]);
  }
};

}  // namespace

// Exact, with no tolerance. The defaulted comparison of the whole record relies on it for the two
// oscillator rows, and a NaN in a field makes rows unequal.
bool operator==(const StrainOscSettings& a, const StrainOscSettings& b) {
  return a.shape == b.shape && a.wave == b.wave && a.pw == b.pw && a.semitone == b.semitone &&
         a.keyfollow == b.keyfollow;
}

bool operator==(const StrainFilterSettings& a, const StrainFilterSettings& b) {
  return a.cutoff == b.cutoff && a.res == b.res && a.env == b.env && a.key == b.key && a.mode == b.mode;
}

bool operator==(const StrainEnvSettings& a, const StrainEnvSettings& b) {
  return a.attack == b.attack && a.decay == b.decay && a.sustain == b.sustain && a.time == b.time &&
         a.release == b.release;
}

StrainSettings strain_settings(const EngineDesign& design, const ControlValues& values) {
  StrainMapRead read{design, values};
  return strain_read(read);
}

// The array starts with empty entries and one pass fills it in reading order. Slot indexes are
// kept, not the slots, so `slots` is needed during construction only.
StrainSettingsBinding::StrainSettingsBinding(const TrimmedSlots& slots) {
  StrainBindingRead read{slots, sources_};
  (void)strain_read(read);
}

// The indexes belong to the slots the binding was built from, so `values` must number its slots
// the same way.
StrainSettings strain_settings(const StrainSettingsBinding& binding, const TrimmedSlots& values) {
  StrainSlotRead read{binding.sources(), values};
  return strain_read(read);
}

}  // namespace engine
