/*
 * Keeps the pool's last usable rate when handed a zero, negative or non-finite one, and counts
 * voices still marked active.
 */
#include "engine/src/models/kits/runtime/kit_model.h"

#include <algorithm>
#include <cmath>

namespace engine {

void KitPoolModel::prepare(double sample_rate) {
  if (std::isfinite(sample_rate) && sample_rate > 0.0) pool().sample_rate = sample_rate;
}

std::uint64_t KitPoolModel::active_voices(const EngineCore& /*core*/) const {
  return static_cast<std::uint64_t>(std::ranges::count_if(pool().voices, &KitVoice::active));
}

}  // namespace engine
