#pragma once
// What the Norb44 voice reads of its panel: the values it reads its controls
// under, and every setting that is not per part with the two parts' own.
// A control whose build feature is switched off in this build always reads
// its default, whatever a document, preset or host says of it.
//
// Two forms give the same settings. The map form serves callers off the
// audio thread and those that lay overrides of their own over the values;
// the slot form reads the engine's bound value slots through a binding made
// once per design, and allocates nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <span>
#include <vector>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

struct Norb44GlobalSettings {
  Norb44PartSettings a;
  Norb44PartSettings b;
  std::uint64_t mode = 0;       // 0 SINGLE, 1 DUAL, 2 SPLIT
  double split = 0.0;           // MIDI note: part B below it, part A from it up
  double balance = 0.0;         // part A (negative) against part B (positive)
  double part_detune = 0.0;     // cents, part B against part A in DUAL
  double master = 0.0;
  double g_fenv_a = 0.001;      // seconds
  double g_fenv_d = 0.001;
  double g_fenv_s = 0.0;
  double g_fenv_r = 0.001;
  std::uint64_t g_f_type = 0;   // 0 low-pass, 1 band-pass, 2 high-pass
  double g_f_cutoff = 60.0;     // Hz
  double g_f_res = 0.0;
  double g_f_spread = 0.0;      // octaves: left cutoff up, right down
  double g_fenv_amt = 0.0;      // octaves at the envelope's peak
  double g_lfo_rate = 0.05;     // Hz
  std::uint64_t g_lfo_wave = 0; // sine, triangle, sawtooth, square, sample and hold
  double g_lfo_amt = 0.0;       // octaves either way
  double fx_dist_drive = 0.0;   // knob scale 0..10
  double fx_dist_tone = 0.0;
  double fx_dist_mix = 0.0;
  double fx_spring_mix = 0.0;
  double fx_spring_drive = 0.0; // dB
  double fx_spring_pressure = 0.0;
  double fx_delay_mix = 0.0;
  double fx_delay_time = 0.0;   // knob scale 0..10
  double fx_delay_feedback = 0.0;

  bool operator==(const Norb44GlobalSettings&) const = default;
};

// The design's trimmed values, `overrides` laid over them, then every
// control of a switched-off feature removed so that it reads its default.
ControlValues norb44_control_values(const EngineDesign& design, const ControlValues& overrides);

// Both parts ("a_...", "b_...") and the globals, under `values`.
Norb44GlobalSettings norb44_global_settings(const EngineDesign& design, const ControlValues& values);

// Which slot each control the settings read comes from, or the fixed value
// it reads instead: its default when its feature is switched off, 0 when
// the design has no such control. Binding allocates; reading does not.
class Norb44SettingsSlots {
 public:
  Norb44SettingsSlots() = default;
  Norb44SettingsSlots(const EngineDesign& design, const TrimmedSlots& slots);

  struct Source {
    std::optional<std::size_t> slot;
    double fixed = 0.0;
  };
  std::span<const Source> sources() const { return sources_; }

 private:
  std::vector<Source> sources_;
};

// The three ways the Norb44 readers take their controls. A reader reads
// every control it needs unconditionally and always in the same order, so
// that a binding records that order once (`Norb44BindingRead`) and the slot
// form replays it by position (`Norb44SlotRead`) with no name search.
struct Norb44MapRead {
  std::span<const Control> controls;
  const ControlValues& values;

  double operator()(std::string_view name) const;
  // The control "<prefix>_<name>".
  double operator()(std::string_view prefix, std::string_view name) const;
};

struct Norb44BindingRead {
  const EngineDesign& design;
  const TrimmedSlots& slots;
  std::vector<Norb44SettingsSlots::Source>& sources;

  // Records where the control comes from; the value it gives is never used.
  double operator()(std::string_view name) const;
  double operator()(std::string_view prefix, std::string_view name) const;
};

struct Norb44SlotRead {
  std::span<const Norb44SettingsSlots::Source> sources;
  const TrimmedSlots& values;
  std::size_t next = 0;

  // Inline: a block reads a few hundred controls this way.
  double operator()(std::string_view) {
    if (next >= sources.size()) return 0.0;  // an unbound binding reads nothing
    const Norb44SettingsSlots::Source& source = sources[next++];
    return source.slot ? values.value(*source.slot) : source.fixed;
  }
  double operator()(std::string_view, std::string_view name) { return (*this)(name); }
};

// The settings under the values in force: equal to the map form under
// `norb44_control_values(design, {})` for the values the slots were
// refreshed from. Allocates nothing.
Norb44GlobalSettings norb44_global_settings(const Norb44SettingsSlots& binding,
                                            const TrimmedSlots& values);

}  // namespace engine
