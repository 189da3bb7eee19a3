#pragma once
// One block of one modular voice: sample by sample every module of the
// patch runs in the patch's order, reading what the cords bring to its
// inputs and parameters, and the output modules give the voice's sample.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/src/models/modular/module/module_kind.h"
#include "engine/src/models/modular/patch/patch.h"
#include "engine/src/parts/ageing.h"

namespace engine {

// What the render lays out per module for one sample, reused for every
// module and sample: sized once for the patch's largest module so that a
// render allocates nothing.
struct ModularScratch {
  // A module's parameters with what cords bring to them, for one sample.
  std::vector<double> param = std::vector<double>(kMaxKindParams, 0.0);
  // Every module's parameters as its slots give them, laid out once per
  // block (the slots hold still within a block): per module from
  // `block_at[m]`, with whether any cord reaches one of them.
  std::vector<double> block_param;
  std::vector<std::uint8_t> block_has;
  std::vector<std::uint32_t> block_at;
  std::vector<std::uint8_t> block_cv;
  // Every module's inputs, each the sum of its sources for the sample, and
  // whether it has any, per module from `block_in_at[m]`.
  std::vector<double> block_in;
  std::vector<std::uint8_t> block_connected;
  std::vector<std::uint32_t> block_in_at;
  // What each module sees, laid out once per block over the buffers above
  // and the voice's own: a sample only sums the inputs into it.
  std::vector<ModuleIo> block_io;
};

// Scratch for every module of `patch` (allocates: at setup, or beside the
// audio thread with a new patch).
ModularScratch modular_scratch_for(const PatchPrototype& patch);
// Grows `scratch` for `patch` when it is too small (allocates only then).
void modular_scratch_fit(ModularScratch& scratch, const PatchPrototype& patch);
// Whether `scratch` holds every module of `patch` without growing.
bool modular_scratch_fits(const ModularScratch& scratch, const PatchPrototype& patch);

// Renders `out.size()` samples of `voice` into `out`, with the character
// the block reads. A voice without a patch renders silence and ages.
void modular_voice_render(ModularVoice& voice, std::span<float> out, const CircuitCharacter& character,
                          ModularScratch& scratch);

}  // namespace engine
