#pragma once
// The Pads kit: six drum-synth voices struck by the trigger pads (the
// host's notes) and by the module's own sixteen-step pattern with swing on
// the engine's clock; the "source" switch picks the pads, both, or the
// pattern alone. The pattern plays the design's stored steps when it has
// any, else the built-in pattern the "pattern" control picks.
//
// The pool, its planar block and the block's event list are made with the
// model, so a note or a render allocates nothing.

#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/commands/instrument_records.h"
#include "engine/src/models/core/model.h"
#include "engine/src/models/kits/runtime/kit_model.h"
#include "engine/src/models/kits/pads/pads_settings.h"
#include "engine/src/models/kits/runtime/kit_runtime.h"
#include "engine/src/models/kits/runtime/kit_window.h"

namespace engine {

struct PadsState {
  // Set once a step was struck, while the pattern keeps running.
  bool sequencer = false;
  // The last struck step, in sixteenths from beat 0 (not wrapped).
  std::int64_t last_step = 0;
  KitVoicePool pool = make_kit_voice_pool(kPadsRowCount);
};

// Step k's beat: k sixteenths, the odd ones late by the swing.
double pads_step_beat(std::int64_t step, double swing);

// Queues the pattern's strikes in the window into `events` (cleared first)
// and moves the state's place in the pattern; `stored` are the design's
// stored steps, which play in place of the built-in pattern when present.
void pads_pattern_events(PadsState& state, const PadsSettings& settings, std::span<const StoredStep> stored,
                         const KitWindow& window, std::size_t frames, KitEvents& events);

// A pad's strike of `note` at `rate`: false when the note strikes no voice
// or the pads are off.
bool pads_note_on(PadsState& state, const PadsSettings& settings, double note, double rate, double velocity);

class PadsModel final : public KitPoolModel {
 public:
  PadsModel(const EngineDesign& design, const TrimmedSlots& values);

  void note_on(ModelContext& context, double note, double sample_rate, bool accent) override;
  void render(ModelContext& context, const RenderPass& pass) override;

  PadsState state;

 private:
  KitVoicePool& pool() override { return state.pool; }
  const KitVoicePool& pool() const override { return state.pool; }
  PadsBinding binding_;
  KitEvents events_;
};

// The bytes of the kit's state: its record and the pool's room.
std::size_t pads_state_bytes(const PadsState& state);

}  // namespace engine
