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
  // Every module's inputs, each the sum of its sources for the sample, in
  // the patch's flat input order.
  std::vector<double> block_in;
  // Every module's parameters as its slots give them, laid out once per
  // block (the slots hold still within a block), in the patch's flat
  // parameter order; and what the modules read, the same but for the
  // parameters cords reach, worked out again every sample.
  std::vector<double> block_base;
  std::vector<double> block_param;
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
