#pragma once
// What the kits' voice tables share: the finished tests, the params builder
// of the sixteen-row kits, the metallic six-square bank of the hats and
// cymbals, and the stored-word scheme of the sample-memory voices (a stored
// sound read at 26,040 words a second, rounded to 12-bit words, smoothed at
// 9 kHz and faded 8 ms before its end) with the position-hashed noise that
// makes a stored sound replay the same noise at every strike.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "common/saturating.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/dsp/model_shaping.h"
#include "engine/src/models/kits/runtime/kit_blocks.h"
#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

// ---- finished tests ---------------------------------------------------------

bool kit_done_decay(const KitVoiceParams& params, double t);         // t > decay × 1.3 + 0.05
bool kit_done_decay_tight(const KitVoiceParams& params, double t);   // t > decay + 0.01
bool kit_done_decay_min014(const KitVoiceParams& params, double t);  // decay at least 0.14
bool kit_done_decay_min077(const KitVoiceParams& params, double t);  // decay at least 0.77

// ---- the sixteen-row kits' params builder -----------------------------------

// A row's own controls as `control_value` reads them (a control the design
// lacks reads 0): the row's id, an underscore and the suffix.
struct KitRowControls {
  double level = 0.0;
  double tune = 0.0;
  double tune2 = 0.0;
  double attack = 0.0;
  double decay = 0.0;
  double snap = 0.0;
};

// The params of a strike of `row` at velocity `velocity` from its controls:
// tune only when the row's controls name "tune", the third field from
// "tune2" on a second-tune row else from "attack", the decay from "decay",
// else "snap", else the row's default.
KitVoiceParams kit_voice_params(const KitVoiceSpec& row, const KitRowControls& controls,
                                double velocity);

// The rows' control slots, found once per design, so that the audio thread
// reads them without building a name.
class KitRowBinding {
 public:
  KitRowBinding() = default;
  KitRowBinding(std::span<const KitVoiceSpec> table, const TrimmedSlots& values);

  KitRowControls read(std::size_t row, const TrimmedSlots& values) const;

 private:
  struct Slots {
    std::optional<std::size_t> level, tune, tune2, attack, decay, snap;
  };
  std::vector<Slots> rows_;
};

// The same readings from a design and the values in force (tests, tools).
KitRowControls kit_row_controls(const EngineDesign& design, const KitVoiceSpec& row,
                                const ControlValues& values);

// ---- metallic bank ----------------------------------------------------------

// One value of six polyBLEP squares at 205.3, 304.4, 369.6, 522.7, 540 and
// 800 Hz times `ratio`, ring-mixed each with the one before; the phases are
// the voice's state slots 0 to 5, which it advances.
double metallic_bank_tick(KitVoice& voice, double ratio);

// ---- stored-word scheme -------------------------------------------------------

inline constexpr double kKitWordRate = 26040.0;
// The state slots of the two smoothing stages.
inline constexpr std::size_t kKitWordSmoothA = 8;
inline constexpr std::size_t kKitWordSmoothB = 9;

// The position noise of a stored sound of `length` words at word position
// `p`: the same value at every strike and under every tune, in [-1, 1).
inline double kit_position_noise(double p, double length) {
  const std::uint32_t n = common::saturating_floor<std::uint32_t>(65536.0 * p / length);
  return static_cast<double>(lcg_next(n) >> 8) * 0x1p-23 - 1.0;
}

// How the read position is formed: the stored rows' buffers take the
// seconds times the read rate (ratio × 26,040), the word functions the
// seconds times the ratio, then times 26,040. The two can part in the last
// bit, which moves a word boundary.
enum class KitReadPosition : std::uint8_t { ByReadRate, ByRatio };

// One value of a voice playing a stored sound of `length` words: `stored`
// gives the stored value (a 12-bit word over 2047) at read position p; the
// read position follows the tune and starts at `start`; the sound stops at
// the decay (the truncate point) and at its end, each with an 8 ms fade
// before it, through two 9 kHz smoothing stages.
template <class Stored>
double kit_stored_sound(KitVoice& voice, const KitVoiceParams& params, double t, double length,
                        Stored&& stored, KitReadPosition form = KitReadPosition::ByReadRate) {
  const double truncate = std::clamp(params.decay, 0.005, 2.0);
  if (!(t < truncate)) return 0.0;
  const double ratio = std::exp2(params.tune / 12.0);
  const double rate = ratio * kKitWordRate;
  const double read = form == KitReadPosition::ByReadRate ? t * rate : t * ratio * kKitWordRate;
  const double p = read + std::max(params.start, 0.0);
  if (!(p < length)) return 0.0;
  const double s = stored(p);
  const double k = std::exp(-2.0 * std::numbers::pi * 9000.0 / voice.sample_rate);
  double& a = voice.state[kKitWordSmoothA];
  double& b = voice.state[kKitWordSmoothB];
  a += (s - a) * (1.0 - k);
  b += (a - b) * (1.0 - k);
  const double left = truncate - t;
  const double e1 = left < 0.008 ? std::clamp(left / 0.008, 0.0, 1.0) : 1.0;
  const double e2 = std::clamp((length - p) / (rate * 0.008), 0.0, 1.0);
  return b * std::clamp(params.level, 0.0, 1.0) * e1 * e2;
}

// The stored-word scheme over a word function: `word(τ, p)` gives the sound
// at τ = p / 26,040 seconds into it, rounded to a 12-bit word (not clamped).
template <class Word>
double kit_stored_word(KitVoice& voice, const KitVoiceParams& params, double t, double length,
                       Word&& word) {
  return kit_stored_sound(voice, params, t, length, [&](double p) {
    return common::round_half_away(word(p / kKitWordRate, p) * 2047.0) / 2047.0;
  }, KitReadPosition::ByRatio);
}

}  // namespace engine
