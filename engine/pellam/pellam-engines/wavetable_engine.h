#pragma once
// The wavetable source of a Pellam layer: each engine voice plays one frame
// of a table (or a blend of two neighbours), moved through by the position
// row and bent by up to two phase shapes. The table is band-limited per
// octave; the engine picks the level whose harmonics stay below half the
// sample rate for the block's highest frequency, and corrects the jumps and
// corners the shapes add with the step table's residuals.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/pellam/pellam-engines/blep_ring.h"
#include "engine/pellam/pellam-engines/blep_table.h"
#include "engine/pellam/pellam-engines/sound_engine.h"
#include "engine/pellam/pellam-material/material.h"

namespace pellam {

// One sample of a single-cycle frame of length frame.size() at position x
// (in samples, wrapping): 0 linear, 1 the 4-point cubic and any other value
// the 6-point quintic Lagrange interpolator. Not-finite and denormal results
// give 0.
float read_table(std::span<const float> frame, double x, std::uint8_t interp);

struct WavetableVoice {
  // Block smoothing of the frame position (0-based) and the shape amounts.
  float pos_start = 0.0f;
  float pos_end = 0.0f;
  float shape1_start = 0.0f;
  float shape1_end = 0.0f;
  float shape2_start = 0.0f;
  float shape2_end = 0.0f;
  // In cycles, [0, 1); runs ahead of the read phase by the residual delay.
  double phase = 0.0;
  // The FM offset of the previous sample, in cycles.
  double fm_offset = 0.0;
  BlepRing ring;
  bool started = false;
  bool played = false;
  bool first_block = true;
};

class WavetableEngine final : public SoundEngine {
 public:
  // Plays `table` when it is a Table material, else the built-in default
  // set. Takes the step table; the first engine of a process may build
  // both, so warm_pellam_tables() runs first wherever instruments are made.
  WavetableEngine(float sample_rate, std::uint32_t build_arg, MaterialRef table, std::uint8_t layer,
                  std::uint8_t source);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(EngineKind::Wavetable); }
  std::uint32_t build_arg() const override { return build_arg_; }
  void note_on(unsigned voice, const SourceNote& note) override;
  void note_off(unsigned) override {}
  void render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
              std::optional<std::span<const float>> input, std::span<float> output) override;
  float cost(const SourceParams& params, std::uint8_t quality) const override;
  void reset() override;

  const MaterialRef& table() const { return material_; }
  const WavetableVoice& voice(unsigned index) const { return voices_[engine_voice(index)]; }

 private:
  struct Level {
    const float* samples = nullptr;
    std::uint32_t frame_length = 0;
  };

  double sample_rate_;
  MaterialRef material_;
  std::uint32_t frames_ = 0;
  // Levels that hold every frame, from level 0; 0 when the table cannot play.
  std::size_t level_count_ = 0;
  std::array<Level, kTableLevels> levels_{};
  const BlepTable* blep_;
  std::uint32_t build_arg_;
  // The source byte of the voices' seeds. The layer is not kept: the part
  // byte of each note tells the two layers apart.
  std::uint8_t source_;
  std::array<WavetableVoice, kEngineVoices> voices_{};
};

// The engine for a wavetable source: the given material when it is a Table,
// else the process-wide default set; any other material is let go here.
std::unique_ptr<WavetableEngine> make_wavetable_engine(float sample_rate, std::uint32_t build_arg, MaterialRef material,
                                                       std::uint8_t layer, std::uint8_t source);

}  // namespace pellam
