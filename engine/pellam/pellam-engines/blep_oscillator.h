#pragma once
// The Sub of a Pellam layer: one band-limited oscillator an octave or two
// below the note, with a sine, triangle, saw or square wave.

#include <cstdint>
#include <span>

#include "engine/pellam/pellam-engines/blep_ring.h"
#include "engine/pellam/pellam-engines/blep_table.h"
#include "engine/pellam/pellam-engines/sound_engine.h"

namespace pellam {

enum class SubWave : std::uint8_t { Sine = 0, Triangle = 1, Saw = 2, Square = 3 };

// Filled by the voice per block from the Sub rows.
struct SubSettings {
  float level = 0.0f;       // used clamped to 0..1; not finite counts as 0
  float a4 = 440.0f;        // clamped to 1..20000; not finite counts as 440
  std::int8_t octave = -1;  // -2 or less: two octaves below, else one
  std::uint8_t wave = 0;    // 0 Sine, 1 Triangle, 2 Saw, 3 Square; above 3 plays as 3
  std::uint8_t enabled = 0;
  std::uint8_t route = 0;   // where the voice sends the result; not read here
};

class BlepOscillator {
 public:
  // Takes the process-wide step table (which warm_pellam_tables() has built
  // off the audio thread).
  explicit BlepOscillator(float sample_rate);

  // Overwrites out with out.size() samples; an empty block changes nothing.
  void render(const SubSettings& settings, const PitchLane& pitch, std::span<float> out);

  // The layer's note start: the phase goes back to 0 for the layer's first
  // note (`sounded` false) and for an onset that restarts oscillators, and
  // runs on otherwise; either way the pending corrections are dropped and
  // the next sample continues the wave rather than starting it.
  void note_start(bool sounded, std::uint8_t onset);
  // Back to the state the constructor left.
  void reset();

  double phase() const { return phase_; }

 private:
  double sample_rate_;
  // Runs ahead of the displayed phase by the table's delay.
  double phase_ = 0.0;
  BlepRing ring_;
  const BlepTable* table_;
  float level_ = 0.0f;
  bool started_ = false;
  bool level_unset_ = true;
};

}  // namespace pellam
