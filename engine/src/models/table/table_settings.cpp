/*
 * Turns a design's controls into the one TableSettings record that the voice code reads. Both
 * table_settings overloads fill a raw array in the order of kTableReadNames, one by looking each
 * name up in the design, the other through slots bound beforehand, and hand it to table_mapped,
 * which picks entries by fixed index. The name list and those indices therefore have to change
 * together.
 */
#include "engine/src/models/table/table_settings.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/saturating.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/tables/table_model.h"

namespace engine {
namespace {

// The order in which both forms read the controls; the envelopes first, as
// prefix + "_a", "_d", "_s", "_r".
constexpr std::array<std::string_view, TableSettingsBinding::kReads> kTableReadNames{
    "amp_a",     "amp_d",      "amp_s",       "amp_r",     "filt_a",      "filt_d",     "filt_s",
    "filt_r",    "wave_a",     "wave_d",      "wave_s",    "wave_r",      "wave",       "table",
    "detune",    "tune",       "osc_level",   "sub_level", "noise_level", "wave_env",   "wave_lfo",
    "cutoff",    "resonance",  "filter_env",  "key_follow", "vel_cutoff", "drive",      "res_env",
    "lfo_rate",  "lfo_depth",  "lfo_delay",   "lfo_shape", "bend",        "bend_range", "mod_wheel",
    "volume",    "reference_pitch", "voice_mode", "legato", "hold",       "slope",      "env_invert",
};

// At least 1 bit gives 2 levels, so the voice's cutoff quantiser, which divides by the levels less
// one, never divides by 0.
constexpr std::size_t kTableBitsLow = 1;
constexpr std::size_t kTableBitsHigh = 24;

using TableRaw = std::array<double, TableSettingsBinding::kReads>;

// `first` is the attack's index, with decay, sustain and release in the next three entries. Times
// pass through as read; the voice takes a negative or non-finite one as 0 when it sets up its
// envelope.
TableAdsr table_adsr(const TableRaw& raw, std::size_t first) {
  return TableAdsr{raw[first], raw[first + 1], clamp_to(raw[first + 2], 0.0, 1.0), raw[first + 3]};
}

double table_unit(double x) { return clamp_to(x, 0.0, 1.0); }
double table_signed(double x) { return clamp_to(x, -1.0, 1.0); }

TableSettings table_mapped(const TableRaw& raw, const TableFigures& figures) {
  TableSettings s;
  s.amp_adsr = table_adsr(raw, 0);
  s.filt_adsr = table_adsr(raw, 4);
  s.wave_adsr = table_adsr(raw, 8);
  s.wave = clamp_to(raw[12], 0.0, 63.0);
  s.table = read_position(raw[13], 0, 7);
  s.detune = raw[14];
  s.tune = raw[15];
  s.osc_level = table_unit(raw[16]);
  s.sub_level = table_unit(raw[17]);
  s.noise_level = table_unit(raw[18]);
  s.wave_env = table_signed(raw[19]);
  s.wave_lfo = table_unit(raw[20]);
  // Left in Hz without a bound here: the render holds the cutoff to its range after the envelope,
  // key and velocity have moved it.
  s.cutoff = raw[21];
  s.resonance = table_unit(raw[22]);
  s.filter_env = table_signed(raw[23]);
  s.key_follow = table_unit(raw[24]);
  s.vel_cutoff = table_unit(raw[25]);
  s.drive = table_unit(raw[26]);
  s.res_env = table_signed(raw[27]);
  s.lfo_rate = raw[28];
  s.lfo_depth = table_unit(raw[29]);
  s.lfo_delay = raw[30];
  s.lfo_shape = read_position(raw[31], 0, 3);
  s.bend = table_signed(raw[32]);
  s.bend_range = raw[33];
  s.mod_wheel = table_unit(raw[34]);
  s.volume = raw[35];
  s.reference_pitch = raw[36];
  s.voices = figures.voices;
  s.dac_levels = figures.dac_levels;
  // The mode is rounded before the test, so 0.5 already selects mono and 0.4 does not.
  s.mono = common::round_half_away(raw[37]) >= 1.0;
  s.legato = read_flag(raw[38]);
  s.hold = read_flag(raw[39]);
  s.slope24 = read_flag(raw[40]);
  s.env_invert = read_flag(raw[41]);
  return s;
}

}  // namespace

TableFigures table_figures(const EngineDesign& design) {
  const TableSpecs specs = table_specs(design.figures);
  TableFigures figures;
  const std::uint64_t voices = common::saturating_nearest<std::uint64_t>(specs.voice_count.value);
  // A stated 0 becomes 1 voice and 40 becomes 16.
  figures.voices = std::clamp<std::uint64_t>(voices, 1, kTableMostVoices);
  const double bits = clamp_to(specs.dac_resolution.value, kTableBitsLow, kTableBitsHigh);
  figures.dac_levels = std::exp2(bits);
  return figures;
}

TableSettings table_settings(const EngineDesign& design, const ControlValues& values) {
  TableRaw raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = control_value(design.controls, kTableReadNames[i], values);
  TableSettings s = table_mapped(raw, table_figures(design));
  const ReaderDesign reader = reader_view(design);
  const auto adsr = [&](std::string_view prefix) {
    const AdsrSettings read = read_adsr_table(reader, values, prefix);
    return TableAdsr{read.attack, read.decay, read.sustain, read.release};
  };
  // These replace the envelopes that table_mapped took from the raw array. The slot form keeps the
  // mapped ones, so the two forms agree only while table_adsr and read_adsr_table give the same
  // result.
  s.amp_adsr = adsr("amp");
  s.filt_adsr = adsr("filt");
  s.wave_adsr = adsr("wave");
  return s;
}

TableSettingsBinding::TableSettingsBinding(const EngineDesign& design, const TrimmedSlots& values)
    : figures_(table_figures(design)) {
  // Entry i belongs to name i; a slot may be empty, and is passed on as such when the values are
  // read.
  for (std::size_t i = 0; i < slots_.size(); ++i) slots_[i] = values.slot(kTableReadNames[i]);
}

TableSettings table_settings(const TableSettingsBinding& binding, const TrimmedSlots& values) {
  TableRaw raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = values.value(binding.slots()[i]);
  return table_mapped(raw, binding.figures());
}

}  // namespace engine
