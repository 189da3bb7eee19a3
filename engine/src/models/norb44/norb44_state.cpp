/*
 * Builds the playing state with its storage sized up front; neither builder stores a sample rate
 * in it, so norb44_rate falls back to 44,100 until one is set.
 */
#include "engine/src/models/norb44/norb44_state.h"

#include "engine/pellam/pellam-params/param_table.h"
#include "engine/src/dsp/numeric_conversions.h"

namespace engine {

Norb44State norb44_state_new(double sample_rate, std::size_t max_block) {
  Norb44State state = norb44_state_unstaged(max_block);
  state.console = norb44_console_new(sample_rate, max_block);
  return state;
}

Norb44State norb44_state_unstaged(std::size_t max_block) {
  Norb44State state;
  state.voices.reserve(kNorb44PoolSize);
  state.held_notes.reserve(kNorb44HeldNotes);
  state.console = norb44_console_unstaged(max_block);
  // Sized, not just reserved: a rendered piece is cut to the first bus's length.
  for (std::vector<float>& bus : state.buses) bus.assign(max_block, 0.0f);
  // The render takes spans over these by row count, so they need real elements.
  const std::size_t rows = pellam::param_table().size();
  state.chunk.base.assign(rows, 0.0f);
  state.chunk.global.assign(rows, 0.0f);
  state.no_materials = MaterialSlot::empty();
  state.material = state.no_materials;
  return state;
}

double norb44_rate(const Norb44State& state) {
  return usable_sample_rate(state.sample_rate);
}

}  // namespace engine
