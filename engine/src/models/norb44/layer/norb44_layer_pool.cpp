/*
 * Lends layer voices by handle and keeps each part's materials and tables for them. The
 * constructor builds the voices in handle order and stocks them, acquire lends the first one
 * outside the caller's set, and prepare_stock refills a part's voices when its layer changes. The
 * pool keeps no record of what is lent, so the caller's LayerHandleSet is the only account of it.
 */
#include "engine/src/models/norb44/layer/norb44_layer_pool.h"

#include <utility>

namespace engine {
namespace {

// Part A is 0; any other part is B.
std::size_t pool_part(std::uint8_t part) { return part == 0 ? 0 : 1; }

}  // namespace

LayerVoicePool::LayerVoicePool(float base_rate, FilterTypeSet filter1_types)
    : base_rate_(base_rate), filter1_types_(filter1_types) {
  voices_.reserve(kLayerPoolHandles);
  // Until a part's layer is prepared, its filter 2 keeps the start type.
  const LayerParams start{};
  // Handles 0..15 belong to part 0 and 16..31 to part 1. Each voice lands at the index equal to
  // its handle, which voice() and acquire rely on.
  for (std::size_t handle = 0; handle < kLayerPoolHandles; ++handle) {
    const auto part = static_cast<std::uint8_t>(handle / kLayerVoicesPerPart);
    voices_.push_back(std::make_unique<LayerVoice>(part, base_rate));
    voices_.back()->prepare_stock(start, LayerMaterials{}, nullptr, filter1_types_);
  }
}

LayerVoicePool::~LayerVoicePool() = default;

// The returned handle is not marked as held: until the caller's set contains it, another call can
// return the same one.
std::optional<std::uint8_t> LayerVoicePool::acquire(std::uint8_t part, const LayerHandleSet& in_use) {
  const std::size_t p = pool_part(part);
  for (std::size_t i = 0; i < kLayerVoicesPerPart; ++i) {
    const auto handle = static_cast<std::uint8_t>(p * kLayerVoicesPerPart + i);
    if (in_use.contains(handle)) continue;
    LayerVoice& layer = *voices_[handle];
    layer.reset();
    layer.set_materials(inputs_[p].materials);
    layer.set_tables(inputs_[p].tables);
    return handle;
  }
  return std::nullopt;
}

void LayerVoicePool::set_materials(std::uint8_t part, std::shared_ptr<const LayerMaterials> materials) {
  inputs_[pool_part(part)].materials = std::move(materials);
}

void LayerVoicePool::set_tables(std::uint8_t part, pellam::CurveSetRef tables) {
  inputs_[pool_part(part)].tables = std::move(tables);
}

void LayerVoicePool::prepare_stock(std::uint8_t part, const LayerParams& wanted) {
  const std::size_t p = pool_part(part);
  // Used when the part has no materials yet; the choice below binds a reference either way, so no
  // materials are copied.
  const LayerMaterials none{};
  prepare_stock(part, wanted, inputs_[p].materials ? *inputs_[p].materials : none, inputs_[p].tables);
}

void LayerVoicePool::prepare_stock(std::uint8_t part, const LayerParams& wanted, const LayerMaterials& materials,
                                   const pellam::CurveSetRef& tables) {
  const std::size_t p = pool_part(part);
  for (std::size_t i = 0; i < kLayerVoicesPerPart; ++i) {
    voices_[p * kLayerVoicesPerPart + i]->prepare_stock(wanted, materials, tables, filter1_types_);
  }
}

std::size_t LayerVoicePool::footprint_bytes() const {
  std::size_t bytes = sizeof(LayerVoicePool) + voices_.capacity() * sizeof(std::unique_ptr<LayerVoice>);
  for (const auto& voice : voices_) bytes += voice->footprint_bytes();
  return bytes;
}

}  // namespace engine
