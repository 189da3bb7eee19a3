#pragma once
// The records a part's Pellam layer renders from: resolved once per block
// and part from the layer's rows (norb44_layer_resolve, norb44_layer_filters),
// then read by the layer voice, its source voices and its filter section.
// Plain data: resolving one allocates nothing.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/pellam/pellam-engines/blep_oscillator.h"
#include "engine/pellam/pellam-engines/noise_source.h"
#include "engine/pellam/pellam-engines/sound_engine.h"
#include "engine/pellam/pellam-engines/source_params.h"

namespace engine {

// The record a layer voice and its engines start a note with.
using NoteEvent = pellam::SourceNote;

// Engine codes of a layer source; 255 is a source switched off.
inline constexpr std::uint8_t kSourceOff = 255;

// One shape of a source: its kind (0 Off .. 12 Remap), amount, the audio a
// Ring or FM shape listens to (0 S1, 1 S2, 2 S3, 3 Sub, 4 Noise), and the
// lane the engines and the shape stage read its amounts from, which starts
// cleared.
struct ShapeParams {
  std::uint8_t kind = 0;
  float amount = 0.0f;
  std::uint8_t source = 0;
  pellam::ShapeLane lane;
};

// One source's settings for a block.
struct SourceParams {
  std::array<ShapeParams, 2> shapes;
  // Follows the engine code: analogue (0), wavetable (1), sample (2..4),
  // harmonic (5), modal (6).
  pellam::SourceParams engine_params;
  float detune = 0.0f;  // cents, 0..100
  float spread = 0.0f;  // 0..1
  float width = 0.0f;   // 0..1
  std::uint16_t scale_mask = 0;  // bit 0 the root
  std::uint8_t unison = 1;       // 1..8
  std::uint8_t chord = 0;        // 0..11
  std::uint8_t root = 0;         // 0..11
  std::uint8_t unimode = 0;      // 0 Detune, 1 Chord, 2 Octave
  float level = 0.0f;    // 0..1
  float pan = 0.0f;      // -1..1
  float balance = -1.0f; // -1 filter 1 only .. +1 filter 2 only
  std::uint64_t oversampling = 1;
  bool direct = false;   // bypasses the filters
  // A modal source excited by another unit: 0 S1, 1 S2, 2 S3, 3 Sub,
  // 4 Noise; 255 otherwise.
  std::uint8_t exciter = 255;
};

struct SourceSlot {
  std::optional<SourceParams> params;  // none while the source is off
  std::uint8_t engine = kSourceOff;
  float pitch = 0.0f;  // semitones from the played note
};

// What the output quality asks of a filter unit's solver.
struct FilterConfig {
  std::uint8_t flag = 0;
  std::uint8_t steps = 0;
  float tolerance = 0.0f;

  bool operator==(const FilterConfig&) const = default;
};

// One of the layer's two filters as a block resolves it.
struct FilterUnitParams {
  FilterConfig config;
  float rate = 48000.0f;  // base rate times the oversampling factor
  float cutoff = 1000.0f; // Hz
  float res = 0.0f;       // 0..1
  float drive = 0.0f;     // 0..1
  float var = 0.0f;       // 0..1
  std::uint32_t quality = 0;
};

// The layer's filter section for a block.
struct FilterParams {
  FilterUnitParams f1;
  FilterUnitParams f2;
  std::uint32_t oversampling = 1;  // 1..4
  float core_drive = 0.0f;  // dB, 0..24
  float hp_cut = 0.0f;      // Hz, 0..2000
  float fb_amt = 0.0f;      // 0..1
  float fb_tone = 0.0f;     // -1..1
  float blend = 0.0f;       // 0..1
  float pan1 = 0.0f;
  float pan2 = 0.0f;
  float gain1 = 1.0f;  // linear
  float gain2 = 1.0f;
  float fm1 = 0.0f;  // octaves, -4..4
  float fm2 = 0.0f;
  // Filter 1's per-channel offsets; 0 as resolved, the layer render sets
  // them from the voice.
  float cut_left = 0.0f;
  float cut_right = 0.0f;
  float res_left = 0.0f;
  float res_right = 0.0f;
  bool on1 = false;
  bool on2 = false;
  std::uint8_t type1 = 0;  // filter unit types 0..17
  std::uint8_t type2 = 0;
  // The filter section's stereo and channel-pan switches: off as resolved,
  // the layer render turns both on.
  bool stereo = false;
  bool channel_pan = false;
  std::uint8_t onset = 0;  // 0 Free, 1 Reset osc, 2 Reset filter, 3 Reset all
};

// A part's layer for one block.
struct LayerParams {
  std::array<SourceSlot, 3> sources;
  FilterParams filters;
  pellam::NoiseParams noise;
  pellam::SubSettings sub;
  std::uint32_t oversampling = 1;  // 1, 2 or 4
  std::uint8_t layer = 0;          // 0 A, 1 B
  std::uint8_t quality = 0;        // 0 Draft, 1 Standard, 2 Render
};

// What the Norb44 voice hands its layer for filter 1 every sub-block.
struct VoiceFilterSettings {
  float cutoff = 1000.0f;  // Hz
  float res = 0.0f;
  float drive = 0.0f;  // 0..1
  float var = 0.0f;
  float fm = 0.0f;  // octaves at full modulation
  float cut_left = 0.0f;
  float cut_right = 0.0f;
  float res_left = 0.0f;
  float res_right = 0.0f;
  std::uint8_t type = 6;  // filter unit type 0..17
};

}  // namespace engine
