#pragma once
// The modal source: up to 128 tuned two-pole resonators, the modes of a
// string, beam, plate or tube, excited by a velocity-shaped noise burst, by
// filtered noise while the key is held, or by a signal routed in from
// another source. Each of the eight engine voices (the unison members) has
// its own resonator states, output weights and exciter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/pellam/pellam-engines/engine_setup.h"
#include "engine/pellam/pellam-engines/sound_engine.h"
#include "engine/pellam/pellam-material/material.h"

#include "engine/pellam/pellam-engines/table_builds.h"

namespace pellam {

inline constexpr std::size_t kModalModes = 128;
inline constexpr std::size_t kModalBodies = 4;  // String, Beam, Plate, Tube

// Each body's mode frequencies as ratios to its first mode, and their base-2
// logarithms for the brightness tilt. Built once per process.
struct ModalTables {
  std::array<std::array<float, kModalModes>, kModalBodies> ratio{};
  std::array<std::array<double, kModalModes>, kModalBodies> log2_ratio{};

  static ModalTables build();
};

// The one table of the process, built by the first caller. Never call it
// first on the audio thread: warm_pellam_tables() builds it beforehand.
const ModalTables& modal_tables();

TableBuilds modal_table_builds();

class ModalEngine final : public SoundEngine {
 public:
  // The material and the tables are not read; the caps' mode count limits
  // the modes a record may ask for (0: no limit).
  ModalEngine(float sample_rate, std::uint32_t build_arg, const EngineCaps& caps, const MaterialRef& material,
              const CurveSet& tables, std::uint8_t layer, std::uint8_t source);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(EngineKind::Modal); }
  std::uint32_t build_arg() const override { return build_arg_; }
  void note_on(unsigned voice, const SourceNote& note) override;
  // Clears the held flag; the burst and the ringing go on.
  void note_off(unsigned voice) override;
  void render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
              std::optional<std::span<const float>> input, std::span<float> output) override;
  float cost(const SourceParams& params, std::uint8_t quality) const override;
  void reset() override;

  // The modes in use for the voice's last render.
  unsigned active_modes(unsigned voice) const;
  // Strike samples left in the voice's burst.
  std::uint32_t burst_left(unsigned voice) const;
  // The voice's output weight per mode, as its last render set them.
  std::span<const float> weights(unsigned voice) const;

 private:
  // Resonator coefficients for one key. Each voice keeps its own: the
  // coefficients depend only on the key, so a voice's output is the same
  // whatever the other members play, and members at different pitches no
  // longer rebuild a shared bank on every call.
  struct ModeBank {
    std::array<float, kModalModes> a1{};
    std::array<float, kModalModes> a2{};
    std::array<float, kModalModes> gain_in{};
    unsigned active = 0;
    std::uint8_t body = 255;  // none cached
    unsigned count = 0;
    float decay = 0.0f;
    float damp = 0.0f;
    double f0 = 0.0;
  };

  struct Voice {
    ModeBank bank;
    std::array<float, kModalModes> weights{};
    std::array<float, kModalModes> y1{};
    std::array<float, kModalModes> y2{};
    float weight_bright = 0.0f;  // NaN until the first render
    std::uint8_t weight_body = 0;
    unsigned weight_count = 0;
    std::uint64_t rng = 0;
    float amp = 0.0f;
    float mult = 0.0f;
    std::uint32_t countdown = 0;
    float bow_state = 0.0f;
    float bow_amp = 0.0f;
    bool gate = false;
    bool sounded = false;
  };

  unsigned mode_count(std::uint16_t modes) const;
  void rebuild_bank(ModeBank& bank, std::uint8_t body, unsigned count, float decay, float damp, double f0) const;
  void rebuild_weights(Voice& v, float bright, std::uint8_t body, unsigned count) const;
  void excite(Voice& v, std::uint8_t exciter, std::span<const float> input, std::size_t offset,
              std::span<float> e) const;

  double sample_rate_;
  std::uint32_t build_arg_;
  std::uint16_t mode_cap_;
  float bow_coeff_;
  const ModalTables* tables_;
  std::array<Voice, kEngineVoices> voices_;
};

}  // namespace pellam
