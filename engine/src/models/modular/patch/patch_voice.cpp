/*
 * Prepares voices for a patch: their DSP states, outputs and parameter slots. A new voice and a
 * reused one both pass through modular_voice_reset, while modular_voice_rebind swaps the patch and
 * values under a voice that goes on sounding. The voice keeps a plain pointer to the patch and
 * does not own it, so the patch must outlive it or be replaced through one of these calls.
 */
#include <algorithm>

#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/models/modular/patch/patch_values.h"

namespace engine {
namespace {

ModuleDsp patch_module_state(const PatchModule& module, double note, double sample_rate) {
  switch (module.family) {
    case ModuleFamily::Generic:
      return generic_state_new(module.kind, module.id, note, sample_rate);
    case ModuleFamily::Ms20:
      return ms20_state_new(module.type, module.id, note);
    case ModuleFamily::Plate:
      return plate_state_new(module.kind);
    case ModuleFamily::Inert:
      break;
  }
  // Inert modules still get an entry, which keeps `dsp` aligned with the patch's module indices.
  return std::monostate{};
}

// The vectors a voice of `patch` needs; sized once, so resizing a pooled
// voice of the same patch allocates nothing.
void patch_voice_fit(ModularVoice& voice, const PatchPrototype& patch) {
  voice.dsp.resize(patch.modules.size());
  voice.outputs.resize(patch.output_total);
  voice.slots.resize(patch.slot_total);
}

// The keyboard role's module, when it has a first output.
std::optional<std::uint32_t> patch_kbd_module(const ModularVoice& voice) {
  if (voice.patch == nullptr || !voice.patch->roles) return std::nullopt;
  const std::optional<std::uint32_t> kbd = voice.patch->roles->at(Ms20Role::Kbd);
  // Without this test the first output index would belong to another module or lie past the end.
  if (!kbd || voice.patch->modules[*kbd].output_count == 0) return std::nullopt;
  return kbd;
}

}  // namespace

ModularVoice modular_voice_new(const PatchPrototype& patch, double note, double sample_rate,
                               const TrimmedSlots& values) {
  ModularVoice voice;
  patch_voice_fit(voice, patch);
  modular_voice_reset(voice, patch, note, sample_rate, values);
  return voice;
}

void modular_voice_reset(ModularVoice& voice, const PatchPrototype& patch, double note, double sample_rate,
                         const TrimmedSlots& values) {
  voice.patch = &patch;
  // The vectors must have the patch's sizes before the loop below indexes them.
  patch_voice_fit(voice, patch);
  voice.bound = false;
  voice.bound_revision = 0;
  voice.sequencer_step.reset();
  for (std::size_t m = 0; m < patch.modules.size(); ++m) {
    voice.dsp[m] = patch_module_state(patch.modules[m], note, sample_rate);
  }
  // Resizing keeps old elements, so a reused voice would otherwise start with the outputs of its
  // previous note.
  std::ranges::fill(voice.outputs, 0.0);
  patch_write_slots(patch, values, voice.slots);
  voice.note = note;
  voice.sample_rate = sample_rate;
  voice.sample_count = 0;
  voice.clip_count = 0;
  voice.song_position = 0.0;
  voice.beats_per_sample = 0.0;
  voice.level = 1.0;
  voice.last_sample = 0.0;
  voice.gate = true;
  voice.playing = false;
  voice.transport_voice = false;
}

// Leaves the DSP states, outputs, note and counters as they are apart from resizing. Modules are
// matched by index, so a patch with another module layout calls for a reset.
void modular_voice_rebind(ModularVoice& voice, const PatchPrototype& patch, const TrimmedSlots& values) {
  voice.patch = &patch;
  patch_voice_fit(voice, patch);
  patch_write_slots(patch, values, voice.slots);
}

std::optional<double> modular_voice_key_cv(const ModularVoice& voice) {
  const std::optional<std::uint32_t> kbd = patch_kbd_module(voice);
  if (!kbd) return std::nullopt;
  return voice.outputs[voice.patch->modules[*kbd].output_base];
}

void modular_voice_set_key_cv(ModularVoice& voice, double value) {
  const std::optional<std::uint32_t> kbd = patch_kbd_module(voice);
  if (!kbd) return;
  const PatchModule& module = voice.patch->modules[*kbd];
  // The output is written for whichever module holds the role; an Ms20Keyboard also keeps the
  // value in its state, so both are updated together.
  voice.outputs[module.output_base] = value;
  if (module.kind != ModuleKind::Ms20Keyboard) return;
  if (auto* state = std::get_if<Ms20State>(&voice.dsp[*kbd])) ms20_set_key_cv(*state, value);
}

}  // namespace engine
