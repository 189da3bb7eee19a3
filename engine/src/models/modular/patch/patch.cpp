/*
 * Sets up voices that play a patch, and copies or compares the cords a design document stores. A
 * new voice gets its flat buffers sized from the patch's totals and then goes through the same
 * reset that a reused voice does. A voice keeps a plain pointer to its patch, so the patch has to
 * outlive it or be replaced through a rebind first.
 */
#include "engine/src/models/modular/patch/patch.h"

namespace engine {

// TODO(patch): the build, wiring and values.
std::shared_ptr<const PatchPrototype> build_patch_prototype(const EngineDesign& /*design*/,
                                                            std::span<const PatchCord> /*cords*/,
                                                            const TrimmedSlots& /*values*/) {
  return std::make_shared<const PatchPrototype>();
}

std::vector<PatchCord> design_cords(const EngineDesign& design) {
  std::vector<PatchCord> cords;
  for (const auto& [from, to] : design.document.patches) cords.emplace_back(from, to);
  return cords;
}

bool cords_match(const PatchPrototype& patch, const EngineDesign& design) {
  if (patch.cords.size() != design.document.patches.size()) return false;
  // The size check above keeps this index in range. Cords are compared position by position, so
  // the same cords in another order count as a change.
  std::size_t i = 0;
  for (const auto& [from, to] : design.document.patches) {
    if (patch.cords[i].first != from || patch.cords[i].second != to) return false;
    ++i;
  }
  return true;
}

ModularVoice modular_voice_new(const PatchPrototype& patch, double note, double sample_rate,
                               const TrimmedSlots& values) {
  ModularVoice voice;
  // Sizing happens here because the reset only assigns fields and leaves the buffers as they are.
  // New outputs and slots start at 0, and each module state starts as monostate.
  voice.dsp.resize(patch.modules.size());
  voice.outputs.resize(patch.output_total);
  voice.slots.resize(patch.slot_total);
  modular_voice_reset(voice, patch, note, sample_rate, values);
  return voice;
}

void modular_voice_reset(ModularVoice& voice, const PatchPrototype& patch, double note, double sample_rate,
                         const TrimmedSlots& /*values*/) {
  voice.patch = &patch;
  voice.note = note;
  voice.sample_rate = sample_rate;
}

void modular_voice_rebind(ModularVoice& voice, const PatchPrototype& patch, const TrimmedSlots& /*values*/) {
  voice.patch = &patch;
}

std::optional<double> modular_voice_key_cv(const ModularVoice& /*voice*/) { return std::nullopt; }

void modular_voice_set_key_cv(ModularVoice& /*voice*/, double /*value*/) {}

}  // namespace engine
