#pragma once
// The one runtime every drum kit plays its voices on: a pool of at most 32
// voices, a strike that chokes the voices of the same row or its aliases
// with a 4 ms fade, and a block render that strikes the block's queued
// events at their frames, renders every sounding voice frame by frame, soft
// clips the mix and splits it into one channel per row in proportion to the
// rows' voices.
//
// Everything the render needs is sized when the pool is made: the voice
// list has room for the 33rd strike before the oldest goes, and the planar
// block, the activity bytes and the accumulators hold the kit's channels at
// the longest pass, so a strike or a render in steady state allocates
// nothing.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/src/dsp/model_shaping.h"
#include "engine/src/models/kits/runtime/kit_voice.h"

namespace engine {

inline constexpr std::size_t kKitMaxVoices = 32;
// The longest pass a kit renders, as the engine hands them.
inline constexpr std::size_t kKitMaxFrames = 4096;
// The strikes a kit queues in one block at most; a window holds a handful
// of sixteenths at any playable tempo.
inline constexpr std::size_t kKitMaxEvents = 256;

// One strike inside a block.
struct KitEvent {
  std::uint64_t offset = 0;  // frame within the block
  std::uint64_t row = 0;
  // Handed to the kit's params builder in the velocity's place: 1.0 for a
  // plain strike; a kit whose pattern strikes carry more (an accent, a
  // tune) reads its own meaning into it.
  double value = 1.0;
};

// A block's strikes in ascending offset order, with its room made up front:
// a strike beyond the room is dropped rather than allocated for.
class KitEvents {
 public:
  KitEvents() { events_.reserve(kKitMaxEvents); }
  void clear() { events_.clear(); }
  void push(KitEvent event) {
    if (events_.size() < kKitMaxEvents) events_.push_back(event);
  }
  std::span<const KitEvent> view() const { return events_; }
  bool empty() const { return events_.empty(); }

 private:
  std::vector<KitEvent> events_;
};

// A kit's stored words for one row.
using KitSampleBuffer = std::shared_ptr<const std::vector<std::int16_t>>;

struct KitVoicePool {
  // The voices that sound or ended in this block, in strike order.
  std::vector<KitVoice> voices;
  // One byte per channel of the last block: 1 when a voice of that row
  // rendered in it.
  std::vector<std::uint8_t> channel_activity;
  // By row; the kits so far leave it empty, so their rows render.
  std::vector<KitSampleBuffer> samples;
  std::uint64_t trigger_count = 0;
  double sample_rate = 0.0;  // the last good strike rate; 0 until the first
  double peak = 0.0;         // largest absolute mix of the last block
  double meter = 0.0;        // the kit's copy of `peak`

  // The render's room, made with the pool.
  std::size_t channels = 0;
  std::vector<float> planar;  // channels × kKitMaxFrames
  std::vector<double> accumulators;
  std::vector<std::uint8_t> block_activity;
};

// An empty pool for a kit of `channels` rows.
KitVoicePool make_kit_voice_pool(std::size_t channels);
// The heap a pool holds beside its record: the voices' room, the samples'
// references and the render's room.
std::size_t kit_pool_heap_bytes(const KitVoicePool& pool);

// The choke fade in frames at `rate`: 4 ms, at least one frame; 176 with no
// rate.
std::uint32_t kit_fade_frames(double rate);

// Strikes one voice of `row` (`spec` is that row of the kit's table, which
// outlives the voice) at `rate`, the pool's last good rate when this one is
// not positive and finite.
void kit_voice_trigger(KitVoicePool& pool, std::size_t row, const KitVoiceSpec& spec,
                       const KitVoiceParams& params, double rate);

// Keeps the active voices in their order.
void kit_prune_voices(KitVoicePool& pool);

// One voice's value for the frame: its row's render or its stored words,
// times its level and velocity, through its fade and finished test; it
// counts the frame and may end the voice.
double kit_voice_frame(KitVoice& voice);

// The soft knee of the mix.
inline double kit_soft_clip(double m) { return soft_clip(m); }

// What a kit does to the clipped mix before the channels are scaled to it;
// most do nothing.
struct KitMixPlain {
  double operator()(double m) const { return m; }
};

// Renders `frames` frames of the pool's voices into its planar block and
// gives the block: channel k at [k × frames, (k + 1) × frames). `params`
// builds a queued strike's params, (row, velocity) → KitVoiceParams; `mix`
// takes the clipped mix and gives what the channels add up to. Then the
// ended voices go and the pool keeps the block's activity and peak.
// `channels` is at most the pool's and `frames` at most kKitMaxFrames.
template <class Params, class Mix = KitMixPlain>
std::span<const float> kit_render_voices(KitVoicePool& pool, std::span<const KitVoiceSpec> table,
                                         std::size_t channels, std::size_t frames, double gain,
                                         std::span<const KitEvent> events, Params&& params,
                                         Mix&& mix = Mix{}) {
  std::span<float> out(pool.planar.data(), channels * frames);
  std::fill(pool.block_activity.begin(), pool.block_activity.begin() + channels, std::uint8_t{0});
  double block_peak = 0.0;
  std::size_t next = 0;
  for (std::size_t f = 0; f < frames; ++f) {
    while (next < events.size() && events[next].offset <= f) {
      const KitEvent& event = events[next++];
      if (event.row >= channels) continue;
      const std::size_t row = static_cast<std::size_t>(event.row);
      kit_voice_trigger(pool, row, table[row], params(row, event.value),
                        pool.sample_rate > 0.0 ? pool.sample_rate : 44100.0);
    }
    std::fill(pool.accumulators.begin(), pool.accumulators.begin() + channels, 0.0);
    double sum = 0.0;
    for (KitVoice& voice : pool.voices) {
      if (!voice.active) continue;
      const double y = kit_voice_frame(voice);
      const std::size_t row = static_cast<std::size_t>(voice.row);
      pool.accumulators[row < channels ? row : channels - 1] += y;
      sum += y;
      if (row < channels) pool.block_activity[row] = 1;
    }
    const double m = mix(kit_soft_clip(gain * sum));
    const double clipped = m < -1.0 ? -1.0 : (m > 1.0 ? 1.0 : m);
    const double scale = std::abs(sum) > 1e-12 ? clipped / sum : gain;
    for (std::size_t k = 0; k < channels; ++k) {
      out[k * frames + f] = static_cast<float>(pool.accumulators[k] * scale);
    }
    block_peak = std::max(block_peak, std::abs(m));
  }
  kit_prune_voices(pool);
  pool.channel_activity.assign(pool.block_activity.begin(), pool.block_activity.begin() + channels);
  pool.peak = block_peak;
  return out;
}

// Adds the planar channels frame by frame, channel 0 first, into `out`,
// held to [-1, 1].
void kit_sum_channels(std::span<const float> planar, std::size_t channels, std::span<float> out);

}  // namespace engine
