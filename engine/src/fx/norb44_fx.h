#pragma once
// The Norb44 console's effects stage: three send effects (a distortion of
// two colour stages, a spring tank, a tape echo fed with the mono sum of its
// send) whose returns go into the stereo mix, then a stereo master filter
// with its own envelope and LFO. Built off the audio thread for one rate and
// one largest block; the render allocates nothing and writes into the
// caller's buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "engine/src/fx/color_stage.h"
#include "engine/src/fx/console_signal.h"
#include "engine/src/fx/line_trio.h"
#include "engine/src/fx/tape_echo.h"

namespace engine {

// The console's 21 settings, in the console's control order, at the
// controls' defaults.
struct FxSettings {
  double envelope_attack = 0.01;   // s
  double envelope_decay = 0.5;     // s
  double envelope_sustain = 0.5;   // 0..1
  double envelope_release = 0.5;   // s
  std::uint64_t filter_type = 0;   // 0 low-pass, 1 band-pass, 2 high-pass
  double cutoff = 18000.0;         // Hz
  double resonance = 0.0;          // 0..1
  double spread = 0.0;             // octaves
  double envelope_amount = 0.0;    // octaves
  double lfo_rate = 2.0;           // Hz
  std::uint64_t lfo_wave = 0;      // sine, triangle, saw, square, sample and hold
  double lfo_amount = 0.0;         // octaves
  double dist_drive = 5.0;
  double dist_tone = 5.0;
  double dist_mix = 0.5;
  double spring_mix = 0.5;
  double spring_drive = 6.0;       // dB
  double spring_pressure = 0.0;
  double delay_mix = 0.5;
  double delay_time = 5.0;
  double delay_feedback = 3.0;

  // A setting that is not a number never equals, so the cache never holds it.
  bool operator==(const FxSettings&) const = default;
};

enum class FxEnvelopeStage : std::uint8_t { kIdle = 0, kAttack = 1, kDecay = 2, kRelease = 3 };

inline constexpr std::uint32_t kNorb44FxLfoSeed = 0x2545f491u;
inline constexpr std::int64_t kFxSendAsleep = std::numeric_limits<std::int64_t>::max();
// The largest block the host may announce before it says (the effect racks'
// own figure).
inline constexpr std::size_t kNorb44FxDefaultMaxBlock = 1024;

// The units as norb44_fx_new built them, less the tape and the spring
// lines, which start as silence and are kept only as their lengths: what
// norb44_fx_reset copies back over a used stage.
struct Norb44FxUnits {
  ColorStage colour_left;
  ColorStage colour_right;
  TapeEcho echo;
  LineTrio springs;
  std::size_t tape_length = 0;
  std::array<std::size_t, kLineTrioSprings> spring_lengths{};
};

struct Norb44Fx {
  bool settings_cached = false;
  FxSettings cached_settings;
  ColorStage colour_left;  // the "boss-hm-2" circuit
  ColorStage colour_right;
  TapeEcho echo;  // the RE-101
  LineTrio springs;
  double spring_high_pass_left = 0.0;
  double spring_high_pass_right = 0.0;
  SpringShaping spring_shaping;  // for the tank's own rate
  double sample_rate = 44100.0;
  double left_ic1 = 0.0;
  double left_ic2 = 0.0;
  double right_ic1 = 0.0;
  double right_ic2 = 0.0;
  double envelope = 0.0;
  // The caller sets it before each render: attack when a note began since
  // the last block, then release when no key is held.
  FxEnvelopeStage envelope_stage = FxEnvelopeStage::kIdle;
  double lfo_phase = 0.0;  // 0..1
  double lfo_held = 0.0;   // the sample-and-hold value
  ConsoleNoise lfo_noise{kNorb44FxLfoSeed};  // steps at each wrap of the phase
  // Samples each send effect has stayed quiet; above the rate it sleeps.
  std::int64_t dist_silence = kFxSendAsleep;
  std::int64_t spring_silence = kFxSendAsleep;
  std::int64_t delay_silence = kFxSendAsleep;

  // Scratch for one chunk of a block, sized at construction: the two
  // distortion returns, a send with its non-finite samples zeroed, the
  // delay's mono feed and its return. A longer block runs in chunks of this.
  std::size_t max_block = 0;
  std::vector<float> dist_left_scratch;
  std::vector<float> dist_right_scratch;
  std::vector<float> clean_send_scratch;
  std::vector<float> delay_mono_scratch;
  std::vector<float> delay_echo_scratch;

  // Shared by copies of the stage; none for a stage not made by
  // norb44_fx_new.
  std::shared_ptr<const Norb44FxUnits> built_units;
};

// A rate that is not a positive finite number becomes 44,100; a max block of
// 0 becomes 1. Allocates: call it off the audio thread. While
// exact_formulas is set the sends built compute their functions as the
// tests' reference does (the exact sine for wow and flutter, both exps and
// the tight stop in the clippers' solves, the oversamplers' sums in tap
// order); a reset keeps the choice.
Norb44Fx norb44_fx_new(double sample_rate, std::size_t max_block = kNorb44FxDefaultMaxBlock);

// Puts a stage made by norb44_fx_new back as it was built, for the same
// rate and max block: it then sounds exactly as a new stage would. Reuses
// the stage's own storage and allocates nothing, so the audio thread may
// call it. A stage without its built units is left as it is.
void norb44_fx_reset(Norb44Fx& stage);

// What a caller knows of a block's inputs without looking at them: that
// every sample of the mix, or of all six sends, is +0 (it just wrote them
// so). The stage then skips the scans that would find the same. A pair of
// sends known to be +0 alone (distortion, springs, delay) counts too.
struct FxInputsKnown {
  bool mix_silent = false;
  bool sends_silent = false;
  std::array<bool, 3> send_silent{};
};

// The block is as long as the shortest of the twelve lists (the caller
// passes them all at the block's length). The outputs may be the mix's own
// buffers. Non-finite samples of the mix and the sends count as 0. True
// when the stage knows that every output sample is +0.
bool norb44_fx_render(Norb44Fx& stage, const FxSettings& settings, std::span<const float> mix_left,
                      std::span<const float> mix_right, std::span<const float> dist_left,
                      std::span<const float> dist_right, std::span<const float> spring_left,
                      std::span<const float> spring_right, std::span<const float> delay_left,
                      std::span<const float> delay_right, std::span<float> out_left,
                      std::span<float> out_right, FxInputsKnown known = {});

// Whether all three send effects sleep: a block whose sends are all silent
// then leaves them as they are, whatever the sends' samples.
bool norb44_fx_sends_asleep(const Norb44Fx& stage);

// Whether every sample is +0 exactly (no other zero, no sound).
bool all_positive_zero(std::span<const float> samples);

// Whether the master filter would leave the signal as it is: a low-pass
// blended out at both spread cutoffs with no modulation. Never at rates
// below 40 kHz, where the filter's top falls under 18 kHz.
bool master_filter_transparent(const FxSettings& settings, double sample_rate);

// (left + right) * 0.5 per sample in 32-bit floats, over the shortest list.
void mono_mix(std::span<const float> left, std::span<const float> right, std::span<float> out);

}  // namespace engine
