#include "engine/src/models/modular/modular_workshop.h"

#include <utility>

namespace engine {

void modular_pool_fill(ModularPool& pool, std::size_t voices, double rate, const TrimmedSlots& values) {
  pool.voices.clear();
  // Voices sounding on the patch before come back to this pool too.
  pool.voices.reserve(2 * voices);
  for (std::size_t i = 0; i < voices; ++i) pool.voices.push_back(modular_voice_new(*pool.patch, 60.0, rate, values));
  modular_scratch_fit(pool.scratch, *pool.patch);
}

std::unique_ptr<ModularPool> modular_pool_build(const EngineDesign& design, std::span<const PatchCord> cords,
                                                const TrimmedSlots& values, std::size_t voices, double rate) {
  auto pool = std::make_unique<ModularPool>();
  pool->patch = build_patch_prototype(design, cords, values);
  modular_pool_fill(*pool, voices, rate, values);
  return pool;
}

ModularWorkshop::ModularWorkshop(const EngineDesign& design, const TrimmedSlots& values) : design_(design) {
  request_.values = values;
}

void ModularWorkshop::run() {
  retired_pools_.drain();
  retired_voices_.drain();
  std::uint8_t full = kRequestFull;
  if (!request_state_.compare_exchange_strong(full, kRequestReading, std::memory_order_acq_rel)) return;
  std::unique_ptr<ModularPool> built =
      modular_pool_build(design_, request_.cords, request_.values, request_.voices, request_.rate);
  request_state_.store(kRequestEmpty, std::memory_order_release);
  // A build the audio thread has not taken yet is outdated by this one.
  std::unique_ptr<ModularPool> outdated = result_.put(std::move(built));
}

bool ModularWorkshop::post(const EngineDesign& design, const TrimmedSlots& values, std::size_t voices,
                           double rate) {
  // A request the worker has not begun reading is outdated by this one.
  std::uint8_t empty = kRequestEmpty;
  std::uint8_t full = kRequestFull;
  if (!request_state_.compare_exchange_strong(empty, kRequestReading, std::memory_order_acq_rel) &&
      !request_state_.compare_exchange_strong(full, kRequestReading, std::memory_order_acq_rel)) {
    return false;
  }
  // Assigned element by element, so the strings keep their storage.
  request_.cords.resize(design.document.patches.size());
  std::size_t i = 0;
  for (const auto& [from, to] : design.document.patches) {
    request_.cords[i].first.assign(from);
    request_.cords[i].second.assign(to);
    ++i;
  }
  request_.values = values;
  request_.voices = voices;
  request_.rate = rate;
  request_state_.store(kRequestFull, std::memory_order_release);
  return true;
}

}  // namespace engine
