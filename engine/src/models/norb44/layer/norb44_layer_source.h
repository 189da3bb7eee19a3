#pragma once
// One source of a part's Pellam layer as one Norb44 voice plays it: the
// source's engine with up to eight unison members (their gains, pans and
// fades), two shapes after the engine, the source's level and pan, the
// oversampling of its output and the chain output the other units of the
// layer listen to. The layer voice builds one off the audio thread, renders
// it once per sub-block of at most 16 samples and resets it in place for a
// new voice; render, note on, note off and reset allocate nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/pellam/pellam-core/curve_set.h"
#include "engine/pellam/pellam-dsp/halfband_oversampler.h"
#include "engine/pellam/pellam-engines/sound_engine.h"
#include "engine/pellam/pellam-fx/svf.h"
#include "engine/pellam/pellam-material/material.h"
#include "engine/src/models/norb44/layer/norb44_layer_params.h"

namespace engine {

struct CrossView;

// Base-rate samples of one render at most, and the largest oversampling.
inline constexpr std::size_t kSourceRunMax = 16;
inline constexpr std::uint32_t kSourceFactorMax = 4;

// The oversampling factor a source record asks for: 0 and 1 give 1, 2 and 3
// give 2, anything above 4.
constexpr std::uint32_t source_factor(std::uint64_t oversampling) {
  return oversampling >= 4 ? 4u : (oversampling >= 2 ? 2u : 1u);
}

// The shape stage's own numerics, fixed so that a shaped source renders the
// same bits everywhere: 2^x with the integer part (held to +-120) in the
// exponent and a sixth-order polynomial over the fraction (NaN passes), and
// tanh from an odd series near 0, the sign beyond 9 and that 2^x between.
float shape_exp2(float x);
float shape_tanh(float v);

// Shape kinds the stage acts on; 1 to 6 act inside the engines.
enum class ShapeKind : std::uint8_t {
  Off = 0,
  Fm = 6,
  Fold = 7,
  Drive = 8,
  Ring = 9,
  Crush = 10,
  Filter = 11,
  Remap = 12,
};

// One channel's memories of a shape: the low-pass's integrator states and
// the crusher's phase and held value.
struct ShapeChannel {
  float ic1eq = 0.0f;
  float ic2eq = 0.0f;
  float crush_phase = 1.0f;  // at 1 the next sample is taken at once
  float crush_held = 0.0f;
};

// One shape of a source voice: the remap table drawn for it (1,025 levels),
// the kind it last ran, its channels' memories and its amount ramp.
struct ShapeState {
  std::vector<float> table;
  std::uint8_t kind = 0;
  std::array<ShapeChannel, 2> channels;
  float amount_from = 0.0f;
  float amount_to = 0.0f;
  // The Filter kind's last design and what it was made for (rate 0: none),
  // kept while the amount holds still.
  pellam::SvfCoeffs filter_design;
  float design_amount = 0.0f;
  float design_rate = 0.0f;

  // Memories back to their starting values (the amount ramp stays).
  void clear_channels();
  // A change of kind starts the shape from cleared memories.
  void set_kind(std::uint8_t next);
};

// The Filter shape's low-pass for a run whose last amount is `amount`, at
// `rate`: from 20 kHz at 0 down to 20 Hz at 1 (20 kHz for NaN).
pellam::SvfCoeffs shape_filter_design(float amount, float rate);

// One shape on one channel, in place: x and amounts of the same length
// (amounts held to 0..1 here), the ring input when the kind listens to one
// (0 past its end), `rate` the rate x runs at. The Filter kind uses
// `filter` when given (both channels of a run share one design), else
// designs its own.
void run_shape(std::uint8_t kind, std::span<const float> table, ShapeChannel& channel, std::span<float> x,
               std::span<const float> amounts, std::optional<std::span<const float>> ring, float rate,
               const pellam::SvfCoeffs* filter = nullptr);

class SourceVoice {
 public:
  // Builds the engine for `kind` (build argument 1) and the remap tables of
  // both shapes from the curves "<layer letter>.s<source + 1>.sh1" and
  // ".sh2" of `tables`. Allocates: off the audio thread.
  SourceVoice(std::uint8_t kind, float base_rate, pellam::MaterialRef material, const pellam::CurveSet& tables,
              std::uint8_t layer, std::uint8_t source);
  SourceVoice(const SourceVoice&) = delete;
  SourceVoice& operator=(const SourceVoice&) = delete;

