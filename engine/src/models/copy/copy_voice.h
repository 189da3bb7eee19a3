#pragma once
// One Copy voice: a stored sample read out at a rate by linear
// interpolation, faded by its pad's decay, through a sixth-order
// Butterworth low-pass (three biquad sections) that follows the rate. The
// voice holds a plain view of its sample, which outlives it: the built-in
// table lives for the process, a loaded sample for as long as its loader
// keeps it in the slot.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/src/models/copy/copy_settings.h"

namespace engine {

// Frames a voice plays past its sample's end (the filters' ringing) before
// it leaves.
inline constexpr std::uint64_t kCopyTailFrames = 2048;

// One transposed direct form II biquad: five coefficients, two states.
struct CopyLowPassSection {
  double b0 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double z1 = 0.0;
  double z2 = 0.0;
};

struct CopyVoice {
  std::uint32_t voice_number = 0;
  double position = 0.0;  // frames of the sample
  double rate = 1.0;      // frames of the sample per output frame
  double gain = 0.0;
  double decay = 0.0;  // the pad's "decay" when the voice started
  // The fade's time constant in seconds (infinite without a fade) and its
  // factor from one output frame to the next (1 without a fade).
  double fade_seconds = 0.0;
  double fade_step = 1.0;
  std::uint64_t age = 0;  // output frames played
  double sample_rate = 0.0;
  std::array<CopyLowPassSection, 3> low_pass{};
  std::span<const std::int16_t> sample;
};

// The fade's time constant in seconds for a "decay": infinite from 0.999 up.
double copy_fade_seconds(double decay);

// The output filter's three sections for a transposition of `semitones` at
// `sample_rate`, their states 0.
std::array<CopyLowPassSection, 3> copy_low_pass(double semitones, double sample_rate);

// A voice of `voice_number` playing `sample`, transposed by `semitones`
// (the note's offset; the pad's own pitch is added here).
CopyVoice copy_voice_new(std::uint32_t voice_number, std::span<const std::int16_t> sample,
                         const CopyPadSettings& pad, double semitones, double sample_rate, double velocity);

// Adds `out_gain` times the voice's next `out.size()` frames into `out`.
void copy_voice_render(CopyVoice& voice, double out_gain, std::span<float> out);

// Whether the voice has played past its sample's end by the tail.
bool copy_voice_done(const CopyVoice& voice);

}  // namespace engine
