/*
 * Puts a tape loop on the output of the model below: a render first lets that model fill the
 * block, then hands the block's left channel to the tape with the tempo and the five key switches.
 * The slots are looked up once at construction, and a sample rate is made usable before the tape
 * is prepared for it.
 */
#include "engine/src/models/pocket/pocket.h"

#include "engine/src/dsp/numeric_conversions.h"

namespace engine {

PocketLayer::PocketLayer(std::unique_ptr<Model> below, const EngineCore& core)
    : ModelLayer(std::move(below)),
      slots_{core.values.slot("rec"), core.values.slot("loop"), core.values.slot("shift"),
             core.values.slot("clear"), core.values.slot("undo")} {
  pocket_tape_prepare(tape_, core.clock_rate());
}

PocketKeys PocketLayer::keys(const TrimmedSlots& values) const {
  const auto on = [&](std::optional<std::size_t> slot) { return values.value(slot) >= 0.5; };
  return PocketKeys{on(slots_.rec), on(slots_.loop), on(slots_.shift), on(slots_.clear),
                    on(slots_.undo)};
}

void PocketLayer::prepare(double sample_rate) {
  pocket_tape_prepare(tape_, usable_sample_rate(sample_rate));
  ModelLayer::prepare(sample_rate);
}

// The owner restarts the clock where it sets up for a sample rate; the tape
// is made there rather than in the next render.
void PocketLayer::restart_clock(ModelContext& context, double sample_rate) {
  pocket_tape_prepare(tape_, usable_sample_rate(sample_rate));
  ModelLayer::restart_clock(context, sample_rate);
}

void PocketLayer::render(ModelContext& context, const RenderPass& pass) {
  EngineCore& core = context.core;
  const bool hold = core.hold_engaged();
  // Acts on the one block where the hold goes from on to off, and before the model below renders,
  // so that the releases sound within this block.
  if (!hold && hold_was_on_) {
    if (core.voice) voice_release(core.voice_binding, core.values, *core.voice);
    for (GenericVoice& voice : core.voices) voice_release(core.voice_binding, core.values, voice);
  }
  hold_was_on_ = hold;
  ModelLayer::render(context, pass);
  pocket_tape(tape_, pass.left, pass.rate, core.effective_tempo().tempo, keys(core.values));
}

}  // namespace engine
