/*
 * Makes the starting state for a generic module kind and, once a sample, hands that state to the
 * kind's own tick function. The caller keeps the returned variant and passes it back with the same
 * kind, and the tick changes it in place. Kind and held alternative have to agree: on a mismatch
 * the tick is skipped and the outputs keep whatever they held before. The filter-bank's
 * coefficients are fixed at creation, so a new sample rate needs a new state.
 */
#include "engine/src/models/modular/generic/generic_modules.h"

#include <cstdint>

#include "engine/src/models/modular/generic/generic_ticks.h"

namespace engine {
namespace {

// Noise generators start from the id's length mixed with this, so two
// noise modules of different ids do not play the same stream.
constexpr std::uint32_t kGenericNoiseSeed = 0x2545F491u;

FilterBankState generic_filter_bank_new(double sample_rate) {
  FilterBankState s;
  s.sample_rate = sample_rate;
  for (std::size_t band = 0; band < kFilterBankBands; ++band) {
    // The table index here is also the index of the band's gain parameter in the tick, so
    // reordering the table would move the gains to other bands.
    biquad_design(s.bands[band], kFilterBankBandTable[band].hz, kFilterBankQ, sample_rate,
                  kFilterBankBandTable[band].kind);
  }
  return s;
}

// Runs `tick` on the state when it holds the kind's alternative.
template <typename State, typename Tick>
void generic_on(GenericDsp& state, Tick tick) {
  // get_if gives null on a mismatch where std::get would throw, which makes a wrong pairing a
  // silent no-op in the audio path.
  if (auto* s = std::get_if<State>(&state)) tick(*s);
}

}  // namespace

// Kinds without a case get the monostate. Ring, mult and mixer depend on that, because their ticks
// run only when the state is the monostate.
GenericDsp generic_state_new(ModuleKind kind, std::string_view id, double note, double sample_rate) {
  switch (kind) {
    case ModuleKind::Oscillator:
      return OscillatorState{};
    case ModuleKind::Noise: {
      NoiseState s;
      // Only the length of the id enters the seed: "noise1" has 6 characters and starts from 6 ^
      // 0x2545F491 = 0x2545F497.
      s.state = static_cast<std::uint32_t>(id.size()) ^ kGenericNoiseSeed;
      return s;
    }
    case ModuleKind::SampleHold:
      return SampleHoldState{};
    case ModuleKind::FilterBank:
      return generic_filter_bank_new(sample_rate);
    case ModuleKind::Sequencer:
      return SequencerState{};
    case ModuleKind::Envelope: {
      EnvelopeState s;
      s.sample_rate = sample_rate;
      return s;
    }
    case ModuleKind::Filter:
      return FilterState{};
    case ModuleKind::Keyboard: {
      KeyboardState s;
      // One unit per octave with note 60 at zero, so note 72 starts at 1.0 and note 54 at -0.5.
      s.cv = (note - 60.0) / 12.0;
      return s;
    }
    case ModuleKind::Vca:
    case ModuleKind::Output:
      return GainState{};
    default:
      return std::monostate{};
  }
}

void generic_module_tick(ModuleKind kind, GenericDsp& state, const ModuleIo& io,
                         const SampleContext& context) {
  // Both views of the state are taken once, before the switch. A vca or output accepts either the
  // monostate, with `held` null, or a GainState; a state of another alternative leaves it idle.
  const bool stateless = std::holds_alternative<std::monostate>(state);
  GainState* held = std::get_if<GainState>(&state);
  switch (kind) {
    case ModuleKind::Oscillator:
      generic_on<OscillatorState>(state, [&](auto& s) { generic_oscillator_tick(s, io, context); });
      break;
    case ModuleKind::Noise:
      generic_on<NoiseState>(state, [&](auto& s) { generic_noise_tick(s, io); });
      break;
    case ModuleKind::SampleHold:
      generic_on<SampleHoldState>(state, [&](auto& s) { generic_sample_hold_tick(s, io, context); });
      break;
    case ModuleKind::FilterBank:
      generic_on<FilterBankState>(state, [&](auto& s) { generic_filter_bank_tick(s, io); });
      break;
    case ModuleKind::Sequencer:
      generic_on<SequencerState>(state, [&](auto& s) { generic_sequencer_tick(s, io, context); });
      break;
    case ModuleKind::Envelope:
      generic_on<EnvelopeState>(state, [&](auto& s) { generic_envelope_tick(s, io, context); });
      break;
    case ModuleKind::Filter:
      generic_on<FilterState>(state, [&](auto& s) { generic_filter_tick(s, io, context); });
      break;
    case ModuleKind::Keyboard:
      generic_on<KeyboardState>(state, [&](auto& s) { generic_keyboard_tick(s, io, context); });
      break;
    case ModuleKind::Ring:
      if (stateless) generic_ring_tick(io);
      break;
    case ModuleKind::Mult:
      if (stateless) generic_mult_tick(io);
      break;
    case ModuleKind::Mixer:
      if (stateless) generic_mixer_tick(io);
      break;
    case ModuleKind::Vca:
      if (stateless || held != nullptr) generic_vca_tick(io, context, held);
      break;
    case ModuleKind::Output:
      if (stateless || held != nullptr) generic_output_tick(io, context, held);
      break;
    default:
      break;
  }
}

}  // namespace engine
