#pragma once
// The Norb44 model: sixteen voices shared by parts A and B, played on the
// plain path (each voice's own oscillators, filter and envelopes, the two
// parts mixed with level, pan, mute, solo and balance, then the console).
//
// A part whose Pellam layer is in use plays each of its voices through a
// layer voice instead of the plain filter: the voice's own signal feeds the
// layer's filter section beside the layer's sources, sixteen samples at a
// time.
//
// The full path (modulation, glide, Mono and Legato, pattern players,
// effect racks, an applied Sound) runs whenever something on the panel or a
// Sound calls it in; the block is rendered by the chunk render, in pieces of
// at most 512 frames while the racks are in use. The first plain block
// after it tears the modulation state and the rig down again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/src/models/core/model.h"
#include "engine/src/models/norb44/layer/norb44_layer_binding.h"
#include "engine/src/models/norb44/layer/norb44_layer_params.h"
#include "engine/src/models/norb44/layer/norb44_layer_voice.h"
#include "engine/src/models/norb44/mod/norb44_xy.h"
#include "engine/src/models/norb44/norb44_chunk.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/models/norb44/pool/norb44_pool.h"
#include "engine/src/models/norb44/sound/norb44_sound.h"

namespace engine {

// One plain-path block of `left.size()` frames (at most the state's largest
// block; `right` as long) into the caller's spans, each part's layer played
// as the state's layer fields for the block say; the full path's
// modulation state and rig, when present, are retired first. Allocates
// nothing (the retired records go to the worker when the state has one).
void norb44_plain_render(Norb44State& state, const EngineDesign& design, const Norb44GlobalSettings& settings,
                         std::span<float> left, std::span<float> right);

// A block under a map of override values, on the path they call for,
// returning the two channels; for callers off the audio thread.
std::pair<std::vector<float>, std::vector<float>> norb44_render(Norb44State& state,
                                                                const EngineDesign& design,
                                                                std::size_t frames,
                                                                const ControlValues& values);

// Part A's (first) and part B's (second) left and right gains.
struct Norb44PartGains {
  double left = 0.0;
  double right = 0.0;
};
std::pair<Norb44PartGains, Norb44PartGains> norb44_part_gains(const Norb44GlobalSettings& settings);

// The layer filter's unit type for a part's `f_type`: LP, BP and HP (0..2)
// the Morph SVF's low-, band- and high-pass (6, 8, 7), 3..20 the unit types
// 0..17, anything larger the last.
std::uint8_t layer_filter_type_code(std::uint64_t f_type);

// What a voice hands its layer for filter 1 in a sub-block whose first
// sample moved the cutoff by `cutoff_offset` octaves, at `sample_rate`.
VoiceFilterSettings layer_filter_settings(const Norb44PartSettings& part,
                                          const Norb44LayerFilterControls& filter1,
                                          double cutoff_offset, double sample_rate);

// Lends `voice` a layer voice of part `part` (0 A, 1 B) from the state's
// pool and starts it on `pitch` with the restart code of `params`,
// released at once when the voice's key is already up; false when the
// part's sixteen are all held. Allocates nothing.
bool norb44_start_layer_voice(Norb44State& state, PoolVoice& voice, std::uint8_t part, const LayerParams& params,
                              double pitch);

// What one layer sub-block gives: the layer's output and the voice's
// amplitude per sample.
struct Norb44LayerOut {
  std::array<float, kLayerSubBlock> left{};
  std::array<float, kLayerSubBlock> right{};
  std::array<double, kLayerSubBlock> amplitude{};
};

// One sub-block of `frames` (at most 16) samples of `voice` through its
// layer voice: the voice's own signal, its amplitude overridden sample by
// sample from `amp_curve` (its last value past its end; empty: no
// override), handed to the layer with the cutoff offset and pitch of the
// first sample. Allocates nothing.
void norb44_layer_sub_block(Norb44State& state, PoolVoice& voice, const Norb44PartSettings& settings,
                            std::uint8_t part, double rate, const LayerParams& params,
                            std::span<const float> amp_curve, std::size_t frames, Norb44LayerOut& out);

// The filter-1 types a part's `f_type` may select under build-feature word
// `features`: the three of 0..2, and with "filter_types" every unit type.
FilterTypeSet layer_filter1_types(std::uint32_t features);

class Norb44Model final : public Model {
 public:
  // Builds both layers' row tables (a missing row throws
  // std::runtime_error naming the unit) and a layer pool for `host_rate`,
  // or for 44,100 without one.
  Norb44Model(const EngineDesign& design, const TrimmedSlots& values,
              std::optional<double> host_rate = std::nullopt);

