#pragma once
// One voice of the Norb44 pool and the signal it makes: an LFO, a filter
// and an amp envelope, two oscillators (the first with a twelve-saw
// supersaw, the second linked to it by sync, ring or FM), noise and a mixer,
// then a stereo state-variable filter of two or four poles.
//
// The per-sample ticks are the reference; `norb44_voice_render` renders a
// whole block of one voice with what is constant over the block worked out
// once, the filter's 2^x and tan from fitted polynomials, and while its
// cutoff moves slowly only at every sixteenth sample, the ones between on
// the line through those, and divisions by constants as products: within
// -110 dBFS of the ticks' render, its phases apart from theirs by rounding
// only. Nothing here allocates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/src/design/param_readers.h"

namespace engine {

inline constexpr std::size_t kSupersawVoices = 12;

// The handle of a voice that holds no layer voice.
inline constexpr std::uint8_t kNoLayerVoice = 255;
// The handle of a voice that holds no modulation record.
inline constexpr std::uint8_t kNoModRecordHandle = 255;

struct Norb44Envelope {
  double level = 0.0;
  std::uint8_t stage = 0;  // 0 idle, 1 attack, 2 decay and sustain, 3 release
};

// One trapezoidal state-variable stage's two integrators.
struct Norb44FilterMemory {
  double i1 = 0.0;
  double i2 = 0.0;
};

struct PoolVoice {
  // Replaces the amp envelope's level while present (the full path's
  // chunk render sets it).
  std::optional<double> amp_override;
  // The part's settings with the voice's own routes applied; none plays the
  // part's settings as they are.
  std::optional<Norb44PartSettings> settings_copy;
  double pitch = 0.0;  // MIDI note the oscillators play now
  std::uint64_t part = 0;  // 0 A, 1 B
  std::uint64_t serial = 0;
  double detune = 0.0;  // cents
  double velocity = 0.0;  // 0..1
  double osc1_phase = 0.0;  // cycles, 0 <= phase < 1
  std::array<double, kSupersawVoices> supersaw_phases{};
  double osc2_phase = 0.0;
  double osc2_last = 0.0;
  Norb44Envelope filter_env;
  Norb44Envelope amp_env;
  double lfo_phase = 0.0;
  double lfo_held = 0.0;  // the sample-and-hold value
  std::uint32_t lfo_random = 0;
  // [channel: 0 left, 1 right][stage: 0 first, 1 second of the four-pole slope]
  std::array<std::array<Norb44FilterMemory, 2>, 2> filter{};
  double peak = 0.0;  // largest absolute sample added to a bus in the last block
  double key = 0.0;  // the MIDI note the voice was started for
  std::uint32_t noise_seed = 1;  // xorshift state
  bool gate = false;
  // The layer voice this voice plays its part's layer through, a handle
  // into the state's layer pool; a new record holds none, so a voice gives
  // its handle back by being replaced or discarded.
  std::uint8_t layer_voice = kNoLayerVoice;
  // The voice's modulation record, a handle into the modulation state's
  // sixteen; none while the state is absent.
  std::uint8_t mod_record = kNoModRecordHandle;
};

// The result of one tick: the filter inputs and what the filters and the
// mixer need of this sample.
struct VoiceTick {
  double left = 0.0;
  double right = 0.0;
  double cutoff_offset = 0.0;  // octaves
  double amplitude = 0.0;
  double pitch = 0.0;  // MIDI numbering, with detune, LFO movement and tuning
};

// PolyBLEP residual at phase t for a phase step dt.
double poly_blep(double t, double dt);

// One xorshift (13, 17, 5) step of `state`, as a value in -1..1.
double norb44_noise_sample(std::uint32_t& state);

// The note hash of serial `s`: the LFO's random state at voice start.
std::uint32_t norb44_note_hash(std::uint64_t serial);

// Advances the voice by one sample.
VoiceTick classic_voice_tick(PoolVoice& voice, const Norb44PartSettings& settings,
                             double sample_rate);

// One channel (0 left, 1 right) of the voice's filter for one sample;
// `tick_cutoff_offset` is the tick's, `cutoff_offset` and `resonance_offset`
// the channel's own (f_l_cut/f_l_res or f_r_cut/f_r_res).
double classic_filter_tick(const Norb44PartSettings& settings, double tick_cutoff_offset,
                           double sample_rate,
                           std::array<std::array<Norb44FilterMemory, 2>, 2>& memories,
                           int channel, double input, double cutoff_offset,
                           double resonance_offset);

// `frames` samples of the voice through its plain filter, scaled by the
// part's gains and added into the two buses: the samples of a loop of
// classic_voice_tick and the two classic_filter_ticks, to within the
// series' rounding (the envelopes, the LFO and the noise exactly). Sets
// and returns the voice's peak (0 for no frames). Renders no more samples
// than the shorter bus holds. A rate that is not above 0 plays as 44,100.
// While exact_formulas is set (the tests), this render and the pair's are
// the loop of ticks, with the library's exp2 and tan and the exact
// divisions, so that a whole engine's render can be held against the one
// it makes with the series.
double norb44_voice_render(PoolVoice& voice, const Norb44PartSettings& settings,
                           double sample_rate, std::size_t frames, double gain_left,
                           double gain_right, std::span<float> bus_left,
                           std::span<float> bus_right);

// One voice's share of a pair render: the voice, the settings it plays,
// its part's gains and the buses it adds into.
struct Norb44VoiceRender {
  PoolVoice& voice;
  const Norb44PartSettings& settings;
  double gain_left = 0.0;
  double gain_right = 0.0;
  std::span<float> bus_left;
  std::span<float> bus_right;
};

// Two different voices' block renders in one, their filters run side by
// side: the same buses, voices and peaks, to within the series' rounding, as
// rendering `first` and then `second` with `norb44_voice_render`, also where the two share
// their buses (two voices of one part). Each voice's buses are its own or
// the other's, never partly overlapping.
void norb44_voice_render_pair(const Norb44VoiceRender& first, const Norb44VoiceRender& second,
                              double sample_rate, std::size_t frames);

// The same render as a plain loop of the three ticks, sample by sample:
// what `norb44_voice_render` must come within the bound of.
double norb44_voice_render_reference(PoolVoice& voice, const Norb44PartSettings& settings,
                                     double sample_rate, std::size_t frames, double gain_left,
                                     double gain_right, std::span<float> bus_left,
                                     std::span<float> bus_right);

}  // namespace engine
