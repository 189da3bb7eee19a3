#pragma once
// A part's Pellam layer as one Norb44 voice plays it: three sources, the sub
// and the noise mixed into the layer's filter section with the voice's own
// signal, a sub-block of at most 16 samples at a time.
//
// Building a layer voice allocates; everything it does on the audio thread
// (reset, note on and off, render) allocates nothing as long as the objects
// it is asked for are in its stock: per source the source voice it plays
// (kept, parked, while the source is off or the layer voice is reset) and a
// spare, and filter slot pairs of the types it may be asked for.
// prepare_stock fills the stock off the audio thread; what is still missing
// at a render is built there as a last resort.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-dsp/halfband_oversampler.h"
#include "engine/pellam/pellam-engines/blep_oscillator.h"
#include "engine/pellam/pellam-engines/noise_source.h"
#include "engine/pellam/pellam-filters/filter_slot.h"
#include "engine/pellam/pellam-filters/voice_filter_core.h"
#include "engine/pellam/pellam-material/material_hash.h"
#include "engine/src/models/norb44/layer/norb44_layer_engines.h"
#include "engine/src/models/norb44/layer/norb44_layer_params.h"
#include "engine/src/models/norb44/layer/norb44_layer_source.h"

namespace engine {

// Every bus and scratch run: 16 base-rate samples at 4x.
inline constexpr std::size_t kLayerBusSamples = 64;
inline constexpr std::size_t kLayerSubBlock = 16;
inline constexpr std::size_t kLayerSources = 3;

// What a unit was built with: no material, or its material's content hash.
using MaterialIdentity = std::optional<pellam::MaterialHash>;

// The identity of a material reference.
MaterialIdentity material_identity(const pellam::MaterialRef& material);

// Filter unit type codes a layer voice keeps slot pairs ready for.
class FilterTypeSet {
 public:
  FilterTypeSet() = default;
  FilterTypeSet(std::initializer_list<std::uint8_t> types);

  void insert(std::uint8_t type) { bits_[type] = true; }
  bool contains(std::uint8_t type) const { return bits_[type]; }
  std::size_t size() const { return bits_.count(); }

 private:
  std::bitset<256> bits_;
};

// The layer's mixing buses at the oversampled rate.
enum class LayerBus : std::uint8_t { Filter1Left, Filter1Right, Filter2Left, Filter2Right, DirectLeft, DirectRight };

// The filter types a new core holds (Morph SVF, Ladder), and the pair a new
// layer voice records instead: it asks for a rebuild only when the wanted
// pair differs from the recorded one, so filter 1 keeps the Morph SVF until
// the first type change away from the low-pass.
inline constexpr std::uint8_t kLayerStartUnit1 = 4;
inline constexpr std::uint8_t kLayerStartUnit2 = 0;
inline constexpr std::uint8_t kLayerStartType1 = 6;
inline constexpr std::uint8_t kLayerStartType2 = 0;

class LayerVoice {
 public:
  // Allocates: the filter core and its first slots.
  LayerVoice(std::uint8_t layer, float base_rate);
  ~LayerVoice();
  LayerVoice(const LayerVoice&) = delete;
  LayerVoice& operator=(const LayerVoice&) = delete;

  // Back to the state the constructor leaves, keeping the stock: the
  // source voices are parked, the core holds renewed Morph SVF and Ladder
  // slots while the recorded types are 6 and 0, no note is held and the
  // materials and tables are empty again. Allocates nothing.
  void reset();

  // Restarts the sources, the sub, the noise and (restart codes 2 and 3)
  // the filter section for a note, and keeps the note as the held one.
  void note_on(const NoteEvent& event, std::uint8_t restart);
  // Releases every playing source.
  void note_off();

  // One sub-block: n = min(output lengths, input lengths, 16) samples in
  // from the voice and out to each output.
  void render(std::span<const float> in_left, std::span<const float> in_right, double note,
              const LayerParams& params, const VoiceFilterSettings& settings, std::span<float> out_left,
              std::span<float> out_right);

  // Shared read-only references; a null reference reads as empty. Stocked
  // source voices serve only the materials and tables they were built for.
  void set_materials(std::shared_ptr<const LayerMaterials> materials);
  void set_tables(pellam::CurveSetRef tables);
  // Other tables for a voice that may be sounding: each source's place is
  // left empty (its voice parked, not freed) until the next render takes
  // one built for the new tables from the stock, and the drawn filter
  // curves are applied again. The tables it already holds change nothing.
  // Allocates nothing; false when nothing changed.
  bool replace_tables(pellam::CurveSetRef tables);

