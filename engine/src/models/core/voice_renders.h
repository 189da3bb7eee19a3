#pragma once
// The one list of the voice models that play their designs' generic
// voices, each bound once per design (models/core/core.cpp). The Strap's
// render is in models/strap/voice, the Octet family's in models/octet/voice,
// the rest in models/generic/voice.

#include "engine/src/design/design_kinds.h"
#include "engine/src/design/generic_binding.h"

namespace engine {

// What plays the voices of `model`: the core puts its render, binding and
// state factory into the design's generic binding.
VoiceModelEntry voice_model_entry(VoiceModel model);

}  // namespace engine
