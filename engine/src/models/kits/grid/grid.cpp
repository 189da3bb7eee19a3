/*
 * Turns notes into struck voices and renders them to one output channel. A note is mapped to a
 * row, the settings are read from the bound slots, and the strike goes into the pool; a render
 * reads the settings afresh, mixes the pool's voices through the low-pass and sums the channels.
 * The pool and the filter's memory in GridKit link one call to the next.
 */
#include "engine/src/models/kits/grid/grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/src/models/kits/runtime/kit_window.h"

namespace engine {
namespace {

// The engine strikes the Grid's voices at full velocity.
constexpr double kGridVelocity = 1.0;
// Keeps the division in grid_render valid while the pool has no positive rate.
constexpr double kGridFallbackRate = 44100.0;


}  // namespace

void grid_strike(GridKit& kit, const GridSettings& settings, std::size_t row, double velocity, double rate) {
  kit_voice_trigger(kit.pool, row, grid_voices[row], grid_voice_params(settings, row, velocity), rate);
}

void grid_render(GridKit& kit, const GridSettings& settings, std::span<float> out) {
  const double gain = grid_mix_gain(settings);
  const double rate = kit.pool.sample_rate > 0.0 ? kit.pool.sample_rate : kGridFallbackRate;
  const double k = std::exp(-2.0 * std::numbers::pi * grid_filter_hz(settings) / rate);
  // A reference, so the low-pass continues across blocks; restarting from zero would click at
  // block edges.
  double& memory = kit.filter_state;
  const std::span<const float> planar = kit_render_voices(
      kit.pool, grid_voices, kGridRowCount, out.size(), gain, {},
      [&](std::size_t row, double velocity) { return grid_voice_params(settings, row, velocity); },
      [&memory, k](double m) {
        memory += (m - memory) * (1.0 - k);
        return memory;
      });
  kit.pool.meter = kit.pool.peak;
  kit_sum_channels(planar, kGridRowCount, out);
}

GridModel::GridModel(const EngineDesign& /*design*/, const TrimmedSlots& values) : binding_(values) {}

void GridModel::note_on(ModelContext& context, double note, double sample_rate, bool /*accent*/) {
  const std::optional<std::size_t> row = grid_voice_for_note(note);
  if (!row) return;
  // The binding's slot numbers came from the constructor's values, so these values must share that
  // layout.
  grid_strike(state, grid_settings(binding_, context.core.values), *row, kGridVelocity, sample_rate);
}

void GridModel::render(ModelContext& context, const RenderPass& pass) {
  // The kit plays no pattern, but its window still advances the engine's clock.
  (void)kit_window(context, pass, kit_rules(EngineModel::Grid), false);
  grid_render(state, grid_settings(binding_, context.core.values), pass.left);
}

std::size_t grid_state_bytes(const GridKit& kit) {
  // sizeof already counts the pool's own record, so only its heap is added.
  return sizeof(GridKit) + kit_pool_heap_bytes(kit.pool);
}

}  // namespace engine