  // Off the audio thread: makes sure this voice holds, for each source that
  // `wanted` switches on, a current or spare source voice of the wanted kind
  // for `materials` and `tables`, and filter slot pairs for every type of
  // `filter1_types` and the start type 4 (filter 1) and for `wanted`'s
  // filter-2 type and type 0 (filter 2). Allocates nothing when nothing is
  // missing.
  void prepare_stock(const LayerParams& wanted, const LayerMaterials& materials, const pellam::CurveSetRef& tables,
                     const FilterTypeSet& filter1_types);

  std::uint8_t layer() const { return layer_; }
  float base_rate() const { return base_rate_; }

  // Read-only views.
  const SourceVoice* source_voice(std::size_t source) const;
  const MaterialIdentity& source_identity(std::size_t source) const;
  std::uint8_t recorded_type1() const { return recorded_type1_; }
  std::uint8_t recorded_type2() const { return recorded_type2_; }
  const std::optional<NoteEvent>& held_note() const { return held_; }
  const pellam::CurveSetRef& tables() const { return tables_; }
  const std::shared_ptr<const LayerMaterials>& materials() const { return materials_; }
  const pellam::VoiceFilterCore& filter_core() const { return core_; }
  const Chain& chain() const { return chain_; }
  // A bus as the last render mixed it (g * n samples).
  std::span<const float> bus(LayerBus which) const;
  // The FM input of the last render: source 1's chain output, or none.
  std::optional<std::span<const float>> fm_input() const;
  // Stocked objects: source voices held (current and spare, all sources)
  // and filter slot pairs held (the core's two included).
  std::size_t stocked_source_voices() const;
  std::size_t stocked_filter_pairs() const;
  // Bytes of the records this voice holds directly: itself, its source
  // voices and its filter slots (not the engines' and units' own state).
  std::size_t footprint_bytes() const;

 private:
  // A source voice with what it was built from.
  struct Built {
    std::unique_ptr<SourceVoice> voice;
    MaterialIdentity identity;
    pellam::CurveSetRef tables;

    bool fits(std::uint8_t code, const MaterialIdentity& wanted, const pellam::CurveSet* tables_wanted) const;
  };
  struct SourceStock {
    Built current;
    Built spare;
    bool playing = false;  // current is the source's voice (not parked)
  };
  // A filter position's two slots (left and right channel) of one type.
  struct SlotPair {
    pellam::FilterSlot left;
    pellam::FilterSlot right;
    std::uint8_t type = 0;
    bool held = false;  // false: lent to the core or never filled
  };

  void update_source(std::size_t index, const SourceSlot& slot);
  void install_types(std::uint8_t type1, std::uint8_t type2);
  void take_pair(std::uint8_t type, pellam::FilterSlot& left, pellam::FilterSlot& right);
  void give_pair(std::uint8_t type, pellam::FilterSlot&& left, pellam::FilterSlot&& right);
  void apply_drawn_curves();
  std::size_t pairs_of(std::uint8_t type) const;

  std::uint8_t layer_;
  float base_rate_;

  std::array<std::array<float, kLayerBusSamples>, 6> buses_{};  // in LayerBus order
  std::size_t bus_length_ = 0;
  std::array<float, kLayerBusSamples> up_scratch_{};
  std::array<float, kLayerBusSamples> base_scratch_{};
  Chain chain_;
  std::array<SourceStock, kLayerSources> sources_;
  pellam::CurveSetRef tables_;
  std::shared_ptr<const LayerMaterials> materials_;
  std::array<float, kLayerBusSamples> source_left_{};
  std::array<float, kLayerBusSamples> source_right_{};
  // Input left, input right, sub, noise; each by factor 2 then 4.
  std::array<std::array<pellam::HalfbandOversampler, 2>, 4> oversamplers_;
  pellam::VoiceFilterCore core_;
  pellam::NoiseSource noise_;
  pellam::BlepOscillator sub_;
  std::optional<NoteEvent> held_;
  std::uint8_t recorded_type1_ = kLayerStartType1;
  std::uint8_t recorded_type2_ = kLayerStartType2;
  MaterialIdentity noise_identity_;
  bool curves_applied_ = false;
  bool sounded_ = false;

  std::array<float, kLayerSubBlock> fm_input_{};
  std::size_t fm_length_ = 0;
  // "a.f1", "a.f2" (or "b."): formatted once, looked up per type change.
  std::array<std::string, 2> curve_keys_;
  std::array<float, 64> curve_points_{};

  std::vector<SlotPair> pairs_;
  pellam::FilterCoreSlots exchange_;
};

}  // namespace engine
