/*
 * Builds a voice's modulation state before its first note; expressions start as NaN because 0
 * would count as a real value.
 */
#include "engine/pellam/pellam-mod/voice_mod_context.h"

#include <limits>

#include "engine/pellam/pellam-core/stream_constants.h"

namespace pellam {

VoiceModContext::VoiceModContext() {
  expression.fill(std::numeric_limits<float>::quiet_NaN());
  for (LfoState& lfo : lfos) lfo.rng = kVoiceModInitialState;
  for (RandomState& random : randoms) random.rng = kVoiceModInitialState;
  for (EnvState& envelope : envelopes) envelope.stage_state = EnvStageState::Idle;
}

}  // namespace pellam
