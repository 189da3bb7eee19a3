#pragma once
// A Pellam layer's noise: white, pink, brown, crackle, a looped recording or
// an external input, at a level that glides across each block from the last.
// One per layer and voice; the voice renders it per sub-block at the base
// rate. Only the constructor allocates (it keeps a reference to the
// recording); render, retrigger and reset touch nothing but the source's own
// state.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-engines/sound_engine.h"
#include "engine/pellam/pellam-material/material.h"

namespace pellam {

enum class NoiseType : std::uint8_t { White = 0, Pink = 1, Brown = 2, Crackle = 3, Recorded = 4, Input = 5 };

// The block's settings as the voice resolves them from the noise rows.
struct NoiseParams {
  float level = 0.0f;      // 0..1; non-finite counts as 0
  std::uint8_t type = 0;   // NoiseType; any other value plays white noise
  std::uint8_t on = 0;     // 0 off
  std::uint8_t route = 0;  // 0 Filters, 1 Direct; the voice's, not read here
};

class NoiseSource {
 public:
  // Keeps the material only when it is a decoded recording.
  NoiseSource(float sample_rate, MaterialRef material);

  // Writes output.size() samples; an empty output changes nothing. The input
  // feeds the external-input type and is read only below its size.
  void render(const NoiseParams& params, std::optional<std::span<const float>> input, std::span<float> output);

  // Restarts the source for a note: reseeds the generator from the note's id
  // and part, clears the filters and the crackle, starts the recording at a
  // seeded place and lets the next block start at its level without a glide.
  void retrigger(const SourceNote& note);

  // Back to the state the constructor left, with the same recording.
  void reset();

  bool has_recording() const { return frames_ != 0; }
  double position() const { return position_; }
  std::uint64_t state() const { return state_; }

 private:
  template <NoiseType kType>
  void render_type(float start, float target, std::span<const float> input, std::span<float> output);
  float next_value_recorded();

  MaterialRef material_;
  // The kept recording's samples and shape; frames_ is 0 without one.
  std::span<const float> samples_;
  std::size_t channels_ = 1;
  std::size_t frames_ = 0;
  double step_ = 1.0;  // frames per output sample

  std::uint64_t state_;
  double position_ = 0.0;
  float sample_rate_;
  std::array<float, 7> pink_{};
  float brown_ = 0.0f;
  float brown_pole_;
  float brown_gain_;
  float crackle_ = 0.0f;
  float crackle_decay_;
  float crackle_density_;
  float last_level_ = 0.0f;
  bool armed_ = true;
};

}  // namespace pellam