  // Back to the just-built state, engine included; allocation-free.
  void reset();
  void note_on(const NoteEvent& event);
  void note_off();
  // Renders n <= 16 base-rate samples and writes f * n to each output, f the
  // record's oversampling factor; returns f * n (n is cut to what the
  // outputs hold).
  std::size_t render(const SourceParams& params, const pellam::PitchLane& pitch, const CrossView& view, std::size_t n,
                     std::span<float> out_left, std::span<float> out_right);

  // The kind the engine answered (an unknown code answers itself).
  std::uint8_t kind() const { return kind_; }
  // The last render's base-rate output at the source's level.
  std::span<const float> chain_output() const { return {chain_.data(), chain_length_}; }
  pellam::SoundEngine& engine() { return *engine_; }
  const pellam::SoundEngine& engine() const { return *engine_; }
  bool stereo() const { return stereo_; }

 private:
  // A unison member's ramps (from and to) and where it last stood.
  struct Member {
    float left_from = 0.0f, left_to = 0.0f;
    float right_from = 0.0f, right_to = 0.0f;
    float weight_from = 0.0f, weight_to = 0.0f;
    float pan = 0.0f;
    float pitch = 0.0f;
  };
  // One stream's resamplers, one per factor, as the factor may change from
  // one sub-block to the next.
  struct Upsamplers {
    pellam::HalfbandOversampler x2{2};
    pellam::HalfbandOversampler x4{4};

    // Writes factor x in.size() samples; a plain copy at factor 1.
    void run(std::uint32_t factor, std::span<const float> in, std::span<float> out);
    void reset();
  };

  void clear_running_state();
  void render_member(unsigned member, const SourceParams& params, const pellam::PitchLane& pitch,
                     std::optional<std::span<const float>> side, std::size_t n);
  void run_shapes(const SourceParams& params, const CrossView& view, std::size_t n, std::uint32_t factor,
                  std::span<float> left, std::span<float> right);

  std::array<Member, pellam::kEngineVoices> members_{};
  std::array<float, kSourceRunMax> chain_{};
  std::size_t chain_length_ = 0;
  std::array<ShapeState, 2> shapes_;
  float pan_left_from_ = 1.0f, pan_left_to_ = 1.0f;
  float pan_right_from_ = 1.0f, pan_right_to_ = 1.0f;
  float level_from_ = 0.0f, level_to_ = 0.0f;
  std::unique_ptr<pellam::SoundEngine> engine_;
  std::uint8_t kind_ = 0;
  // Ring inputs of shape 1 and 2, then the left and right outputs.
  std::array<Upsamplers, 2> ring_up_;
  Upsamplers left_up_;
  Upsamplers right_up_;
  float base_rate_ = 48000.0f;
  std::int32_t chord_note_ = 69;
  std::uint8_t layer_ = 0;
  std::uint8_t source_ = 0;
  bool fresh_ = true;
  bool stereo_ = false;

  // Per-render work buffers at the base rate and at the oversampled rate.
  std::array<float, kSourceRunMax> member_out_{};
  std::array<float, kSourceRunMax> sum_left_{};
  std::array<float, kSourceRunMax> sum_right_{};
  std::array<float, kSourceRunMax> sum_mono_{};
  std::array<float, kSourceRunMax * kSourceFactorMax> amounts_{};
  std::array<float, kSourceRunMax * kSourceFactorMax> ring_{};
};

}  // namespace engine
