#include "engine/src/models/generic/voice/clav.h"

#include <algorithm>

#include "engine/src/models/generic/voice/model_stand_in.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

std::size_t clav_stand_in_render(const DesignRender&, GenericVoice& voice, std::span<float> out,
                               std::span<float> /*right*/) {
  silent_stand_in(VoiceModel::Clav, voice, out);
  return out.size();
}

}  // namespace

VoiceModelEntry clav_voice_model() { return VoiceModelEntry{clav_stand_in_render, nullptr, nullptr}; }

}  // namespace engine
