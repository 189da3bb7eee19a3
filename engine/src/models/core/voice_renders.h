#pragma once
// The voice models that play their designs' generic voices, each bound
// once per design through voice_render (model_facts.h). Each renders one
// voice into the caller's span, advances the voice's own state and counts
// its clipped samples. Until each model is built its render here is
// a stand-in: silence of the asked length, the voice's sample counter
// advanced by the frames. The Strap's own render is in models/strap/voice, the Octet
// family's in models/octet/voice.

#include <cstddef>
#include <span>
#include <utility>

#include "engine/src/voices/render_design.h"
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

void pilot_voice_render(const DesignRender& render, GenericVoice& voice, std::span<float> out);
void mini_voice_render(const DesignRender& render, GenericVoice& voice, std::span<float> out);
void pocket_voice_render(const DesignRender& render, GenericVoice& voice, std::span<float> out);
void titan_voice_render(const DesignRender& render, GenericVoice& voice, std::span<float> out);
void wave_voice_render(const DesignRender& render, GenericVoice& voice, std::span<float> out);
void sextet_voice_render(const DesignRender& render, GenericVoice& voice, std::span<float> out);
// Two channels; returns how many samples each got.
std::pair<std::size_t, std::size_t> pin_voice_render(const DesignRender& render,
                                                     GenericVoice& voice, std::span<float> left,
                                                     std::span<float> right);
void clav_voice_render(const DesignRender& render, GenericVoice& voice, std::span<float> out);
void partials_voice_render(const DesignRender& render, GenericVoice& voice,
                           std::span<float> left, std::span<float> right);
void two_osc_voice_render(const DesignRender& render, GenericVoice& voice, std::span<float> out);
void duophonic_voice_render(const DesignRender& render, GenericVoice& voice,
                            std::span<float> out);

// The render that plays the voices of `model`: the one list of them, which
// the core puts into the design's generic binding.
VoiceRender voice_render(VoiceModel model);

}  // namespace engine
