#pragma once
// The layer voices of the Norb44 voices: sixteen per part, made at setup at
// the host's rate, lent by handle to the voices that play a part's layer.
// A handle is free while no voice holds it, so a voice gives its handle back
// simply by being discarded. Lending one resets the layer voice, which keeps
// its stock of prebuilt source voices and filter slots; prepare_stock fills
// that stock off the audio thread whenever a part's layer changes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/src/models/norb44/layer/norb44_layer_engines.h"
#include "engine/src/models/norb44/layer/norb44_layer_params.h"
#include "engine/src/models/norb44/layer/norb44_layer_voice.h"

namespace engine {

inline constexpr std::size_t kLayerVoicesPerPart = 16;
inline constexpr std::size_t kLayerPoolHandles = 2 * kLayerVoicesPerPart;

// The handles held by the voices: part * 16 + index.
class LayerHandleSet {
 public:
  // Values that are no handle (as a voice without a layer voice holds) are
  // ignored.
  void insert(std::uint8_t handle) {
    if (handle < kLayerPoolHandles) bits_ |= std::uint32_t{1} << handle;
  }
  bool contains(std::uint8_t handle) const {
    return handle < kLayerPoolHandles && (bits_ >> handle & 1u) != 0;
  }

 private:
  std::uint32_t bits_ = 0;
};

class LayerVoicePool {
 public:
  // Allocates: every layer voice, each stocked with filter slot pairs for
  // the filter-1 types the host's automation of the filter type may select
  // (plus the start pair).
  LayerVoicePool(float base_rate, FilterTypeSet filter1_types);
  ~LayerVoicePool();
  LayerVoicePool(const LayerVoicePool&) = delete;
  LayerVoicePool& operator=(const LayerVoicePool&) = delete;

  // A free layer voice of the part (0 A, 1 B), reset and given the part's
  // materials and tables; none when all sixteen are held. Allocates nothing.
  std::optional<std::uint8_t> acquire(std::uint8_t part, const LayerHandleSet& in_use);
  // `handle` must come from acquire.
  LayerVoice& voice(std::uint8_t handle) { return *voices_[handle]; }
  const LayerVoice& voice(std::uint8_t handle) const { return *voices_[handle]; }

  // The part's materials and tables, which acquire hands to a layer voice
  // and prepare_stock builds for. Only references change hands: the audio
  // thread may call these while the old inputs are still held elsewhere.
  void set_materials(std::uint8_t part, std::shared_ptr<const LayerMaterials> materials);
  void set_tables(std::uint8_t part, pellam::CurveSetRef tables);

  // Off the audio thread: makes sure every layer voice of `part` holds the
  // objects `wanted` asks for (source kinds and materials, the filter-2
  // type) and the filter-1 types; allocates nothing when nothing is missing.
  void prepare_stock(std::uint8_t part, const LayerParams& wanted);
  // The same for inputs the part does not have yet (a Sound about to be
  // applied), so that they find their objects when they arrive.
  void prepare_stock(std::uint8_t part, const LayerParams& wanted, const LayerMaterials& materials,
                     const pellam::CurveSetRef& tables);

  float base_rate() const { return base_rate_; }
  const FilterTypeSet& filter1_types() const { return filter1_types_; }
  // Bytes of the records the pool holds directly: itself and every layer
  // voice's footprint.
  std::size_t footprint_bytes() const;

 private:
  struct PartInputs {
    std::shared_ptr<const LayerMaterials> materials;
    pellam::CurveSetRef tables;
  };

  float base_rate_;
  FilterTypeSet filter1_types_;
  std::array<PartInputs, 2> inputs_;
  std::vector<std::unique_ptr<LayerVoice>> voices_;
};

}  // namespace engine
