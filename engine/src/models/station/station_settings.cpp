/*
 * Turns raw control values into the panel and part records. Each form first gathers plain numbers
 * into fixed arrays, by control name or by bound slot, and then passes them through the same two
 * mapping functions, so limits and rounding are set in one place. The arrays carry no names: the
 * order of the name tables and the indices in the mappings must change together.
 */
#include "engine/src/models/station/station_settings.h"

#include <cmath>
#include <string_view>

#include "engine/src/design/engine_tables.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {
namespace {

// The panel controls in the order the mapping below takes them.
constexpr std::array<std::string_view, kStationPanelControls> kStationPanelNames{
    "volume",      "tuning",       "bend",        "mod",         "bend_range",  "hold",
    "split",       "layer",        "split_point", "mode",        "edit_part",   "fx_on",
    "chorus_send", "reverb_send",  "chorus_rate", "chorus_depth", "reverb_time", "lfo_rate",
    "lfo_depth",   "tempo",        "steps_per_measure", "velocity", "touch",    "aftertouch",
    "aftertouch_sens"};

using StationPanelRaw = std::array<double, kStationPanelControls>;
using StationPartRaw = std::array<double, kStationPartRowCount>;

// Rounded and held to lo..hi as an unsigned count; negative and NaN read 0
// before the hold.
std::uint64_t station_position(double x, std::uint64_t lo, std::uint64_t hi) {
  // For 1 to 16, 20.4 rounds to 20 and is held to 16, while -3 reads 0 and is raised to 1.
  const std::uint64_t r = common::saturating_nearest<std::uint64_t>(x);
  return std::min(std::max(r, lo), hi);
}

// Indices follow kStationPanelNames, so v[9] is "mode", the tenth name; a name put in the middle
// shifts all those after it. Volume, tuning, bend range, the rates, the LFO depth and the reverb
// time pass through without limits.
StationSettings station_map_panel(const StationPanelRaw& v) {
  StationSettings s;
  s.volume = v[0];
  s.tuning = v[1];
  s.bend = clamp_to(v[2], -1.0, 1.0);
  s.mod = clamp_to(v[3], 0.0, 1.0);
  s.bend_range = v[4];
  s.hold = read_flag(v[5]);
  s.split = read_flag(v[6]);
  s.layer = read_flag(v[7]);
  // Rounded to a whole note: 59.6 becomes 60, which makes key 60 the first of the upper half.
  s.split_point = round_half_away(v[8]);
  s.mode = station_position(v[9], 0, 4);
  s.edit_part = station_position(v[10], 0, 7);
  s.fx_on = read_flag(v[11]);
  s.chorus_send = clamp_to(v[12], 0.0, 1.0);
  s.reverb_send = clamp_to(v[13], 0.0, 1.0);
  s.chorus_rate = v[14];
  s.chorus_depth = clamp_to(v[15], 0.0, 1.0);
  s.reverb_time = v[16];
  s.lfo_rate = v[17];
  s.lfo_depth = v[18];
  // NaN needs its own test, since std::max(NaN, 1.0) returns its first argument. The sequencer
  // divides by the tempo, so it must stay above 0.
  s.tempo = std::isnan(v[19]) ? 1.0 : std::max(v[19], 1.0);
  s.steps_per_measure = station_position(v[20], 1, 16);
  s.velocity = clamp_to(v[21], 0.0, 1.0);
  s.touch = clamp_to(v[22], 0.0, 1.0);
  s.aftertouch = clamp_to(v[23], 0.0, 1.0);
  s.aftertouch_sens = clamp_to(v[24], 0.0, 1.0);
  return s;
}

// In the order of the part rows: wave1, wave2, osc_mode, mix2, detune2,
// level, pan, low, high, fx, tone, bright, res, env_amount, attack, decay,
// sustain, release, mute, solo.
StationPart station_map_part(const StationPartRaw& v) {
  // Detune, attack, decay and release are taken as they come; the code that uses them has to cope
  // with any value.
  StationPart s;
  s.wave1 = read_position(v[0], 0, 31);
  s.wave2 = read_position(v[1], 0, 31);
  s.osc_mode = read_flag(v[2]);
  s.mix2 = clamp_to(v[3], 0.0, 1.0);
  s.detune2 = v[4];
  s.level = clamp_to(v[5], 0.0, 1.0);
  s.pan = clamp_to(v[6], -1.0, 1.0);
  // Whole-numbered limits match whole note numbers exactly at both ends of the range.
  s.low = round_half_away(v[7]);
  s.high = round_half_away(v[8]);
  s.fx = read_position(v[9], 0, 2);
  s.tone = clamp_to(v[10], -1.0, 1.0);
  s.bright = clamp_to(v[11], 0.0, 1.0);
  s.res = clamp_to(v[12], 0.0, 1.0);
  s.env_amount = clamp_to(v[13], 0.0, 1.0);
  s.attack = v[14];
  s.decay = v[15];
  s.sustain = clamp_to(v[16], 0.0, 1.0);
  s.release = v[17];
  s.mute = read_flag(v[18]);
  s.solo = read_flag(v[19]);
  return s;
}

}  // namespace

StationSettings station_settings(const EngineDesign& design, const ControlValues& values) {
  StationPanelRaw raw{};
  for (std::size_t i = 0; i < kStationPanelControls; ++i) {
    raw[i] = control_value(design.controls, kStationPanelNames[i], values);
  }
  return station_map_panel(raw);
}

StationParts station_parts_of(const EngineDesign& design, const ControlValues& values) {
  const StationPartNames& names = station_part_name_table();
  StationParts parts{};
  for (std::size_t p = 0; p < kStationPartCount; ++p) {
    StationPartRaw raw{};
    for (std::size_t r = 0; r < kStationPartRowCount; ++r) {
      raw[r] = control_value(design.controls, names[p][r], values);
    }
    parts[p] = station_map_part(raw);
  }
  return parts;
}

// Looks up every name once, so that later reads go by slot alone. Only the slots are kept, not the
// object they came from, so the values given to settings() and parts() must have the same layout
// as the one bound here.
StationSettingsBinding::StationSettingsBinding(const TrimmedSlots& slots) {
  for (std::size_t i = 0; i < kStationPanelControls; ++i) panel_[i] = slots.slot(kStationPanelNames[i]);
  const StationPartNames& names = station_part_name_table();
  for (std::size_t p = 0; p < kStationPartCount; ++p) {
    for (std::size_t r = 0; r < kStationPartRowCount; ++r) parts_[p][r] = slots.slot(names[p][r]);
  }
}

StationSettings StationSettingsBinding::settings(const TrimmedSlots& values) const {
  StationPanelRaw raw{};
  for (std::size_t i = 0; i < kStationPanelControls; ++i) raw[i] = values.value(panel_[i]);
  return station_map_panel(raw);
}

// Reads into local arrays of fixed size, part by part, in the row order the constructor stored.
StationParts StationSettingsBinding::parts(const TrimmedSlots& values) const {
  StationParts parts{};
  for (std::size_t p = 0; p < kStationPartCount; ++p) {
    StationPartRaw raw{};
    for (std::size_t r = 0; r < kStationPartRowCount; ++r) raw[r] = values.value(parts_[p][r]);
    parts[p] = station_map_part(raw);
  }
  return parts;
}

}  // namespace engine
