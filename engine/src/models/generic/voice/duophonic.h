#pragma once
// The duophonic voice, played on the engine's generic voice list.

#include "engine/src/design/generic_binding.h"

namespace engine {

// Its entry in the one list of the voice models.
VoiceModelEntry duophonic_voice_model();

}  // namespace engine
