#pragma once
// The filter section of one voice of a Pellam layer: drive into a soft
// saturator, a high-pass, the filters' own output fed back, two filters from
// serial to parallel, pans and levels, the sources that bypass the filters,
// and the way back down to the voice's rate, all at 1, 2 or 4 times the
// rate. Every buffer lives inside the core, so a call allocates nothing.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "engine/pellam/pellam-dsp/halfband_oversampler.h"
#include "engine/pellam/pellam-filters/filter_slot.h"
#include "engine/pellam/pellam-filters/filter_unit.h"

namespace pellam {

inline constexpr std::size_t kFilterCoreBaseBlock = 16;
inline constexpr std::size_t kFilterCoreBlock = 64;  // 16 samples at 4x

// What the voice hands the core for one call.
struct VoiceFilterBlock {
  FilterSettings filter1;  // its rate is replaced by the oversampled rate
  FilterSettings filter2;
  std::uint32_t oversampling = 1;  // 0 means 1, 3 means 2, above 4 means 4
  float core_drive = 0.0f;         // dB, on above 0
  float hp_cut = 0.0f;             // Hz; not above 0 switches the high-pass off
  float fb_amt = 0.0f;             // 0..1
  float fb_tone = 0.0f;            // -1 low-passed .. 1 high-passed return
  float blend = 0.0f;              // 0 serial .. 1 parallel
  float pan1 = 0.0f;
  float pan2 = 0.0f;
  float gain1 = 1.0f;  // linear levels
  float gain2 = 1.0f;
  float fm1 = 0.0f;  // octaves of cutoff per unit of the FM source
  float fm2 = 0.0f;
  // Filter 1 only, per channel: cutoff in octaves and resonance added.
  float cut_left = 0.0f;
  float cut_right = 0.0f;
  float res_left = 0.0f;
  float res_right = 0.0f;
  bool on1 = true;  // off passes the input without filter or level
  bool on2 = true;
  std::uint8_t type1 = 4;
  std::uint8_t type2 = 0;
  bool stereo = false;       // otherwise one channel and a silent right
  bool channel_pan = false;  // stereo: each channel keeps to its own side
};

// 1 - e^(-2 pi f / rate) through the series; NaN gives 1.
float one_pole_coefficient(float f, float rate);

// Filter 1 and filter 2 of channel 0, then of channel 1.
using FilterCoreSlots = std::array<FilterSlot, 4>;

class VoiceFilterCore {
 public:
  // The factor is the request held to 1..4 (0 gives 1, 3 gives 2); a rate
  // not above 0 gives 48,000. Filter 1 starts as Morph SVF, filter 2 as
  // Ladder.
  VoiceFilterCore(float sample_rate, std::uint32_t oversampling);

  // Four slots for the packed types (filter 1 in the low byte, filter 2 in
  // the next) at the base rate times the factor. Builds units, so it runs
  // off the audio thread or where allocation is allowed.
  static FilterCoreSlots build_slots(std::uint32_t packed_types, float sample_rate, std::uint32_t oversampling);
  // Installs slots built for a type change, which start from silence without
  // a fade, and hands back the replaced ones for the caller to retire away
  // from the audio thread. A swap: nothing is built or freed here.
  FilterCoreSlots set_types(FilterCoreSlots slots);

  // Everything but the slots back to the state the constructor left: the
  // factor and stereo flag, resamplers, memories, caches and pans. The slots
  // stay as they are (filter_slot_renew and set_types deal with them).
  // Allocates nothing.
  void renew();

  // The points go to both channels' units of filter 0 or 1; other indexes
  // do nothing.
  void set_drawn_filter_curve(std::size_t filter, std::span<const float> points);

  // Codes 0 and 1 leave the core running; any other clears every unit,
  // ends every fade, clears the feedback, tone and high-pass memories and
  // resets the resamplers.
  void reset(std::uint8_t code);

  // Renders min(n, 16) base-rate samples into each output from inputs at the
  // oversampled rate (shorter inputs read as 0); the FM source is at the base
  // rate. Outputs must hold that many samples (the right one too in stereo).
  void process(const VoiceFilterBlock& block, std::array<std::span<const float>, 2> input_a,
               std::array<std::span<const float>, 2> input_b, std::array<std::span<const float>, 2> direct,
               std::optional<std::span<const float>> fm_source, std::span<float> out_left,
               std::span<float> out_right, std::size_t n);

  std::uint32_t factor() const { return factor_; }
  float sample_rate() const { return rate_; }
  const FilterCoreSlots& slots() const { return slots_; }

  // Per channel: the tone low-pass and feedback memories, the high-pass
  // memories of inputs A and B.
  struct ChannelMemory {
    float tone = 0.0f;
    float feedback = 0.0f;
    std::array<float, 2> hp_a{};
    std::array<float, 2> hp_b{};
  };
  const std::array<ChannelMemory, 2>& memories() const { return memory_; }

 private:
  VoiceFilterCore(FilterCoreSlots slots, float sample_rate, std::uint32_t oversampling);

  struct Derived {
    bool drive_on = false;
    float drive_gain = 1.0f;
    float drive_inverse = 1.0f;
    float feedback = 0.0f;
    float tone = 0.0f;
    float tone_coefficient = 0.0f;
    bool tone_on = false;
    bool tone_high = false;
    bool hp_on = false;
    float hp_a1 = 0.0f;
    float hp_a2 = 0.0f;
    float hp_a3 = 0.0f;
  };
  struct Cache {
    bool valid = false;
    float drive = 0.0f;
    float hp_cut = 0.0f;
    float feedback = 0.0f;
    float tone = 0.0f;
    std::uint32_t shape = 0;  // factor * 256 + oversampled length
  };

  void derive(const VoiceFilterBlock& block, std::size_t m);
  float condition(float v, std::array<float, 2>& hp, bool input_b) const;
  void emit(std::size_t channel, std::size_t k, float p, float o, const VoiceFilterBlock& block,
            std::size_t channels);

  FilterCoreSlots slots_;
  std::array<HalfbandOversampler, 6> resamplers_;  // stage * 2 + channel
  float rate_ = 48000.0f;
  std::uint32_t factor_ = 1;
  std::uint32_t built_factor_ = 1;
  bool stereo_ = false;
  std::uint32_t reset_stage_ = 0;
  bool reset_stereo_ = false;

  std::array<float, kFilterCoreBlock> fm1_{};
  std::array<float, kFilterCoreBlock> fm2_{};
  std::array<float, kFilterCoreBlock> fm_source_{};
  std::array<std::array<float, kFilterCoreBlock>, 2> work1_{};
  std::array<std::array<float, kFilterCoreBlock>, 2> work2_{};
  std::array<float, kFilterCoreBlock> left_{};
  std::array<float, kFilterCoreBlock> right_{};
  std::array<float, 4> pan_gains_{};  // filter 1 left, right; filter 2 left, right
  // The pans the gains were made for; NaN pans give the centre gains.
  std::array<float, 2> pans_{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
  std::array<ChannelMemory, 2> memory_{};
  Cache cache_;
  Derived derived_;
};

}  // namespace pellam
