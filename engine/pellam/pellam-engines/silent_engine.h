#pragma once
// The engine built for a code that names no engine: it keeps the code, so the
// source still reports what it was asked to be, and renders silence.

#include <cstdint>

#include "engine/pellam/pellam-engines/sound_engine.h"

namespace pellam {

class SilentEngine final : public SoundEngine {
 public:
  explicit SilentEngine(std::uint8_t code) : code_(code) {}

  std::uint8_t kind() const override { return code_; }
  std::uint32_t build_arg() const override { return 1; }
  void note_on(unsigned, const SourceNote&) override {}
  void note_off(unsigned) override {}
  void render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
              std::optional<std::span<const float>> input, std::span<float> output) override;
  float cost(const SourceParams&, std::uint8_t) const override { return 0.0f; }
  void reset() override {}

 private:
  std::uint8_t code_;
};

}  // namespace pellam
