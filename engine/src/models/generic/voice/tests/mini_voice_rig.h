#pragma once
// One voice of a design on the bound path, rendered as the engine renders
// it, with the model's state to look into; the Mini's and the Pilot's
// tests share it.

#include <cstddef>
#include <vector>

#include "engine/src/design/engine_design.h"
#include "engine/src/models/core/core.h"
#include "engine/src/voices/render_design.h"
#include "engine/src/voices/voices.h"

namespace engine::test {

template <class State>
struct MiniVoiceRig {
  explicit MiniVoiceRig(const EngineDesign& design, double note = 69.0, double rate = 48000.0)
      : core(design), voice(core.take_voice(note, rate)) {}
  // `frames` samples of the voice; `written` takes the count the render gave.
  std::vector<float> render(std::size_t frames) {
    const GenericBlockSettings block =
        generic_block_settings(core.generic_binding, core.values, core.character());
    const DesignRender render{core.generic_binding, core.values, core.character(), block};
    std::vector<float> out(frames, 0.5F);
    std::vector<float> spare(frames, 0.0F);
    written = render_design(render, voice, out, spare);
    return out;
  }
  State& state() { return *voice.model_state.template as<State>(); }

  EngineCore core;
  GenericVoice voice;
  std::size_t written = 0;
};

}  // namespace engine::test
