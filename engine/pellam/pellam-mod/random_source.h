#pragma once
// One random source instance (rnd.1 to rnd.4, per voice): six ways of
// drawing values at 0.01 to 100 steps a second, every value from a generator
// the owner seeds, so a Sound, seed and note sequence always modulate alike.

#include <array>
#include <cstdint>

namespace pellam {

inline constexpr std::uint8_t kRandomSmooth = 0;
inline constexpr std::uint8_t kRandomSampleHold = 1;
// Jumps between 0 and 1.
inline constexpr std::uint8_t kRandomTwoValued = 2;
inline constexpr std::uint8_t kRandomTuring = 3;
inline constexpr std::uint8_t kRandomVoiceStep = 4;
inline constexpr std::uint8_t kRandomDrift = 5;

struct RandomSettings {
  float rate = 4.0f;    // steps per second, 0.01..100
  float chance = 0.5f;  // 0..1
  float smooth = 0.0f;  // share of a step spent gliding, 0..1
  std::uint8_t type = kRandomSmooth;
  std::uint8_t steps = 8;  // Turing 1..64, Voice step 1..8
};

struct RandomInput {
  RandomSettings settings;
  // Voice step's values come from this stream, the note's serial picking one.
  std::uint64_t stream_seed = 0;
  std::uint32_t note_serial = 0;
};

struct DriftLayer {
  double phase = 0.0;
  std::int64_t index = 0;
  float current = 0.0f;
  float next = 0.0f;
};

struct RandomState {
  std::array<float, 64> turing{};  // the Turing loop, each in [-1, 1)
  std::uint64_t rng = 0;
  double total = 0.0;      // steps since the start
  std::int64_t step = 0;   // the whole step last processed
  std::array<DriftLayer, 3> drift{};
  float from = 0.0f;
  float to = 0.0f;
  float voice_value = 0.0f;
  std::uint8_t turing_index = 0;
  bool started = false;

  // Bipolar -1..1 for every type but two-valued, which gives 0..1.
  float advance(const RandomInput& input, double dt);
};

}  // namespace pellam
