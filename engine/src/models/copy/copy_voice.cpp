/*
 * Sets up a voice from its pad's controls, then steps it through the sample one output frame at a
 * time. What depends on pitch or rate is worked out once at the start: the read-out step, the fade
 * factor and the filter coefficients. Rendering carries position, age and filter states from call
 * to call, so a note runs across blocks without a seam. The done test looks at position alone, so
 * a voice that has faded away still stays until its read-out has passed the end.
 */
#include "engine/src/models/copy/copy_voice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/saturating.h"
#include "engine/src/models/copy/copy_samples.h"

namespace engine {
namespace {

// A pad's decay from here up plays the sample's own tail, unfaded.
constexpr double kCopyNoFade = 0.999;
// The three sections' divisors of sin w, the Butterworth pole pairs of the
// sixth order (Q = d / 2).
constexpr std::array<double, 3> kCopySectionDivisors{1.035276, 1.414214, 3.863704};
// The output filter sits at 0.4 of the sample's own rate, shifted with the
// read-out, and never above 0.45 of the host's.
constexpr double kCopyCutoffShare = 0.4;
constexpr double kCopyCutoffCeiling = 0.45;

double copy_transpose_factor(double semitones) { return std::exp2(semitones / 12.0); }

}  // namespace

double copy_fade_seconds(double decay) {
  if (decay >= kCopyNoFade) return std::numeric_limits<double>::infinity();
  // A negative decay counts as 0 and gives the shortest fade, 0.02 s; 0.5 gives 0.25 * 1.5 + 0.02
  // = 0.395 s.
  const double d = std::max(decay, 0.0);
  return d * d * 1.5 + 0.02;
}

std::array<CopyLowPassSection, 3> copy_low_pass(double semitones, double sample_rate) {
  // At 44,100 Hz an untransposed voice gets 16,000 Hz. An octave up would ask for 32,000 Hz and is
  // held to 19,845 Hz, below half the host's rate.
  const double cutoff = std::min(kCopyCutoffShare * kCopySampleRate * copy_transpose_factor(semitones),
                                 kCopyCutoffCeiling * sample_rate);
  const double w = 2.0 * std::numbers::pi * std::clamp(cutoff / sample_rate, 1e-4, 0.49);
  const double cos_w = std::cos(w);
  const double sin_w = std::sin(w);
  std::array<CopyLowPassSection, 3> sections{};
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const double alpha = sin_w / kCopySectionDivisors[i];
    const double norm = 1.0 + alpha;
    CopyLowPassSection& s = sections[i];
    // Dividing by norm makes the leading feedback coefficient 1, so it needn't be stored. The b
    // terms and the feedback terms then sum to the same value, so a constant input passes at gain
    // 1.
    s.b0 = (1.0 - cos_w) / 2.0 / norm;
    s.b1 = (1.0 - cos_w) / norm;
    s.b2 = s.b0;
    s.a1 = -2.0 * cos_w / norm;
    s.a2 = (1.0 - alpha) / norm;
  }
  return sections;
}

CopyVoice copy_voice_new(std::uint32_t voice_number, std::span<const std::int16_t> sample,
                         const CopyPadSettings& pad, double semitones, double sample_rate, double velocity) {
  const double shift = semitones + pad.pitch;
  CopyVoice voice;
  voice.voice_number = voice_number;
  voice.sample = sample;
  // With no shift at 44,100 Hz the step is 40,000 / 44,100, about 0.907 sample frames per output
  // frame.
  voice.rate = copy_transpose_factor(shift) * kCopySampleRate / sample_rate;
  // The highest start, 9999, begins halfway in: frame 10,000 of a 20,000-frame sample.
  voice.position = static_cast<double>(sample.size()) * 0.5 * std::clamp(pad.start / 9999.0, 0.0, 1.0);
  voice.gain = velocity * pad.level;
  voice.decay = pad.decay;
  voice.fade_seconds = copy_fade_seconds(pad.decay);
  // An infinite time constant makes the exponent 0 and the factor exactly 1.
  voice.fade_step = std::exp(-1.0 / sample_rate / voice.fade_seconds);
  voice.sample_rate = sample_rate;
  voice.low_pass = copy_low_pass(shift, sample_rate);
  return voice;
}

void copy_voice_render(CopyVoice& voice, double out_gain, std::span<float> out) {
  const std::span<const std::int16_t> sample = voice.sample;
  // Interpolation reads frames k and k + 1.
  const std::uint64_t last = sample.empty() ? 0 : sample.size() - 1;
  // The fade from the voice's age at the call's start, then a frame's
  // factor at a time.
  double fade = std::exp(-static_cast<double>(voice.age) / voice.sample_rate / voice.fade_seconds);
  const double gain = voice.gain;
  const double rate = voice.rate;
  double position = voice.position;
  // The sections are worked on as local copies and written back at the end; without that the
  // filters would restart at each block.
  CopyLowPassSection s0 = voice.low_pass[0];
  CopyLowPassSection s1 = voice.low_pass[1];
  CopyLowPassSection s2 = voice.low_pass[2];
  const auto tick = [](CopyLowPassSection& s, double x) {
    const double y = s.b0 * x + s.z1;
    s.z1 = s.b1 * x - s.a1 * y + s.z2;
    s.z2 = s.b2 * x - s.a2 * y;
    return y;
  };
  for (float& frame : out) {
    double x = 0.0;
    const std::uint64_t k = common::saturating_u64(position);
    // Past the last pair x stays 0, but the filters still run and ring out. An empty or one-frame
    // sample has no pair and gives silence.
    if (k < last) {
      const double t = position - static_cast<double>(k);
      x = (sample[k] * (1.0 - t) + sample[k + 1] * t) / kCopyFullScale * gain * fade;
    }
    const double y = tick(s2, tick(s1, tick(s0, x)));
    frame += static_cast<float>(out_gain * y);
    position += rate;
    fade *= voice.fade_step;
  }
  voice.position = position;
  voice.age = common::saturating_add_u64(voice.age, out.size());
  voice.low_pass = {s0, s1, s2};
}

bool copy_voice_done(const CopyVoice& voice) {
  const std::uint64_t played = common::saturating_u64(voice.position);
  // The tail is counted in sample frames, so at a rate of 2 it lasts 1024 output frames.
  return played >= common::saturating_add_u64(voice.sample.size(), kCopyTailFrames);
}

}  // namespace engine
