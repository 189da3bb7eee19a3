#pragma once
// The stand-in render of a model not yet built: silence of the asked
// length, the voice's sample counter advanced by the frames, so time-based
// behaviour (a step pattern, voice pruning) runs as it will when the model
// sounds.

#include <cstddef>
#include <span>

#include "engine/src/design/design_kinds.h"
#include "engine/src/voices/voices.h"

namespace engine {

// What the stand-ins ran last, for tests of the model choice; null (no
// record) unless a test points it at a record on its own thread.
struct ModelRenderRecord {
  VoiceModel model = VoiceModel::Generic;
  std::size_t frames = 0;
  std::size_t calls = 0;
};
extern thread_local ModelRenderRecord* model_render_record;

void silent_stand_in(VoiceModel model, GenericVoice& voice, std::span<float> out);

}  // namespace engine
