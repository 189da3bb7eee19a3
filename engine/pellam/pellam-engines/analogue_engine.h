#pragma once
// The analogue source of a Pellam layer: Single (one oscillator sweeping from
// triangle through saw and square to a narrow pulse), DCO (a saw crossfaded
// with a pulse, plus a sub locked one or two octaves below) and Multisaw
// (seven saws spread in pitch), band-limited, bent by the source's two phase
// shapes and varied per note by the layer's analogue amount.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "engine/pellam/pellam-engines/analogue_core.h"
#include "engine/pellam/pellam-engines/blep_ring.h"
#include "engine/pellam/pellam-engines/blep_table.h"
#include "engine/pellam/pellam-engines/sound_engine.h"

namespace pellam {

enum class AnalogueModel : std::uint8_t { Single = 0, Dco = 1, Multisaw = 2 };

inline constexpr unsigned kMultisawSaws = 7;
// 1/sqrt(7): seven saws of random phase sum to about the level of one.
inline constexpr float kMultisawScale = 0.37796447f;

// A mix and the number of its components in use.
struct WaveMixUse {
  WaveMix mix{};
  unsigned count = 1;
};

// The Single wave at position w in [0, 1]: triangle at 0, saw at 1/3,
// square at 2/3, a 5% pulse at 1, and two neighbours crossfading between.
WaveMixUse single_wave(float w);
// DCO: a saw at level 1 - s and a zero-mean pulse of width pw at level s.
WaveMixUse dco_wave(float s, float pw);

// The DCO sub: its divider of oscillator 0's frequency and its mix at level.
struct DcoSub {
  std::uint32_t divider = 2;
  WaveMixUse wave;
};
// Sub shapes 0..5 (larger values play as 5).
DcoSub dco_sub(std::uint8_t subshape, float level);

struct AnalogueVoice {
  float shape1_start = 0.0f, shape1_end = 0.0f;
  float shape2_start = 0.0f, shape2_end = 0.0f;
  BlepRing ring;
  // In cycles of the sub, on the stored (delayed) phase of oscillator 0.
  double sub_phase = 0.0;
  float wave_start = 0.0f, wave_end = 0.0f;
  float pw_start = 0.5f, pw_end = 0.5f;
  float sublvl_start = 0.0f, sublvl_end = 0.0f;
  // Oscillator 0 serves Single and DCO; all seven serve Multisaw.
  std::array<AnalogueOsc, kMultisawSaws> oscs{};
  // Oscillator 0's wraps since the last re-seeding; the DCO sub divides them.
  std::uint32_t wraps = 0;
  // The note's random value in [-1, 1).
  float drift = 0.0f;
  bool played = false;
  bool first_block = true;
  // The last pitch turned into a frequency ratio, and that ratio.
  float ratio_pitch = std::numeric_limits<float>::quiet_NaN();
  double ratio = 0.0;
};

class AnalogueEngine final : public SoundEngine {
 public:
  // `kept` is a construction byte the engine keeps and never reads; `source`
  // (0..2) enters the start phases' seed.
  AnalogueEngine(float sample_rate, std::uint32_t build_arg, std::uint8_t kept, std::uint8_t source);

  std::uint8_t kind() const override { return static_cast<std::uint8_t>(EngineKind::Analogue); }
  std::uint32_t build_arg() const override { return build_arg_; }
  void note_on(unsigned voice, const SourceNote& note) override;
  // A voice runs until the next note-on; the layer stops rendering it.
  void note_off(unsigned) override {}
  void render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
              std::optional<std::span<const float>> input, std::span<float> output) override;
  float cost(const SourceParams& params, std::uint8_t quality) const override;
  void reset() override;

  // The Multisaw ratios and the spread (cents) they were computed for.
  const std::array<double, kMultisawSaws>& ratios() const { return ratios_; }
  float spread_cents() const { return spread_cents_; }

 private:
  struct Block;
  template <AnalogueModel kModel, bool kShaped>
  void render_block(AnalogueVoice& v, const AnalogueParams& p, const Block& block,
                    std::optional<std::span<const float>> input, std::span<float> output);
  void set_spread(float cents);

  double sample_rate_;
  std::array<double, kMultisawSaws> ratios_{};
  const BlepTable* table_;
  std::array<AnalogueVoice, kEngineVoices> voices_{};
  std::uint32_t build_arg_;
  float spread_cents_ = 15.0f;
  [[maybe_unused]] std::uint8_t kept_;
  std::uint8_t source_;
};

}  // namespace pellam
