#pragma once
// The Octet family's voice as the design render plays it: a voice in the
// generic voice list of a design whose voice model is the Octet's, rendered
// from controls bound once per design and read afresh at every call.

#include <cstddef>
#include <span>

#include "engine/src/design/design_queries.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/octet/voice/octet_patch.h"
#include "engine/src/models/octet/voice/octet_settings.h"
#include "engine/src/models/octet/voice/quint_voice.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The slots of the engine and patch settings (and of the Quint's own
// controls, for a Quint design), the note pitch law and the design's
// oscillator test, found once per design. Binding allocates; the render
// does not.
struct OctetVoiceBinding {
  OctetVoiceBinding() = default;
  OctetVoiceBinding(const EngineDesign& design, const TrimmedSlots& values);

  OctetSettingsBinding settings;
  OctetPatchBinding patch;
  bool quint = false;
  QuintVoiceBinding quint_controls;  // bound only when `quint`
  VoiceBinding pitch;
  bool no_oscillator = false;  // the design has no oscillator block
};

// The design render's Octet voice: the same samples as octet_voice_render's
// map form for the design and the values the slots hold. A voice without
// its `octet_state`, or a render without the binding, gives zeros and still
// ages the voice. Writes every frame of `out`; `right` is unused.
std::size_t octet_design_render(const DesignRender& render, GenericVoice& voice,
                                std::span<float> out, std::span<float> right);

}  // namespace engine