  // Builds the layer pool again at the host's rate; the first call after a
  // construction for that rate keeps the pool just built, as nothing can
  // have played in it yet.
  void prepare(double sample_rate) override;
  // The state's workshop, for the engine's drain to run.
  std::shared_ptr<ModelWorker> worker() override;
  // Stocks every layer voice of a part whose layer is in use with what the
  // part's layer now asks for; allocates nothing when nothing is missing.
  void controls_changed(ModelContext& context) override;
  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void note_off(ModelContext& context, double note) override;
  void all_notes_off(ModelContext& context) override;
  void set_velocity(double velocity) override { state.velocity = velocity; }
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool stereo() const override { return true; }
  bool reads_slots_only() const override { return true; }
  void render(ModelContext& context, const RenderPass& pass) override;

  // Applies a prepared Sound (none removes it) and hands back the record it
  // let go, to be freed off the audio thread.
  PreparedSoundRef apply_sound(PreparedSoundRef record);
  // Off the audio thread, before `record` is applied: the layer voices
  // stocked for its tables and materials.
  void stock_for_sound(const PreparedSound* record);

  Norb44State state;

 private:
  // The full path's P under the values in force: the Pellam base values
  // with the amp-envelope rows set (`full_base_`) and the quick controls
  // applied over them (`note_base_`, what the notes start their
  // modulation with).
  void read_full_base(const TrimmedSlots& values);
  void full_render(const EngineDesign& design, const TrimmedSlots& values, const Norb44GlobalSettings& settings,
                   const Norb44PathReads& reads, bool effects, std::span<float> left, std::span<float> right);
  // The block's layer fields of the state under the values in force.
  void read_layers(const TrimmedSlots& values);
  // Every layer voice of each part whose layer is in use under `values`
  // stocked for it; the wanted records are kept for a pool built later.
  void stock_layers(const TrimmedSlots& values);
  void make_layer_pool(double sample_rate);

  Norb44SettingsSlots settings_slots_;
  Norb44PathSlots path_slots_;
  PellamControlSlots pellam_slots_;
  // a_f1_drive, a_f1_var, a_f1_fm, then part B's.
  std::vector<Norb44SettingsSlots::Source> filter1_slots_;
  std::vector<float> base_values_;  // one per row of the Pellam table
  // key_scale, then the amp-envelope controls the Pellam table has rows for.
  std::vector<Norb44SettingsSlots::Source> chunk_slots_;
  pellam::QuickMap quick_;
  bool pellam_stage_ = false;
  std::vector<float> full_base_;
  std::vector<float> note_base_;
  FilterTypeSet filter1_types_;
  Norb44XyPad xy_;
  // What each part's layer asked of the stock when it was last in use.
  std::array<std::optional<LayerParams>, 2> stock_wanted_;
  // Set by a construction for the host's rate and cleared by the first
  // prepare, which the engine makes at once.
  bool pool_unplayed_ = false;
  // What a block works out of the values in force, kept while their stamp
  // (TrimmedSlots::revision) stands: a block with nothing moved reads no
  // slot for them.
  struct BlockReads {
    std::uint64_t revision = 0;
    bool valid = false;
    Norb44GlobalSettings settings;
    Norb44PathReads path;
    bool effects = false;
    bool modulation = false;
  };
  BlockReads block_reads_;
};

}  // namespace engine
