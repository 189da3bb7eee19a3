#pragma once
// The spectral sample engine: it never plays the recording's samples. At
// build time it takes up to 64 partials of each recording from the
// recording's analysis; when it plays, a bank of table sines sounds those
// partials at the played pitch, with amplitudes read from the analysis frames
// at a scan position that moves at a fixed hop or stands still (freeze), and
// carved by the Sound's drawn mask.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/pellam/pellam-engines/engine_setup.h"
#include "engine/pellam/pellam-engines/sample_prep.h"
#include "engine/pellam/pellam-engines/sound_engine.h"
#include "engine/pellam/pellam-material/material.h"

namespace pellam {

inline constexpr std::size_t kSpectralPartials = 64;
inline constexpr std::size_t kSpectralSineSize = 1024;

// Output samples per analysis frame at quality 0, 1 and 2.
constexpr double spectral_hop(std::uint8_t quality) {
  return quality == 0 ? 1024.0 : (quality == 1 ? 512.0 : 256.0);
}

struct SpectralVoice {
  std::array<double, kSpectralPartials> phases{};  // turns, 0..1
  std::array<float, kSpectralPartials> amps{};
  double root = 60.0;
  double position = 0.0;  // scan position in analysis frames
  std::int64_t cached_frame = -1;
  std::int64_t cached_next = -1;
  float note = 60.0f;
  float tune = 0.0f;  // cents
  float gain = 1.0f;  // linear
  float cached_mask = -1.0f;
  std::uint16_t recording = 0;
  std::uint8_t velocity = 127;
  bool trigger = false;
};

class SpectralEngine final : public SoundEngine {
 public:
  SpectralEngine(float sample_rate, std::uint32_t build_arg, MaterialRef material, const CurveSet& tables,
                 std::uint8_t layer, std::uint8_t slot);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(EngineKind::Spectral); }
  std::uint32_t build_arg() const override { return build_arg_; }
  void note_on(unsigned voice, const SourceNote& note) override;
  // A spectral voice sounds until the binding stops rendering it.
  void note_off(unsigned) override {}
  void render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
              std::optional<std::span<const float>> input, std::span<float> output) override;
  float cost(const SourceParams& params, std::uint8_t quality) const override;
  void reset() override;

  // Read access for tests and the benchmark's memory figures.
  const SpectralVoice& voice(unsigned index) const { return voices_[engine_voice(index)]; }
  std::span<const PartialSet> partial_sets() const { return partial_sets_; }
  std::span<const float, kSpectralSineSize> sine() const { return sine_; }
  bool part_b() const { return part_b_; }
  std::uint8_t slot() const { return slot_; }
  // Bytes the constructor allocated beside the object itself.
  std::size_t heap_bytes() const;

 private:
  void start_note(SpectralVoice& v, unsigned index, const SampleExtras& p);

  PreparedSample sample_;
  std::vector<PartialSet> partial_sets_;
  std::array<float, kSpectralSineSize> sine_{};
  std::array<SpectralVoice, kEngineVoices> voices_{};
  double rate_ = 48000.0;
  std::uint32_t build_arg_ = 0;
  bool part_b_ = false;
  std::uint8_t slot_ = 0;
};

}  // namespace pellam
