/*
 * Yields one module's envelope view for the prune rule, or none when the index is past the voice's
 * modules or the state is not Ms20State.
 */
#include "engine/src/models/modular/voice/modular_voice_lists.h"

#include <variant>

namespace engine {

std::optional<Ms20EnvelopeView> modular_envelope_view(const ModularVoice& voice, std::size_t index) {
  if (index >= voice.dsp.size()) return std::nullopt;
  const auto* state = std::get_if<Ms20State>(&voice.dsp[index]);
  if (state == nullptr) return std::nullopt;
  return ms20_envelope_view(*state);
}

}  // namespace engine
