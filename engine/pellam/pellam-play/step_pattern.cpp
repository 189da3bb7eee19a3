/*
 * Brings stored step patterns into range, finds the entry a lane plays at a step, and draws new
 * random values for one lane. The dice hash the seed and the step number into two draws per step;
 * the lane code decides just how those draws are shaped, so one seed gives all lanes the same
 * draws. Results come back as floats whatever type the lane is stored in, and a NaN must be tested
 * for before any conversion, since it means "keep the old value".
 */
#include "engine/pellam/pellam-play/step_pattern.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/clamp.h"
#include "engine/pellam/pellam-dsp/series_math.h"

namespace pellam {

namespace {

// The lanes' document keys, in lane code order.
constexpr std::array<std::string_view, kStepLaneCount> kStepPatternLaneNames = {
    "gate", "chance", "pitch", "octave", "vel", "dur", "ratchet", "mod"};

// The 64-bit finaliser the dice hash with; every step wraps.
std::uint64_t step_pattern_mix(std::uint64_t x) {
  // The closing xor with a shift by 31 is left to the callers. It would not alter the top 31 bits,
  // so step_pattern_unit, which reads the top 24, does without it.
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x;
}

// The top 24 bits as a float in [0, 1): exact, since 2^24 values fit the
// float's mantissa.
float step_pattern_unit(std::uint64_t x) { return static_cast<float>(x >> 40) * 0x1p-24f; }

float step_pattern_round(float x) { return static_cast<float>(common::round_half_away(x)); }

}  // namespace

std::optional<StepLane> step_lane_from_name(std::string_view name) {
  for (std::size_t code = 0; code < kStepLaneCount; ++code) {
    if (kStepPatternLaneNames[code] == name) return static_cast<StepLane>(code);
  }
  return std::nullopt;
}

void StepPattern::clamp() {
  for (std::uint8_t& length : lengths) length = static_cast<std::uint8_t>(std::clamp<int>(length, 1, kPatternSteps));
  // The last argument is the fallback for NaN; here and below it equals the field's default in
  // StepPattern.
  for (float& amount : dice) amount = clamp_or(amount, 0.0f, 1.0f, 0.5f);
  for (std::size_t i = 0; i < kPatternSteps; ++i) {
    gate[i] = std::min(gate[i], kGateAccent);
    // Chance alone takes NaN as "always": a damaged value should not
    // silence a step.
    chance[i] = clamp_or(chance[i], 0.0f, 1.0f, 1.0f);
    pitch[i] = clamp_or(pitch[i], -12.0f, 12.0f, 0.0f);
    octave[i] = std::clamp<std::int8_t>(octave[i], -2, 2);
    // There is no lower bound because 0 has to survive: it selects the key's velocity.
    vel[i] = std::min<std::uint8_t>(vel[i], 127);
    dur[i] = clamp_or(dur[i], 0.05f, 4.0f, 0.5f);
    ratchet[i] = static_cast<std::uint8_t>(std::clamp<int>(ratchet[i], 1, 4));
    mod[i] = clamp_or(mod[i], -1.0f, 1.0f, 0.0f);
  }
}

std::size_t StepPattern::index(StepLane lane, std::int64_t n) const {
  const std::int64_t length = std::max<std::int64_t>(1, lengths[static_cast<std::size_t>(lane) % kStepLaneCount]);
  // The remainder takes the sign of n: with length 16, n = -1 gives r = -1 and so entry 15.
  // Lengths above 32 are not cut here, so clamp has to run first.
  const std::int64_t r = n % length;
  return static_cast<std::size_t>(r < 0 ? r + length : r);
}

std::array<float, kPatternSteps> dice_step_lane(std::uint8_t lane, float amount, std::uint64_t seed,
                                                std::uint32_t locks) {
  std::array<float, kPatternSteps> out;
  out.fill(std::bit_cast<float>(0x7FC00000u));
  if (lane >= kStepLaneCount) return out;
  const float c = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 1.0f);

  // The low half of the seed picks the lane's key; the high half goes into
  // every step, so a new high half still changes the values.
  std::uint64_t h = (seed & 0xFFFFFFFFull) ^ 0x9E3779B97F4A7C15ull;
  h = step_pattern_mix(h);
  h = h ^ (h >> 31) ^ 0x5F5F9BC95E2A551Bull;
  h = step_pattern_mix(h);
  const std::uint64_t key = h ^ (h >> 31);

  const auto which = static_cast<StepLane>(lane);
  for (std::uint32_t i = 0; i < kPatternSteps; ++i) {
    if ((locks >> i) & 1u) continue;
    std::uint64_t s = ((seed & 0xFFFFFFFF00000000ull) + i) ^ key;
    s = step_pattern_mix(s);
    s = s ^ (s >> 31);
    const float f = step_pattern_unit(step_pattern_mix(s + 0x9E3779B97F4A7C15ull));
    const float g = step_pattern_unit(step_pattern_mix(s + 0x3C6EF372FE94F82Aull));
    const float b = 2.0f * g - 1.0f;
    float value = 0.0f;
    switch (which) {
      case StepLane::Gate:
        // At c = 1, f below 0.35 rests, up to 0.7 plays, up to 0.8 ties and above that accents; at
        // c = 0 every f plays. Accent is tested before play, which leaves exactly the tie range
        // for the last branch.
        if (f < 0.35f * c) {
          value = kGateRest;
        } else if (f >= (-0.2f * c) + 1.0f) {
          value = kGateAccent;
        } else if (f < (-0.3f * c) + 1.0f) {
          value = kGatePlay;
        } else {
          value = kGateTie;
        }
        break;
      case StepLane::Chance:
        value = 1.0f - f * c;
        break;
      case StepLane::Pitch:
        value = step_pattern_round((b * c) * 12.0f);
        break;
      case StepLane::Octave:
        value = step_pattern_round((b * c) * 2.0f);
        break;
      case StepLane::Vel:
        value = std::clamp(step_pattern_round((b * c) * 63.0f) + 64.0f, 1.0f, 127.0f);
        break;
      case StepLane::Dur:
        // The draw scales an exponent: at c = 1 the result runs from 0.5 / 8 = 0.0625 to just
        // under 4, and at c = 0 it is 0.5.
        value = std::clamp(exp2_f32(b * (3.0f * c)) * 0.5f, 0.05f, 4.0f);
        break;
      case StepLane::Ratchet:
        value = std::min(std::floor((f * c) * 4.0f), 3.0f) + 1.0f;
        break;
      case StepLane::Mod:
        value = b * c;
        break;
    }
    out[i] = value;
  }
  return out;
}

}  // namespace pellam
