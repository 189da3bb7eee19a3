#pragma once
// The two-oscillator voice, played on the engine's generic voice list.

#include "engine/src/design/generic_binding.h"

namespace engine {

// Its entry in the one list of the voice models.
VoiceModelEntry two_osc_voice_model();

}  // namespace engine
