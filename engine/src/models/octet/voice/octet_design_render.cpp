/*
 * Binds a design's controls to slots, then renders blocks of a voice through either the quint or
 * the octet path. The binding settles the path; the control values are read afresh for each block.
 */
#include "engine/src/models/octet/voice/octet_design_render.h"

#include <algorithm>

#include "engine/src/design/generic_binding.h"
#include "engine/src/models/octet/voice/octet_voice.h"

namespace engine {

// Members initialise in declaration order, so patch has to be declared before quint, which asks it
// for the model.
OctetVoiceBinding::OctetVoiceBinding(const EngineDesign& design, const TrimmedSlots& values)
    : settings(design, values),
      patch(design, values),
      quint(patch.model() == OctetFamilyModel::Quint),
      pitch(design, values),
      no_oscillator(no_oscillator_note(design.features).has_value()) {
  if (quint) quint_controls = QuintVoiceBinding(design, values);
}

std::size_t octet_design_render(const DesignRender& render, GenericVoice& voice,
                                std::span<float> out, std::span<float> /*right*/) {
  // Without a binding or a started state the block is silence, yet the counter still advances by
  // its length.
  if (render.binding.octet_voice == nullptr || !voice.octet_state) {
    std::fill(out.begin(), out.end(), 0.0F);
    voice.sample_counter += out.size();
    return out.size();
  }
  const OctetVoiceBinding& binding = *render.binding.octet_voice;
  const TrimmedSlots& values = render.values;
  const double note_hz = note_frequency(binding.pitch, values, voice.note);
  const double middle_c_hz = note_frequency(binding.pitch, values, 60.0);
  if (binding.quint) {
    // This path passes a fixed false where the octet path below selects by the voice's own patch
    // number.
    quint_voice_render(quint_voice_controls(binding.quint_controls, values),
                       octet_patch_settings(binding.patch, false, values), render.character,
                       binding.no_oscillator, note_hz, middle_c_hz, voice, out);
    return out.size();
  }
  const OctetSettings settings = octet_settings(binding.settings, values);
  const OctetPatchSettings patch = octet_patch_settings(binding.patch, voice.octet_state->patch == 1, values);
  const OctetVoiceCall call{settings, patch, render.character, binding.no_oscillator, note_hz, middle_c_hz};
  octet_voice_render(call, voice, out);
  return out.size();
}

}  // namespace engine
