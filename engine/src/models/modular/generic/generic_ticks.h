#pragma once
// One sample of each generic kind, for the dispatch in generic_modules.cpp.

#include "engine/src/models/modular/generic/generic_modules.h"

namespace engine {

// A rise through 0.5: the edge every gate, sync, clock and trigger input
// reacts to.
inline bool generic_rises(double now, double before) { return now > 0.5 && before <= 0.5; }

void generic_oscillator_tick(OscillatorState& s, const ModuleIo& io, const SampleContext& c);
void generic_noise_tick(NoiseState& s, const ModuleIo& io);
void generic_sample_hold_tick(SampleHoldState& s, const ModuleIo& io, const SampleContext& c);
void generic_ring_tick(const ModuleIo& io);

void generic_filter_bank_tick(FilterBankState& s, const ModuleIo& io);
void generic_filter_tick(FilterState& s, const ModuleIo& io, const SampleContext& c);

void generic_sequencer_tick(SequencerState& s, const ModuleIo& io, const SampleContext& c);
void generic_envelope_tick(EnvelopeState& s, const ModuleIo& io, const SampleContext& c);
void generic_keyboard_tick(KeyboardState& s, const ModuleIo& io, const SampleContext& c);

void generic_mult_tick(const ModuleIo& io);
void generic_mixer_tick(const ModuleIo& io);
// `held`, when given, keeps the level's gain between samples.
void generic_vca_tick(const ModuleIo& io, const SampleContext& c, GainState* held);
void generic_output_tick(const ModuleIo& io, const SampleContext& c, GainState* held);

// The band table of the filter-bank, in band order.
struct FilterBankBand {
  double hz;
  std::uint64_t kind;
};
inline constexpr double kFilterBankQ = 2.0;
inline constexpr std::array<FilterBankBand, kFilterBankBands> kFilterBankBandTable{{
    {125.0, kBiquadLowPass},
    {125.0, kBiquadBandPass},
    {250.0, kBiquadBandPass},
    {500.0, kBiquadBandPass},
    {1000.0, kBiquadBandPass},
    {2000.0, kBiquadBandPass},
    {4000.0, kBiquadBandPass},
    {8000.0, kBiquadBandPass},
    {16000.0, kBiquadBandPass},
    {16000.0, kBiquadHighPass},
}};

}  // namespace engine
