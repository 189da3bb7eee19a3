#include "engine/src/engine/norb44.h"

#include <limits>

namespace engine {

std::uint64_t Norb44Model::active_voices(const EngineCore& /*core*/) const {
  return state.voices.size();
}

void Norb44Model::render(ModelContext& context, const RenderPass& pass) {
  EngineCore& core = context.core;
  constexpr double kNoPosition = std::numeric_limits<double>::quiet_NaN();
  if (const auto& host = context.host_clock) {
    state.tempo = host->tempo;
    state.position = host->position_valid ? host->position : kNoPosition;
    state.playing = host->position_valid;
  } else {
    state.tempo = core.effective_tempo().tempo;
    state.position = core.clock.running ? pass.beat_before : kNoPosition;
    state.playing = core.clock.running;
  }
  core.advance(pass.left.size(), pass.beats_per_sample);
  placeholder::stereo_render_placeholder(pass.left, pass.right);
}

}  // namespace engine
