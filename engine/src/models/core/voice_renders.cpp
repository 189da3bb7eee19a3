/*
 * Maps a voice model to the entry of functions that plays it. Most entries come whole from the
 * voice's own function, while the Strap, the Octet and the generic voice are put together here
 * from a render alone.
 */
#include "engine/src/models/core/voice_renders.h"

#include "engine/src/models/generic/voice/clav.h"
#include "engine/src/models/generic/voice/duophonic.h"
#include "engine/src/models/generic/voice/mini.h"
#include "engine/src/models/generic/voice/partials.h"
#include "engine/src/models/generic/voice/pilot.h"
#include "engine/src/models/generic/voice/pin.h"
#include "engine/src/models/generic/voice/pocket.h"
#include "engine/src/models/generic/voice/sextet.h"
#include "engine/src/models/generic/voice/titan.h"
#include "engine/src/models/generic/voice/two_osc.h"
#include "engine/src/models/generic/voice/wave.h"
#include "engine/src/models/octet/voice/octet_design_render.h"
#include "engine/src/models/strap/voice/strap_voice.h"
#include "engine/src/voices/render_design.h"

namespace engine {

VoiceModelEntry voice_model_entry(VoiceModel model) {
  switch (model) {
    case VoiceModel::Pilot: return pilot_voice_model();
    case VoiceModel::Mini: return mini_voice_model();
    case VoiceModel::Pocket: return pocket_voice_model();
    case VoiceModel::Titan: return titan_voice_model();
    // Only the render is given; the other two members of the entry stay null, as they do for the
    // Octet and the generic voice.
    case VoiceModel::Strap: return VoiceModelEntry{strap_design_render, nullptr, nullptr};
    case VoiceModel::Wave: return wave_voice_model();
    case VoiceModel::Sextet: return sextet_voice_model();
    case VoiceModel::Pin: return pin_voice_model();
    case VoiceModel::Clav: return clav_voice_model();
    case VoiceModel::Octet: return VoiceModelEntry{octet_design_render, nullptr, nullptr};
    case VoiceModel::Partials: return partials_voice_model();
    case VoiceModel::TwoOsc: return two_osc_voice_model();
    case VoiceModel::Duophonic: return duophonic_voice_model();
    // Leaves the switch for the return below, which also serves a value outside the listed ones.
    // With no default label, a compiler that checks switches can point out a new model that has no
    // case.
    case VoiceModel::Generic: break;
  }
  return VoiceModelEntry{generic_design_render, nullptr, nullptr};
}

}  // namespace engine
