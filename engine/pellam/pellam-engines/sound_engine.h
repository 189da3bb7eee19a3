#pragma once
// One sound source of a Pellam layer: eight engine voices (the members of the
// source's unison stack) behind seven operations, in this order. Every engine
// kind implements all seven; note_on, note_off, render, cost and reset
// allocate nothing and run on the audio thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-engines/source_params.h"

namespace pellam {

// Engine kind codes; any other code builds a silent engine that reports it.
enum class EngineKind : std::uint8_t {
  Analogue = 0,
  Wavetable = 1,
  SamplePlay = 2,
  Granular = 3,
  Spectral = 4,
  Harmonic = 5,
  Modal = 6,
};

inline constexpr unsigned kEngineVoices = 8;

// The record a note starts with (the layer voice's note event).
struct SourceNote {
  float pitch = 69.0f;  // MIDI note number
  float velocity = 0.0f;
  // The voice's running note counter, low 32 bits; no engine reads it.
  std::uint32_t serial = 0;
  // Always odd: serial * 0x9e3779b1 (wrapping) with bit 0 set.
  std::uint32_t id = 1;
  std::uint8_t group = 0;
  // 0 Free, 1 Reset osc, 2 Reset filter, 3 Reset all.
  std::uint8_t onset = 0;
  std::uint8_t part = 0;  // 0 A, 1 B
};

// The per-block pitch input of one engine voice, in semitones from A4.
struct PitchLane {
  // Set: sample i uses pitches[min(i, 15)]; clear: the frequency moves
  // linearly from that of start to that of end across the block.
  bool per_sample = false;
  std::array<float, 16> pitches{};
  float start = 0.0f;
  float end = 0.0f;
};

// An engine voice index above the last acts on the last.
constexpr unsigned engine_voice(unsigned index) { return std::min(index, kEngineVoices - 1); }

// Whether a note re-seeds a voice: Reset osc and Reset all restart it; Free
// and Reset filter let a voice that has sounded run on.
constexpr bool onset_restarts(std::uint8_t onset) { return onset == 1 || onset == 3; }

// The seeded state of engine voice `voice` for a note, for the engines whose
// salt packs the source, part, group and voice (analogue, wavetable,
// harmonic); `stream` is the engine's stream constant.
std::uint64_t voice_seed(const SourceNote& note, std::uint64_t stream, std::uint8_t source, unsigned voice);

class SoundEngine {
 public:
  virtual ~SoundEngine() = default;

  virtual std::uint8_t kind() const = 0;
  virtual std::uint32_t build_arg() const = 0;
  virtual void note_on(unsigned voice, const SourceNote& note) = 0;
  virtual void note_off(unsigned voice) = 0;
  // Fills output with output.size() mono samples for engine voice
  // min(voice, 7). The input, when given, is read only below its size.
  virtual void render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
                      std::optional<std::span<const float>> input, std::span<float> output) = 0;
  // An estimate of the rendering work; 0 for another family's record.
  virtual float cost(const SourceParams& params, std::uint8_t quality) const = 0;
  // Back to the state the constructor left, with what it was built from
  // (rate, material, tables, caps) kept: a layer reuses an engine for a new
  // note instead of building one on the audio thread.
  virtual void reset() = 0;

 protected:
  SoundEngine() = default;
  SoundEngine(const SoundEngine&) = default;
  SoundEngine& operator=(const SoundEngine&) = default;
};

}  // namespace pellam
