#pragma once
// The generic module kinds of a modular patch: oscillator, noise,
// sample-hold, ring, filter-bank, mult, sequencer, envelope, mixer,
// filter, vca, keyboard and output. Each kind's state is a plain record
// that holds no heap memory, so a voice is reset by assignment.

#include <string_view>
#include <variant>

#include "engine/src/models/modular/module/module_io.h"
#include "engine/src/models/modular/module/module_kind.h"

namespace engine {

// TODO(generic): the states' fields.
struct OscillatorState {};
struct NoiseState {};
struct SampleHoldState {};
struct FilterBankState {};
struct SequencerState {};
struct EnvelopeState {};
struct FilterState {};
struct KeyboardState {};

// Ring, mult, mixer, vca and output keep no state (the monostate).
using GenericDsp = std::variant<std::monostate, OscillatorState, NoiseState, SampleHoldState,
                                FilterBankState, SequencerState, EnvelopeState, FilterState,
                                KeyboardState>;

// The state a kind starts with for a module `id` on `note` at `sample_rate`.
GenericDsp generic_state_new(ModuleKind kind, std::string_view id, double note, double sample_rate);

// One sample of one module of a generic kind.
void generic_module_tick(ModuleKind kind, GenericDsp& state, const ModuleIo& io,
                         const SampleContext& context);

}  // namespace engine
