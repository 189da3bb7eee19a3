#pragma once
// A combiner makes one modulation source out of one or two others. The
// sound-wide pass steps the combiners whose inputs are all sound-wide, the
// voice pass the rest; both call combiner_step.

#include <cstdint>
#include <vector>

#include "engine/pellam/pellam-core/curve_point.h"

namespace pellam {

// The operations, as the op row numbers its positions.
enum class CombinerOp : std::uint8_t {
  Add = 0, Multiply = 1, Invert = 2, Rectify = 3, Quantise = 4,
  Lag = 5, Remap = 6, Crossfade = 7, Threshold = 8, Follower = 9,
};

struct CombinerState {
  float value = 0.0f;  // Lag's and Follower's memory
  bool primed = false;
  // Lag's (or Follower's fall) time constant in seconds for the op and
  // amount last seen: its power of two costs as much as the rest of the
  // step, and the amount rarely moves. A pure function of the two, so it
  // needs no clearing at a note start.
  float tau = 0.0f;
  float tau_amount = -1.0f;
  std::uint8_t tau_op = 0xFF;
};

struct CombinerSettings {
  float amount = 0.5f;  // 0..1
  std::uint8_t op = 1;  // 0..9
};

struct CombinerStepInput {
  CombinerSettings settings;
  // The combiner's remap curve, or null.
  const std::vector<CurvePoint>* remap = nullptr;
  float a = 0.0f;  // input A, 0 when it has none
  float b = 0.0f;  // input B, 0 when it has none
  // Input A is a bipolar source (false for none and the follower inputs).
  bool bipolar_a = false;
};

// The combiner's output in -1..1, always finite; dt in seconds.
float combiner_step(CombinerState& state, const CombinerStepInput& input, float dt);

}  // namespace pellam
