/*
 * Fills the output with silence while still moving the voice's sample counter on, and notes the
 * call in the current thread's record when one is set.
 */
#include "engine/src/models/generic/voice/model_stand_in.h"

#include <algorithm>

namespace engine {

thread_local ModelRenderRecord* model_render_record = nullptr;

void silent_stand_in(VoiceModel model, GenericVoice& voice, std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0F);
  voice.sample_counter += out.size();
  if (model_render_record != nullptr) {
    model_render_record->model = model;
    model_render_record->frames = out.size();
    model_render_record->calls += 1;
  }
}

}  // namespace engine
