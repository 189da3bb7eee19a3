#include "engine/src/models/generic/voice/sextet.h"

#include <algorithm>

#include "engine/src/models/generic/voice/model_stand_in.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

std::size_t sextet_stand_in_render(const DesignRender&, GenericVoice& voice, std::span<float> out,
                               std::span<float> /*right*/) {
  silent_stand_in(VoiceModel::Sextet, voice, out);
  return out.size();
}

}  // namespace

VoiceModelEntry sextet_voice_model() { return VoiceModelEntry{sextet_stand_in_render, nullptr, nullptr}; }

}  // namespace engine
