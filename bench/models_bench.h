#pragma once
// The models' benchmark (models_rtf_bench.cpp): each family's file gives
// its models as designs to play and prints what its models' states hold.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <cstdio>

#include "engine/src/design/engine_design.h"
#include "engine/src/engine.h"
#include "engine/src/tests/engine_test_support.h"
#include "engine/src/voices/voices.h"

namespace bench {

inline constexpr double kModelsRate = 48000.0;

struct ModelCase {
  const char* name;
  std::function<engine::EngineDesign()> design;
  // A drum model holds no keys: these notes are struck together on every
  // beat at 120 bpm instead.
  std::vector<double> strikes_each_beat = {};
  // A kit: these notes are struck one at a time, in turn, on every
  // sixteenth at 120 bpm.
  std::vector<double> strikes_in_turn = {};
  // The engine's clock runs from the first block, so a kit's pattern plays.
  bool clock_running = false;
  // The engine's sequencer is started too, for the kits whose patterns
  // wait for it.
  bool sequencer_started = false;
};

// The bytes a voice record holds itself; the heap its states own comes on
// top.
inline std::size_t voice_bytes(const engine::GenericVoice& /*voice*/) { return sizeof(engine::GenericVoice); }

// The heap bytes an engine of `design` keeps once built and prepared.
std::int64_t engine_heap_bytes(const engine::EngineDesign& design);

std::vector<ModelCase> octet_strap_models();
void octet_strap_memory();

std::vector<ModelCase> generic_voice_models();
void generic_voice_memory();

std::vector<ModelCase> own_voice_models();
void own_voice_memory();

std::vector<ModelCase> station_strain_stack_copy_models();
void station_strain_stack_copy_memory();

// What the kit's engine holds once prepared: its state with the pool's room
// and, of that, the planar block.
template <class M, class State>
inline void kit_print_pool(const char* name, const engine::EngineDesign& design,
                    std::size_t (*bytes)(const State&)) {
  engine::Engine engine(design);
  engine.prepare(kModelsRate);
  const State& state = engine::EngineTestAccess::state<M>(engine);
  std::printf("%14s  %2zu channels  state %8zu bytes, of which the planar block %7zu\n", name,
              state.pool.channels, bytes(state), state.pool.planar.capacity() * sizeof(float));
}

std::vector<ModelCase> kit_models();
void kit_memory();

std::vector<ModelCase> pattern_kit_models();
void pattern_kit_memory();

std::vector<ModelCase> modular_models();
void modular_memory();

}  // namespace bench
