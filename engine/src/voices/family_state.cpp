#include "engine/src/voices/family_state.h"

#include <algorithm>


namespace engine::family_state {
void clavseq_record_note(ClavSequencer& /*sequencer*/, std::uint8_t /*note*/,
                                     const ClavSequencerSettings& /*settings*/) {}

void clavseq_run(ClavSequencer& /*sequencer*/, std::size_t /*frames*/,
                             double /*sample_rate*/, const ClavSequencerSettings& /*settings*/,
                             std::vector<ClavStepEvent>& events) {
  events.clear();
}

void silent_mono_render(std::span<float> out) { std::fill(out.begin(), out.end(), 0.0F); }

void silent_stereo_render(std::span<float> left, std::span<float> right) {
  std::fill(left.begin(), left.end(), 0.0F);
  std::fill(right.begin(), right.end(), 0.0F);
}

}  // namespace engine::family_state
