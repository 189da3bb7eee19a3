#pragma once
// One stored step pattern in the form the pattern player reads: eight lanes
// of 32 steps, each lane looping on its own length. Plain fixed-size data;
// `clamp` makes any stored pattern safe to play and may run on the audio
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pellam {

// The lanes, numbered as their lengths, locks and dice amounts are stored.
enum class StepLane : std::uint8_t {
  Gate = 0,
  Chance = 1,
  Pitch = 2,
  Octave = 3,
  Vel = 4,
  Dur = 5,
  Ratchet = 6,
  Mod = 7,
};

inline constexpr std::size_t kStepLaneCount = 8;

// The lane whose document key is exactly `name` ("gate" ... "mod"; bytes
// and case count), or none: the pattern's other keys ("len", "lock",
// "dice") name no lane.
std::optional<StepLane> step_lane_from_name(std::string_view name);
inline constexpr std::size_t kPatternSteps = 32;
inline constexpr std::size_t kPatternSlots = 8;

// Gate lane values.
inline constexpr std::uint8_t kGateRest = 0;
inline constexpr std::uint8_t kGatePlay = 1;
inline constexpr std::uint8_t kGateTie = 2;
inline constexpr std::uint8_t kGateAccent = 3;

namespace step_pattern_detail {
template <typename T, std::size_t N>
constexpr std::array<T, N> filled(T value) {
  std::array<T, N> out{};
  out.fill(value);
  return out;
}
}  // namespace step_pattern_detail

struct StepPattern {
  // Per pitch-lane step: set when the step is slid into (the previous note
  // is held until this one starts).
  std::array<std::uint8_t, kPatternSteps> slide{};
  // Steps after which each lane starts again, 1..32, in lane order.
  std::array<std::uint8_t, kStepLaneCount> lengths = step_pattern_detail::filled<std::uint8_t, kStepLaneCount>(16);
  std::array<std::uint8_t, kPatternSteps> gate = step_pattern_detail::filled<std::uint8_t, kPatternSteps>(kGatePlay);
  std::array<float, kPatternSteps> chance = step_pattern_detail::filled<float, kPatternSteps>(1.0f);
  std::array<float, kPatternSteps> pitch{};  // semitones, -12..12
  std::array<std::int8_t, kPatternSteps> octave{};
  std::array<std::uint8_t, kPatternSteps> vel{};  // 0: the key's velocity
  std::array<float, kPatternSteps> dur = step_pattern_detail::filled<float, kPatternSteps>(0.5f);
  std::array<std::uint8_t, kPatternSteps> ratchet = step_pattern_detail::filled<std::uint8_t, kPatternSteps>(1);
  std::array<float, kPatternSteps> mod{};
  // Bit n locks step n of a lane against dicing; the player ignores them.
  std::array<std::uint32_t, kStepLaneCount> locks{};
  std::array<float, kStepLaneCount> dice = step_pattern_detail::filled<float, kStepLaneCount>(0.5f);

  // Brings every field into its range in place; cannot fail.
  void clamp();

  // The entry of `lane` that plays at step n (any n, negative too): n modulo
  // the lane's length, a length of 0 counting as 1. The slide flags use the
  // pitch lane's index.
  std::size_t index(StepLane lane, std::int64_t n) const;

  friend bool operator==(const StepPattern&, const StepPattern&) = default;
};

using StepPatternSet = std::array<StepPattern, kPatternSlots>;

// New values for the 32 steps of lane code `lane`, spread by `amount`
// (0..1; NaN counts as 0, which gives every step the lane's neutral value)
// from `seed`. A NaN entry leaves its step as it is: every step whose bit is
// set in `locks`, and all 32 for a lane code of 8 or more. The same
// arguments give the same bits in every build; allocates nothing.
std::array<float, kPatternSteps> dice_step_lane(std::uint8_t lane, float amount, std::uint64_t seed,
                                                std::uint32_t locks);

}  // namespace pellam
