/*
 * Accepts the sequencer's calls without recording or playing a note.
 */
#include "engine/src/voices/family_state.h"

#include <algorithm>


namespace engine::family_state {
void clavseq_record_note(ClavSequencer& /*sequencer*/, std::uint8_t /*note*/,
                                     const ClavSequencerSettings& /*settings*/) {}

void clavseq_run(ClavSequencer& /*sequencer*/, std::size_t /*frames*/,
                             double /*sample_rate*/, const ClavSequencerSettings& /*settings*/,
                             std::vector<ClavStepEvent>& events) {
  // The caller's list may still hold events from an earlier run, which would otherwise be taken as
  // new.
  events.clear();
}

}  // namespace engine::family_state
