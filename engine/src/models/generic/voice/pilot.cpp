#include "engine/src/models/generic/voice/pilot.h"

#include <algorithm>

#include "engine/src/models/generic/voice/model_stand_in.h"
#include "engine/src/voices/render_design.h"

namespace engine {
namespace {

std::size_t pilot_stand_in_render(const DesignRender&, GenericVoice& voice, std::span<float> out,
                               std::span<float> /*right*/) {
  silent_stand_in(VoiceModel::Pilot, voice, out);
  return out.size();
}

}  // namespace

VoiceModelEntry pilot_voice_model() { return VoiceModelEntry{pilot_stand_in_render, nullptr, nullptr}; }

}  // namespace engine
