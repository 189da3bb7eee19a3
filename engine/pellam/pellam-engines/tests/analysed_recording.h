/*
 * Builds a fresh Material on each call from fixed arithmetic alone, so engines fed from separate
 * calls get equal input.
 */
#pragma once
// A small recording with an analysis, for the sample and harmonic engines: a
// decaying two-tone wave, eight frames and five peaks.

#include <cstddef>
#include <memory>
#include <utility>

#include "engine/pellam/pellam-analysis/sound_analysis.h"
#include "engine/pellam/pellam-material/material.h"

namespace pellam::test {

inline MaterialRef analysed_recording() {
  Recording rec;
  rec.samples.resize(4000);
  for (std::size_t i = 0; i < rec.samples.size(); ++i) {
    const float t = static_cast<float>(i);
    // The remainder runs from 0 to 100, so the first part spans -1 to 1 (i = 1 gives 37 / 50 - 1 =
    // -0.26).
    rec.samples[i] = static_cast<float>((i * 37) % 101) / 50.0f - 1.0f + 0.001f * t / (1.0f + 0.01f * t);
  }
  rec.rate = 44100.0f;
  rec.root = 60.0f;
  auto analysis = std::make_shared<SoundAnalysis>();
  const float peaks[5][3] = {{261.6f, 1.0f, 0.5f}, {523.3f, 0.5f, -1.0f}, {784.9f, 0.33f, 2.0f},
                             {1046.5f, 0.25f, 0.0f}, {9000.0f, 0.1f, 1.0f}};
  for (const auto& peak : peaks) analysis->partials.push_back(Partial{peak[0], peak[1], peak[2]});
  analysis->frames.resize(8);
  for (std::size_t k = 0; k < 8; ++k) {
    for (std::size_t b = 0; b < kSpectrumBins; ++b) {
      // Values stay within 0 to 1, and each frame moves the pattern by three bins: bin 0 reads 0,
      // then 3/16, and 1/16 in frame 6, where 18 wraps at 17.
      analysis->frames[k][b] = static_cast<float>((b + 3 * k) % 17) / 16.0f;
    }
  }
  auto material = std::make_shared<Material>();
  material->payload = std::move(rec);
  material->analysis = std::move(analysis);
  return material;
}

}  // namespace pellam::test
