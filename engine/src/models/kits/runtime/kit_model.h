#pragma once
// What every kit on the runtime does alike as a model: its voices are
// one-shot, so note-offs do nothing; it keeps the host's rate for strikes
// made before any note (a pattern's first steps); it counts the sounding
// voices of its pool; and it reads every control from the bound slots.

#include <cstdint>

#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"

namespace engine {

class KitPoolModel : public Model {
 public:
  void prepare(double sample_rate) override;
  void note_off(ModelContext& /*context*/, double /*note*/) override {}
  void all_notes_off(ModelContext& /*context*/) override {}
  std::uint64_t active_voices(const EngineCore& core) const override;
  bool reads_slots_only() const override { return true; }

 protected:
  virtual KitVoicePool& pool() = 0;
  virtual const KitVoicePool& pool() const = 0;
};

}  // namespace engine
