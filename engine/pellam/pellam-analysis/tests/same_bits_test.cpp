// The analysis of four fixed clips, hashed over the bit patterns of every
// frame, partial, the pitch and the vector. The hashes were recorded once
// from our own arithmetic; the Windows build run under wine must give the
// same ones.

#include <cstddef>
#include <cstdint>
#include <ios>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "engine/pellam/pellam-analysis/sound_vector.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/tests/bits_hash.h"

namespace pellam::analysis_same_bits_tests {
namespace {

// The clips are made with the project's own sine, so the input is the same
// in every build too.
float sine_at(double freq, double rate, std::size_t t) {
  return static_cast<float>(sin_turns(freq * static_cast<double>(t) / rate));
}

std::vector<float> sine_clip() {
  std::vector<float> out(48000);
  for (std::size_t t = 0; t < out.size(); ++t) out[t] = 0.5f * sine_at(440.0, 48000.0, t);
  return out;
}

// C major, the fifth an octave up, at 44.1 kHz with a linear fade-out.
std::vector<float> chord_clip() {
  std::vector<float> out(44100);
  for (std::size_t t = 0; t < out.size(); ++t) {
    const float fade = 1.0f - static_cast<float>(t) / 44100.0f;
    out[t] = fade * (0.3f * sine_at(261.625, 44100.0, t) + 0.25f * sine_at(329.625, 44100.0, t) +
                     0.2f * sine_at(784.0, 44100.0, t));
  }
  return out;
}

// 0.3 s of noise, then 0.2 s of silence.
std::vector<float> noise_burst_clip() {
  std::vector<float> out(24000, 0.0f);
  std::uint64_t state = 0x5eed0fa11ba5e5ull;
  for (std::size_t t = 0; t < 14400; ++t) out[t] = static_cast<float>(0.4 * draw_bipolar(state));
  return out;
}

// Stereo: detuned triads of three harmonics each, swelling in and out.
std::vector<float> stereo_pad_clip() {
  constexpr std::size_t kLength = 72000;
  std::vector<float> out(2 * kLength);
  for (std::size_t t = 0; t < kLength; ++t) {
    const double swell = 0.5 - 0.5 * sin_turns(static_cast<double>(t) / static_cast<double>(kLength) + 0.25);
    float left = 0.0f;
    float right = 0.0f;
    for (const double root : {220.0, 277.18, 329.63}) {
      for (int h = 1; h <= 3; ++h) {
        left += 0.1f / static_cast<float>(h) * sine_at(root * h * 1.002, 48000.0, t);
        right += 0.1f / static_cast<float>(h) * sine_at(root * h * 0.998, 48000.0, t);
      }
    }
    out[2 * t] = static_cast<float>(swell) * left;
    out[2 * t + 1] = static_cast<float>(swell) * right;
  }
  return out;
}

std::uint64_t analysis_hash(const SoundAnalysis& analysis) {
  std::uint64_t hash = test::bits_hash({});
  for (const SpectrumFrame& frame : analysis.frames) hash = test::bits_hash(frame, hash);
  for (const Partial& p : analysis.partials) {
    const float fields[] = {p.freq, p.amp, p.phase};
    hash = test::bits_hash(fields, hash);
  }
  const float pitch[] = {analysis.pitch ? 1.0f : 0.0f, analysis.pitch.value_or(0.0f)};
  hash = test::bits_hash(pitch, hash);
  return test::bits_hash(analysis.vector, hash);
}

TEST(AnalysisSameBits, FourClipsHashAsRecorded) {
  struct Case {
    const char* label;
    std::vector<float> samples;
    float rate;
    std::uint8_t channels;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"sine", sine_clip(), 48000.0f, 1, 0x4c408198d56c321bull},
      {"chord", chord_clip(), 44100.0f, 1, 0x2ad295486ce2774dull},
      {"noise burst", noise_burst_clip(), 48000.0f, 1, 0x74888ad09ff074ecull},
      {"stereo pad", stereo_pad_clip(), 48000.0f, 2, 0xa942ccc6b68e5d61ull},
  };
  for (const Case& c : cases) {
    const auto analysis = sound_vector(AudioClip{c.samples, c.rate, c.channels});
    ASSERT_TRUE(analysis.has_value()) << analysis.error();
    const std::uint64_t hash = analysis_hash(*analysis);
    EXPECT_EQ(hash, c.expected) << c.label << std::hex << " 0x" << hash;
  }
}

}  // namespace
}  // namespace pellam::analysis_same_bits_tests
