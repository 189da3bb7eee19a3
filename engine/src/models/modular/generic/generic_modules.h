#pragma once
// The generic module kinds of a modular patch: oscillator, noise,
// sample-hold, ring, filter-bank, mult, sequencer, envelope, mixer,
// filter, vca, keyboard and output. Each kind's state is a plain record
// that holds no heap memory, so a voice is reset by assignment.

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>

#include "engine/src/dsp/voice_filters.h"
#include "engine/src/models/modular/module/module_io.h"
#include "engine/src/models/modular/module/module_kind.h"

namespace engine {

struct OscillatorState {
  double phase = 0.0;  // 0..1
  double last_sync = 0.0;
  // The pitch in octaves and the power of two it gave, kept while the
  // octaves stay the same (the same value, without an exp2 each sample).
  double octaves = std::numeric_limits<double>::quiet_NaN();
  double ratio = 0.0;
  // The wave switch's setting and its rounding, kept the same way.
  double wave_setting = std::numeric_limits<double>::quiet_NaN();
  double wave = 0.0;
};

struct NoiseState {
  std::uint32_t state = 0;  // the linear congruential generator
  double lp = 0.0;          // the low-pass that colours it
};

struct SampleHoldState {
  double phase = 0.0;  // the internal clock, 0..1
  double held = 0.0;
  double last_clock = 0.0;
  double value = 0.0;  // the slewed output
};

inline constexpr std::size_t kFilterBankBands = 10;

struct FilterBankState {
  // The bands' coefficients are designed when the state is made: their
  // frequency, Q, kind and rate never change, so the design is the same
  // every sample.
  std::array<VoiceBiquad, kFilterBankBands> bands{};
  double sample_rate = 0.0;
};

// Bits of SequencerState::flags: the manual parameters as last seen.
inline constexpr std::uint8_t kSequencerFlagNext = 1;
inline constexpr std::uint8_t kSequencerFlagRstkey = 2;

struct SequencerState {
  std::uint8_t step = 0;  // 0..7
  std::uint64_t counter = 0;  // the steps taken; stops at its end
  std::uint8_t flags = 0;
  double last_clock = 0.0;
  double last_reset = 0.0;
};

inline constexpr std::uint8_t kEnvelopeIdle = 0;
inline constexpr std::uint8_t kEnvelopeAttack = 1;
inline constexpr std::uint8_t kEnvelopeDecay = 2;
inline constexpr std::uint8_t kEnvelopeRelease = 3;

struct EnvelopeState {
  std::uint8_t stage = kEnvelopeIdle;
  std::uint64_t k = 0;  // samples into the stage
  double level = 0.0;
  double attack_start = 0.0;
  double release_start = 0.0;
  bool configured = false;
  std::uint64_t attack_length = 0;  // samples
  double decay_coef = 0.0;    // samples per e-fold; 0 jumps at once
  double release_coef = 0.0;
  double sustain = 0.0;
  // The times the stage lengths were computed from; NaN until the first
  // sample computes them.
  double cached_att = std::numeric_limits<double>::quiet_NaN();
  double cached_dec = std::numeric_limits<double>::quiet_NaN();
  double cached_sus = std::numeric_limits<double>::quiet_NaN();
  double cached_rel = std::numeric_limits<double>::quiet_NaN();
  double last_gate = 0.0;
  double last_trig = 0.0;
  double sample_rate = 0.0;
  // The decay's or release's fall exp(-(k + 1) / coef) at sample `fall_k`,
  // carried to the next sample by the factor exp(-1 / coef) for the
  // coefficient `fall_coef`, unless the exact formulas are asked for.
  double fall = 0.0;
  double fall_step = 0.0;
  double fall_coef = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t fall_k = 0;
};

struct FilterState {
  VoiceBiquadPair pair{};  // two identical sections in series
  // What the pair's coefficients were last designed from: a design is a
  // function of these alone, so while they hold the coefficients stand.
  // NaN until the first design (and a NaN never matches, so it redesigns).
  double designed_cutoff = std::numeric_limits<double>::quiet_NaN();
  double designed_resonance = std::numeric_limits<double>::quiet_NaN();
  double designed_rate = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t designed_mode = 0;
  // The cutoff's octaves and the power of two they gave, kept while the
  // octaves stay the same.
  double octaves = std::numeric_limits<double>::quiet_NaN();
  double octave_ratio = 0.0;
  // The mode switch's setting and the mode it rounds to, kept the same way.
  double mode_setting = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t mode = 0;
};

struct KeyboardState {
  double cv = 0.0;
  std::uint64_t trigger = 0;  // samples of trigger still to give
};

// The vca's and the output's level: the dB it was last worked out from and
// the gain that gave, kept while the level stays the same.
struct GainState {
  double db = std::numeric_limits<double>::quiet_NaN();
  double gain = 1.0;
};

// Ring, mult and mixer keep no state (the monostate); a vca or an output
// plays without one too, only working its gain out every sample.
using GenericDsp = std::variant<std::monostate, OscillatorState, NoiseState, SampleHoldState,
                                FilterBankState, SequencerState, EnvelopeState, FilterState,
                                KeyboardState, GainState>;

// The state a kind starts with for a module `id` on `note` at `sample_rate`.
GenericDsp generic_state_new(ModuleKind kind, std::string_view id, double note, double sample_rate);

// One sample of one module of a generic kind. A state of another kind's
// alternative does nothing.
void generic_module_tick(ModuleKind kind, GenericDsp& state, const ModuleIo& io,
                         const SampleContext& context);

}  // namespace engine
