#include "engine/pellam/pellam-mod/random_source.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <tuple>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/splitmix64.h"

namespace pellam {
namespace {

// A long block catches up at most this many steps (or Drift draws per layer)
// and skips the rest, so a stalled host cannot make one call draw for ever.
constexpr std::int64_t kRndCatchUpSteps = 16;
constexpr auto kRndTuringMaxSteps = static_cast<std::int64_t>(std::tuple_size_v<decltype(RandomState::turing)>);
constexpr std::uint32_t kRndVoiceStepMaxSteps = 8;

// Drift's three layers run at a quarter, a twelfth and a fortieth of the
// rate; the twelfth and the fortieth are 32-bit floats widened, which is how
// the layers were tuned.
constexpr double kRndDriftShares[3] = {0.25, 0.0833333358168602, 0.02500000037252903};
// The slow layers wander least; the weights sum to 1, so Drift stays within
// the range of its values.
constexpr float kRndDriftWeights[3] = {0.55f, 0.3f, 0.15f};

float rnd_bipolar(std::uint64_t& rng) { return static_cast<float>(draw_bipolar(rng)); }

float rnd_two_valued(std::uint64_t& rng, float chance) { return draw_uniform(rng) < chance ? 1.0f : 0.0f; }

// The loop and value counts the rows allow; a larger count would index past
// the Turing loop.
std::int64_t rnd_turing_length(std::uint8_t steps) {
  return std::min(std::max<std::int64_t>(steps, 1), kRndTuringMaxSteps);
}

std::uint32_t rnd_voice_step_count(std::uint8_t steps) {
  return std::min<std::uint32_t>(std::max<std::uint32_t>(steps, 1), kRndVoiceStepMaxSteps);
}

// A type past the row's positions behaves as the row's first, Smooth.
std::uint8_t rnd_type(std::uint8_t type) { return type <= kRandomDrift ? type : kRandomSmooth; }

float rnd_fraction(double position) {
  const float t = static_cast<float>(position - std::floor(position));
  return std::min(std::max(t, 0.0f), 1.0f);
}

float rnd_ease(float from, float to, float t) { return from + (to - from) * ((3.0f - 2.0f * t) * (t * t)); }

void rnd_start(RandomState& s, const RandomInput& input, std::uint8_t type) {
  s.started = true;
  s.total = 0.0;
  s.step = 0;
  switch (type) {
    case kRandomTwoValued:
      s.from = s.to = rnd_two_valued(s.rng, input.settings.chance);
      break;
    case kRandomTuring:
      for (float& value : s.turing) value = rnd_bipolar(s.rng);
      s.turing_index = 0;
      s.from = s.to = s.turing[0];
      break;
    case kRandomVoiceStep: {
      // The note's place in the sequence picks the value, so that notes
      // cycle through the same values whatever the voice drew before.
      const std::uint32_t r = input.note_serial % rnd_voice_step_count(input.settings.steps);
      s.voice_value = static_cast<float>(2.0 * nth_uniform(input.stream_seed, std::uint64_t{r} + 1) - 1.0);
      break;
    }
    case kRandomDrift:
      for (DriftLayer& layer : s.drift) {
        layer.phase = 0.0;
        layer.index = 0;
        layer.current = rnd_bipolar(s.rng);
        layer.next = rnd_bipolar(s.rng);
      }
      break;
    default:
      s.from = s.to = rnd_bipolar(s.rng);
      break;
  }
}

void rnd_advance_drift(RandomState& s, double x) {
  for (std::size_t k = 0; k < 3; ++k) {
    DriftLayer& layer = s.drift[k];
    layer.phase += kRndDriftShares[k] * x;
    const std::int64_t whole = common::saturating_floor<std::int64_t>(layer.phase);
    if (whole <= layer.index) continue;
    const std::int64_t draws = std::min(whole - layer.index, kRndCatchUpSteps);
    for (std::int64_t n = 0; n < draws; ++n) {
      layer.current = layer.next;
      layer.next = rnd_bipolar(s.rng);
    }
    layer.index = whole;
  }
}

void rnd_take_step(RandomState& s, const RandomSettings& settings, std::uint8_t type) {
  switch (type) {
    case kRandomTuring: {
      const std::int64_t length = rnd_turing_length(settings.steps);
      s.turing_index = static_cast<std::uint8_t>((s.turing_index + 1) % length);
      if (settings.chance > draw_uniform(s.rng)) s.turing[s.turing_index] = rnd_bipolar(s.rng);
      s.from = s.to;
      s.to = s.turing[s.turing_index];
      break;
    }
    case kRandomTwoValued:
      s.from = s.to;
      s.to = rnd_two_valued(s.rng, settings.chance);
      break;
    default:
      s.from = s.to;
      s.to = rnd_bipolar(s.rng);
      break;
  }
}

// Before the final limit: Drift's f32 weights sum to a hair over 1, and the
// easing may round a hair past its end.
float rnd_output(const RandomState& s, const RandomSettings& settings, std::uint8_t type) {
  switch (type) {
    case kRandomSmooth:
      return rnd_ease(s.from, s.to, rnd_fraction(s.total));
    case kRandomVoiceStep:
      return s.voice_value;
    case kRandomDrift: {
      float sum = 0.0f;
      for (std::size_t k = 0; k < 3; ++k) {
        const DriftLayer& layer = s.drift[k];
        sum += kRndDriftWeights[k] * rnd_ease(layer.current, layer.next, rnd_fraction(layer.phase));
      }
      return sum;
    }
    default: {
      // Sample and hold, two-valued and Turing glide over the first share
      // of a step and hold the rest; a NaN share holds.
      const float share = settings.smooth;
      const float t = rnd_fraction(s.total);
      if (!(share > 0.0f) || t >= share) return s.to;
      return s.from + (s.to - s.from) * t / share;
    }
  }
}

float rnd_limit(float value) { return std::min(std::max(value, -1.0f), 1.0f); }

}  // namespace

float RandomState::advance(const RandomInput& input, double dt) {
  const RandomSettings& settings = input.settings;
  const std::uint8_t type = rnd_type(settings.type);
  if (!started) {
    // The first call only takes the first values: no time passes.
    rnd_start(*this, input, type);
    return rnd_limit(rnd_output(*this, settings, type));
  }

  double x = dt * static_cast<double>(settings.rate);
  // Time never runs backwards, and a NaN or infinite step would leave no
  // position within the step to glide by.
  if (!(x > 0.0 && x < std::numeric_limits<double>::infinity())) x = 0.0;
  total += x;

  if (type == kRandomDrift) {
    rnd_advance_drift(*this, x);
  } else if (type != kRandomVoiceStep) {
    const std::int64_t target = common::saturating_floor<std::int64_t>(total);
    for (std::int64_t n = 0; n < kRndCatchUpSteps && step < target; ++n) {
      ++step;
      rnd_take_step(*this, settings, type);
    }
    step = std::max(step, target);
  }
  return rnd_limit(rnd_output(*this, settings, type));
}

}  // namespace pellam
