#pragma once
// The additive source: up to 512 harmonic partials of one running
// fundamental phase per voice. Each partial's level is a morph between the
// Sound's drawn spectrum (A) and the peaks of a material's analysis (B),
// thinned by parity, tilted in dB per octave and normalised so that the
// partials below the Nyquist frequency sum to 1.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include "engine/pellam/pellam-engines/engine_setup.h"
#include "engine/pellam/pellam-engines/harmonic_table.h"
#include "engine/pellam/pellam-engines/sound_engine.h"
#include "engine/pellam/pellam-material/material.h"

namespace pellam {

inline constexpr std::size_t kHarmonicPartials = 512;
using HarmonicSpectrum = std::array<float, kHarmonicPartials>;

// The Sound's spectrum table of a harmonic source (key "a.hm1" for layer 0,
// index 0; "b.hm3" for layer 1, index 2): its first 512 levels held to 0..1
// (a NaN level as 0) and zeros after; 512 ones when the Sound has no such
// table. The engine's spectrum A.
HarmonicSpectrum spectrum_b_levels(const CurveSet& tables, std::uint8_t layer, std::uint8_t index);

// 10^(tilt log2(n) / 20): the gain of partial n under a tilt in dB per
// octave, from the shared series; partial 1 always keeps 1.
float partial_tilt_gain(float tilt, std::uint16_t n);

// What a voice's levels were last computed from.
struct HarmonicCache {
  float morph = std::numeric_limits<float>::quiet_NaN();  // never equal: the first render computes
  float parity = 0.0f;
  float tilt = 0.0f;
  std::uint16_t count = 0;
  std::uint16_t nyquist_count = 0;
};

class HarmonicEngine final : public SoundEngine {
 public:
  // Copies spectrum A from the tables and spectrum B from the material's
  // analysis (all 0 without one); keeps no reference to either.
  HarmonicEngine(float sample_rate, std::uint32_t build_arg, const EngineCaps& caps, const MaterialRef& material,
                 const CurveSet& tables, std::uint8_t layer, std::uint8_t slot);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(EngineKind::Harmonic); }
  std::uint32_t build_arg() const override { return build_arg_; }
  // A voice that has sounded runs on unless the onset restarts it; otherwise
  // its fundamental phase starts at a value seeded from the note.
  void note_on(unsigned voice, const SourceNote& note) override;
  void note_off(unsigned) override {}
  void render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
              std::optional<std::span<const float>> input, std::span<float> output) override;
  float cost(const SourceParams& params, std::uint8_t quality) const override;
  void reset() override;

 private:
  void compute_levels(unsigned v, const HarmonicExtras& params, float tilt, std::uint16_t count,
                      std::uint16_t nyquist_count);

  double rate_;
  std::uint32_t build_arg_;
  std::uint16_t partial_cap_;  // 0: no cap
  std::uint8_t slot_;
  std::array<bool, kEngineVoices> active_{};
  std::array<double, kEngineVoices> voice_phase_{};
  std::array<HarmonicCache, kEngineVoices> cache_{};
  const HarmonicTables* tables_;
  // The tilt gains of partials 1..tilt_gain_count_ for tilt tilt_gain_key_:
  // kept across level recomputes, as a moving morph or parity, or voices of
  // the same tilt, need no new ones (each costs a series evaluation).
  float tilt_gain_key_ = std::numeric_limits<float>::quiet_NaN();
  std::uint16_t tilt_gain_count_ = 0;
  HarmonicSpectrum tilt_gain_{};
  HarmonicSpectrum spectrum_a_;
  HarmonicSpectrum spectrum_b_{};
  HarmonicSpectrum mixed_;
  HarmonicSpectrum parity_gain_;
  HarmonicSpectrum start_phase_{};
  std::array<HarmonicSpectrum, kEngineVoices> levels_{};
};

// The factory's entry for the harmonic kind: the material reference is
// dropped once the engine has copied its analysis.
std::unique_ptr<SoundEngine> make_harmonic_engine(float sample_rate, std::uint32_t build_arg, const EngineCaps& caps,
                                                  MaterialRef material, const CurveSet& tables, std::uint8_t layer,
                                                  std::uint8_t slot);

}  // namespace pellam
