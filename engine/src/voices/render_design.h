#pragma once
// One voice of a design for one block: the model the design plays (chosen
// once per design, generic_binding.h) renders it, or the plain generic
// voice does. Renders write into the caller's spans; nothing here
// allocates.

#include <cstddef>
#include <span>

#include "engine/src/design/generic_binding.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/voices/voices.h"

namespace engine {

// What every voice of a block shares: read once per block by the caller.
struct DesignRender {
  const GenericVoiceBinding& binding;
  const TrimmedSlots& values;
  const CircuitCharacter& character;
  const GenericBlockSettings& block;
};

// Renders `out.size()` frames of `voice` into `out` and returns how many
// samples it wrote: every frame but for a stereo pair of unequal lengths,
// folded to the shorter. `spare` (at least as long as `out`) takes a
// stereo model's second channel.
std::size_t render_design(const DesignRender& render, GenericVoice& voice, std::span<float> out,
                          std::span<float> spare);

// The plain generic voice: one naive oscillator, the optional 24 dB filter
// and amplifier, the envelope, LFO, glide and the circuit character.
// Every frame advances the sample counter, silent designs' too.
void generic_voice_render(const GenericBlockSettings& block, GenericVoice& voice,
                          std::span<float> out);

// (left + right) x 0.5 in 32-bit floats over the shorter channel, into
// `out` (at least that long); returns the length.
std::size_t fold_pair(std::span<const float> left, std::span<const float> right,
                      std::span<float> out);

// The plain generic voice's render.
std::size_t generic_design_render(const DesignRender& render, GenericVoice& voice,
                                  std::span<float> out, std::span<float> right);

}  // namespace engine
