#pragma once
// Where a part's Pellam layer finds its rows: every unit of the layer (three
// sources with their engine rows, the sub oscillator, the noise and the
// filter section) bound once to the row indexes it reads, collected into one
// LayerRowTable per layer. Each block then reads the bank by index.
//
// Also the Norb44 side of the layer: the base bank built from the voice's
// controls (engine controls remapped to the engine row's order by
// engine_choice_to_code, norb44_material.h), and whether a part's layer is in
// use at all. The name-based forms serve callers off the audio thread;
// PellamControlSlots gives the same answers from the engine's bound value
// slots without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-engines/analogue_params.h"
#include "engine/pellam/pellam-engines/harmonic_rows.h"
#include "engine/pellam/pellam-engines/modal_params.h"
#include "engine/pellam/pellam-engines/sample_engine.h"
#include "engine/pellam/pellam-params/param_table_view.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/norb44/layer/norb44_layer_filters.h"
#include "engine/src/models/norb44/voice/norb44_settings.h"

namespace engine {

// The wavetable engine's rows of one source.
struct WavetableRows {
  std::uint16_t pos = 0;      // L.wtN.pos: frame position, 1..256
  std::uint16_t interp = 0;   // L.wtN.interp: 0 Smooth, else Stepped
  std::uint16_t a4 = 0;       // tun.a4
  std::uint16_t quality = 0;  // out.quality
};

// One source's rows (L.sN.name unless noted), whatever engine it plays.
struct SourceRows {
  std::uint16_t engine = 0;  // 0 Off, 1 Analogue, 2 Wavetable, 3 Sample, 4 Harmonic, 5 Modal
  std::uint16_t mode = 0;    // L.smpN.mode: 0 Play, 1 Granular, 2 Spectral
  std::uint16_t lvl = 0;
  std::uint16_t pan = 0;
  std::uint16_t oct = 0;
  std::uint16_t semi = 0;
  std::uint16_t fine = 0;     // cents
  std::uint16_t route = 0;    // 0 through the filters, 1 direct
  std::uint16_t bal = 0;      // 0 all to filter 1 .. 1 all to filter 2
  std::uint16_t uni = 0;
  std::uint16_t unimode = 0;  // 0 Detune, 1 Chord, 2 Octave
  std::uint16_t detune = 0;   // cents
  std::uint16_t spread = 0;
  std::uint16_t width = 0;
  std::uint16_t chord = 0;    // 0 Fifth .. 11 Augmented
  std::uint16_t sh1type = 0, sh2type = 0;  // 0 Off .. 12 Remap
  std::uint16_t sh1amt = 0, sh2amt = 0;
  std::uint16_t sh1src = 0, sh2src = 0;    // 0 S1, 1 S2, 2 S3, 3 Sub, 4 Noise
  std::uint16_t exc = 0;    // L.mdN.exc: 0 Strike, 1 Bow, 2 S1 .. 6 Noise
  std::uint16_t root = 0;   // key.root
  std::uint16_t scale = 0;  // key.scale: 0 Off, 1..16 built in, 17 Custom
  pellam::AnalogueRows analogue;
  WavetableRows wavetable;
  std::uint8_t source = 1;  // 1..3
  std::uint8_t layer = 0;   // 0 A, 1 B
};

// A source's pitch rows, L.sN.oct, .semi and .fine.
struct PitchRows {
  std::uint64_t oct = 0;
  std::uint64_t semi = 0;
  std::uint64_t fine = 0;
};

// The sub oscillator's rows, L.sub.name.
struct SubRows {
  std::uint16_t on = 0;
  std::uint16_t wave = 0;   // 0 Sine, 1 Triangle, 2 Saw, 3 Square
  std::uint16_t oct = 0;    // 0 two octaves down, 1 one octave down
  std::uint16_t lvl = 0;
  std::uint16_t route = 0;  // 0 Filters, 1 Direct
  std::uint16_t a4 = 0;     // tun.a4
};

// The noise's rows, L.noi.name.
struct NoiseRows {
  std::uint16_t on = 0;
  std::uint16_t type = 0;   // 0 White, 1 Pink, 2 Brown, 3 Crackle, 4 Recorded
  std::uint16_t lvl = 0;
  std::uint16_t route = 0;  // 0 Filters, 1 Direct
};

// Every row one layer reads; the lists are indexed by source number minus 1.
// Each engine's rows are bound whatever engine a source plays: which record
// is read is decided per block.
struct LayerRowTable {
  std::array<SourceRows, 3> sources;
  std::array<PitchRows, 3> pitch;
  std::array<pellam::SampleRows, 3> sample;
  std::array<pellam::HarmonicRows, 3> harmonic;
  std::array<pellam::ModalRows, 3> modal;
  SubRows sub;
  NoiseRows noise;
  FilterRows filters;
};

// What the key builders of a source's binders work in: layer 0 is A, any
// other byte B; source 1..3.
struct SourceRowContext {
  const pellam::ParamTableView& table;
  std::uint8_t layer = 0;
  std::uint8_t source = 1;
};

// The row L.sN.<name> and L.smpN.<name> of the context's source; none when
// the table has no such row or hands out a slot past its end.
std::optional<std::uint16_t> find_source_row(const SourceRowContext& context, std::string_view name);
std::optional<std::uint16_t> find_sample_row(const SourceRowContext& context, std::string_view name);

// Each binder answers nothing for a source number outside 1..3 or when any of
// its rows is missing. The sample, harmonic and modal rows are bound by
// pellam::bind_sample_rows, bind_harmonic_rows and bind_modal_rows.
std::optional<SourceRows> bind_source_rows(const pellam::ParamTableView& table, std::uint8_t layer,
                                           std::uint8_t source);
std::optional<WavetableRows> bind_wavetable_rows(const pellam::ParamTableView& table, std::uint8_t layer,
                                                 std::uint8_t source);
std::optional<SubRows> bind_sub_rows(const pellam::ParamTableView& table, std::uint8_t layer);
std::optional<NoiseRows> bind_noise_rows(const pellam::ParamTableView& table, std::uint8_t layer);

// The pitch rows of the three sources of layer `letter` ("a" or "b"). Throws
// std::runtime_error("Pellam's table holds the pitch rows") on a missing row.
std::array<PitchRows, 3> bind_source_pitch_rows(const pellam::ParamTableView& table,
                                                const std::array<std::uint8_t, 3>& sources,
                                                std::string_view letter);

// The row "out.quality", found once per process.
std::optional<std::uint16_t> out_quality_row();

// The layer's (0 A, any other B) rows, bound on first use by any thread and
// kept for the process. A unit whose rows the table lacks fails the build
// with std::runtime_error naming the unit ("Pellam's table holds the source
// rows", ...); every later call throws the same. Engine construction asks for
// both layers, so the audio thread only ever reads a built table.
const LayerRowTable& layer_row_table(std::uint8_t layer);

// The base bank of the layers: one value per row of the Pellam table, the
// row's default except where a Norb44 control stands for the row
// (sound_row_index()); there the control's value under `overrides` (engine
// controls remapped to the row's order). Controls of a switched-off feature
// read their defaults.
std::vector<float> pellam_base_values(const EngineDesign& design, const ControlValues& overrides);

// The control "<letter>_<name>" of a part ('a' or 'b') under `values`.
double part_control(const EngineDesign& design, const ControlValues& values, char letter, std::string_view name);

// Source 1..3 of the part plays an engine at a level above 0.
bool source_in_use(const EngineDesign& design, const ControlValues& values, char letter, std::uint8_t source);

// Whether part 0 (A) or any other (B) has anything of its layer sounding or
// shaping the sound: false in a design without the Pellam stage.
bool pellam_layer_in_use(const EngineDesign& design, const ControlValues& overrides, std::uint8_t part);

// The same two answers from the engine's bound value slots, for the audio
// thread: built once per design (allocates), then read without allocating.
class PellamControlSlots {
 public:
  PellamControlSlots() = default;
  PellamControlSlots(const EngineDesign& design, const TrimmedSlots& slots);

  // out.size() must be the Pellam table's row count. A default-made set is
  // bound to nothing: it leaves `out` as it is and finds no layer in use.
  void base_values(const TrimmedSlots& slots, std::span<float> out) const;
  bool layer_in_use(const TrimmedSlots& slots, std::uint8_t part) const;

 private:
  static constexpr std::size_t kPartControls = 16;

  std::vector<float> defaults_;
  // Where each control of sound_row_index() is read from, in its order.
  std::vector<Norb44SettingsSlots::Source> rows_;
  // The controls that decide whether each part's layer is in use.
  std::array<std::array<Norb44SettingsSlots::Source, kPartControls>, 2> parts_{};
  bool pellam_ = false;
};

}  // namespace engine
