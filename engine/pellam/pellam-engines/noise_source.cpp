/*
 * Generates one layer's noise a block at a time, with a level ramp across the block. The
 * constructor derives the filter and crackle constants from the sample rate, retrigger seeds the
 * generator for a note, and render picks the per-type loop. The random types share one generator
 * state, so the sequence of draws decides the sound and an extra draw shifts all that follow. The
 * armed flag links the calls: while it is set, the next sounding block starts at its own level
 * instead of gliding.
 */
#include "engine/pellam/pellam-engines/noise_source.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-core/stream_constants.h"

namespace pellam {

namespace {

// A one-pole at 20 Hz for brown noise.
constexpr float kBrownCornerOmega = 125.66371f;
// Crackle impulses decay to 1/e in 0.15 ms.
constexpr float kCrackleTime = 0.00015f;
// At 48 kHz this gives a chance of 40 / 48000, about 0.00083, per sample.
constexpr float kCrackleRate = 40.0f;  // impulses per second

float noise_white(std::uint64_t& state) { return static_cast<float>(draw_bipolar(state)); }

}  // namespace

// samples_ is a view into the recording, so material_ has to be kept as long as the view is used.
// A channel count of 0 is taken as 1 to keep the division valid, and samples that do not fill a
// last frame are dropped. A 44100 Hz recording at 48 kHz steps 0.91875 frames per sample.
NoiseSource::NoiseSource(float sample_rate, MaterialRef material)
    : state_(kNoiseInitialState), sample_rate_(std::max(1.0f, sample_rate)) {
  if (material) {
    if (const Recording* recording = material->recording()) {
      channels_ = recording->channels == 0 ? 1 : recording->channels;
      samples_ = recording->samples;
      frames_ = samples_.size() / channels_;
      // A recording's rate comes from its file: NaN reads as the floor.
      step_ = static_cast<double>(std::max(1.0f, recording->rate)) / static_cast<double>(sample_rate_);
      material_ = std::move(material);
    }
  }
  brown_pole_ = 1.0f - kBrownCornerOmega / sample_rate_;
  // This equals sqrt(1 - pole * pole), which gives the filtered noise the same long-term power as
  // the white noise fed in. At 48 kHz the pole is about 0.99738 and the gain about 0.0723.
  brown_gain_ = std::sqrt((brown_pole_ + 1.0f) / (1.0f - brown_pole_)) * (1.0f - brown_pole_);
  // First-order estimate of the exponential decay: at 48 kHz the time constant is 7.2 samples, so
  // the factor is 1 - 1 / 7.2, about 0.861. The clamp below keeps it from turning negative at low
  // rates.
  const float decay = 1.0f + 1.0f / (-kCrackleTime * sample_rate_);
  crackle_decay_ = std::max(0.0f, std::min(0.999f, decay));
  crackle_density_ = kCrackleRate / sample_rate_;
}

void NoiseSource::reset() {
  state_ = kNoiseInitialState;
  position_ = 0.0;
  pink_.fill(0.0f);
  brown_ = 0.0f;
  crackle_ = 0.0f;
  last_level_ = 0.0f;
  armed_ = true;
}

// last_level_ can stay as it is, because the armed flag makes the next sounding block ignore it.
void NoiseSource::retrigger(const SourceNote& note) {
  // The modal engine's seed for the same note: its strike noise and this
  // source's white noise follow one sequence for a note of the same part.
  state_ = seed_chain(note.id, kNoiseStream, (std::uint64_t{note.part} << 32) | note.group);
  pink_.fill(0.0f);
  brown_ = 0.0f;
  crackle_ = 0.0f;
  // The start position takes a draw from the same generator, so with a recording kept the noise
  // that follows begins one draw later.
  if (material_) {
    const double frames = static_cast<double>(std::max<std::size_t>(frames_, 1));
    position_ = draw_uniform(state_) * frames;
  }
  armed_ = true;
}

// Interpolates linearly between two neighbouring frames, averaging the channels to mono. The frame
// after the last is the first, so the loop closes without a gap: with 4 frames, position 3.25 lies
// a quarter of the way from frame 3 to frame 0. Needs at least one frame, since frames_ - 1 would
// wrap round at 0.
float NoiseSource::next_value_recorded() {
  const std::size_t last = frames_ - 1;
  const double whole = std::floor(position_);
  const std::size_t j = whole < static_cast<double>(last) ? static_cast<std::size_t>(whole) : last;
  const auto t = static_cast<float>(position_ - static_cast<double>(j));
  const std::size_t k = j == last ? 0 : j + 1;
  float a = 0.0f;
  float b = 0.0f;
  if (channels_ == 1) {
    a = samples_[j];
    b = samples_[k];
  } else {
    for (std::size_t c = 0; c < channels_; ++c) {
      a += samples_[j * channels_ + c];
      b += samples_[k * channels_ + c];
    }
    const auto count = static_cast<float>(channels_);
    a /= count;
    b /= count;
  }
  position_ += step_;
  const auto frames = static_cast<double>(frames_);
  if (position_ >= frames) position_ -= frames;
  // A step longer than the whole loop (or a broken rate) would leave the
  // position past the end, drifting without bound.
  if (!(position_ >= 0.0 && position_ < frames)) {
    // With 10 frames, position 9 and a step of 25, the single subtraction leaves 24 and this
    // brings it to 4. The check after it catches a result that rounding puts outside the loop.
    position_ = std::isfinite(position_) ? position_ - frames * std::floor(position_ / frames) : 0.0;
    if (!(position_ >= 0.0 && position_ < frames)) position_ = 0.0;
  }
  return (b - a) * t + a;
}

// The type is a template parameter, so its branch is chosen at compile time and not once per
// sample.
template <NoiseType kType>
void NoiseSource::render_type(float start, float target, std::span<const float> input, std::span<float> output) {
  const std::size_t n = output.size();
  const float span = target - start;
  const auto count = static_cast<float>(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Counting from i + 1 lands the last sample exactly on the target: four samples from 0 to 1
    // get 0.25, 0.5, 0.75 and 1. The next block then continues from there without repeating a
    // gain.
    const float gain = start + static_cast<float>(i + 1) / count * span;
    float v = 0.0f;
    if constexpr (kType == NoiseType::White) {
      v = noise_white(state_);
    } else if constexpr (kType == NoiseType::Pink) {
      // One white draw feeds six one-pole filters with staggered poles, whose sum approximates a
      // spectrum falling 3 dB per octave. b[6] is updated after the sum, so it adds the previous
      // sample's noise.
      const float w = noise_white(state_);
      auto& b = pink_;
      b[0] = flush_f32(0.99886f * b[0] + 0.0555179f * w);
      b[1] = flush_f32(0.99332f * b[1] + 0.0750759f * w);
      b[2] = flush_f32(0.969f * b[2] + 0.153852f * w);
      b[3] = flush_f32(0.8665f * b[3] + 0.3104856f * w);
      b[4] = flush_f32(0.55f * b[4] + 0.5329522f * w);
      b[5] = flush_f32(-0.7616f * b[5] - 0.016898f * w);
      v = (((((((b[0] + b[1]) + b[2]) + b[3]) + b[4]) + b[5]) + b[6]) + 0.5362f * w) * 0.3294f;
      b[6] = flush_f32(0.115926f * w);
    } else if constexpr (kType == NoiseType::Brown) {
      brown_ = flush_f32(brown_pole_ * brown_ + brown_gain_ * noise_white(state_));
      v = brown_;
    } else if constexpr (kType == NoiseType::Crackle) {
      const double u = draw_uniform(state_);
      float impulse = 0.0f;
      // Only a hit makes the further draws, for size and then sign. Squaring h favours small
      // impulses while the offset keeps them at 0.25 or more: h = 0.5 gives 0.4375.
      if (static_cast<double>(crackle_density_) > u) {
        const auto h = static_cast<float>(draw_uniform(state_));
        state_ += kSplitMixGolden;
        const bool negative = ((splitmix_mix(state_) >> 32) & 1u) != 0;
        const float size = 0.75f * h * h + 0.25f;
        impulse = negative ? -size : size;
      }
      crackle_ = flush_f32((crackle_ + impulse) * crackle_decay_);
      // Only the output is limited; overlapping impulses may take the stored state beyond 1, and
      // it decays from there.
      v = std::max(-1.0f, std::min(1.0f, crackle_));
    } else if constexpr (kType == NoiseType::Recorded) {
      v = next_value_recorded();
    } else {
      // An input that is absent or shorter than the block reads as silence for the rest.
      v = i < input.size() ? input[i] : 0.0f;
    }
    output[i] = flush_f32(gain * v);
  }
}

void NoiseSource::render(const NoiseParams& params, std::optional<std::span<const float>> input,
                         std::span<float> output) {
  if (output.empty()) return;
  if (params.on == 0) {
    std::ranges::fill(output, 0.0f);
    // Arming here makes the source come back at its full level when it is switched on again.
    armed_ = true;
    return;
  }
  const float target = std::isfinite(params.level) ? std::max(0.0f, std::min(1.0f, params.level)) : 0.0f;
  const float start = armed_ ? target : last_level_;
  armed_ = false;
  const std::span<const float> in = input ? *input : std::span<const float>{};
  switch (static_cast<NoiseType>(params.type)) {
    case NoiseType::Pink:
      render_type<NoiseType::Pink>(start, target, in, output);
      break;
    case NoiseType::Brown:
      render_type<NoiseType::Brown>(start, target, in, output);
      break;
    case NoiseType::Crackle:
      render_type<NoiseType::Crackle>(start, target, in, output);
      break;
    case NoiseType::Recorded:
      // A single frame would give only a constant offset, so it is treated like no recording.
      if (frames_ > 1) {
        render_type<NoiseType::Recorded>(start, target, in, output);
      } else {
        std::ranges::fill(output, 0.0f);
      }
      break;
    case NoiseType::Input:
      render_type<NoiseType::Input>(start, target, in, output);
      break;
    case NoiseType::White:
    default:
      render_type<NoiseType::White>(start, target, in, output);
      break;
  }
  last_level_ = target;
}

}  // namespace pellam
