#include "engine/src/models/generic/voice/pin.h"

#include <algorithm>

#include "engine/src/models/generic/voice/model_stand_in.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

std::size_t pin_stand_in_render(const DesignRender&, GenericVoice& voice, std::span<float> out,
                                std::span<float> right) {
  silent_stand_in(VoiceModel::Pin, voice, out);
  const std::size_t n = std::min(out.size(), right.size());
  std::fill(right.begin(), right.end(), 0.0F);
  return fold_pair(out.first(n), right.first(n), out);
}

}  // namespace

VoiceModelEntry pin_voice_model() { return VoiceModelEntry{pin_stand_in_render, nullptr, nullptr}; }

}  // namespace engine
