#pragma once
// One Table voice: two wavetable oscillators reading one cycle each, built
// from the wave bank at most every 64th sample, a sine an octave down,
// noise, a four-pole low-pass with drive and resonance, three envelopes
// (amplitude, filter, wave) and one LFO. The voice is a plain record with
// no heap memory, so the model keeps its slots in place and a note start
// writes a new one over an old one without allocating.

#include <array>
#include <cstdint>
#include <span>

#include "engine/src/models/table/table_settings.h"
#include "engine/src/models/table/table_wave.h"
#include "engine/src/voices/voices.h"

namespace engine {

struct TableWaveCycle {
  bool built = false;
  std::uint64_t table = 0;
  double position = 0.0;
  std::uint64_t harmonics = 0;
  double phase = 0.0;  // 0 to 1
  TableCycle cycle{};
};

struct TableVoice {
  TableWaveCycle osc1;
  TableWaveCycle osc2;
  VoiceEnvelope amp_env;
  VoiceEnvelope filt_env;
  VoiceEnvelope wave_env;
  double note = 0.0;
  std::uint64_t slot = 0;
  double velocity = 0.0;  // 0 to 1
  double sample_rate = 44100.0;
  std::uint64_t samples = 0;  // rendered since the start or the last restart
  double sub_phase = 0.0;
  double lfo_phase = 0.0;
  double sh_value = 0.0;  // -1 to 1
  std::array<double, 4> filter{};
  double filter_g = 0.0;
  double freq1 = 0.0;  // Hz
  double freq2 = 0.0;
  double amp_level = 0.0;  // the amplitude envelope at the last sample
  std::uint32_t rng = 0;
  bool gate = true;
};

// `note_count`: the model's note-ons so far, which seeds the voice's noise.
TableVoice table_voice_init(double note, double sample_rate, const TableSettings& settings, std::uint64_t slot,
                            std::uint64_t note_count, double velocity);

// Adds the voice's next `buffer.size()` samples into `buffer`. `note_hz`:
// the design's pitch of the voice's note (note_frequency).
void table_voice_render(TableVoice& voice, const TableSettings& settings, double note_hz, std::span<float> buffer);

// The voices' next `buffer.size()` samples added into `buffer`, each at its
// `note_hz` entry, in the voices' order: the same sums as a
// table_voice_render call for each in turn.
void table_voices_render(std::span<TableVoice* const> voices, std::span<const double> note_hz,
                         const TableSettings& settings, std::span<float> buffer);

// The envelopes back to their attack from 0 and the age to 0; the
// oscillators and the filter run on.
void table_voice_restart(TableVoice& voice);

// The gate cleared and each running envelope into its release from its
// level.
void table_voice_release(TableVoice& voice);

}  // namespace engine
