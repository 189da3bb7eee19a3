/*
 * Starts voices in the pool, advances each by one frame per call and retires them in two stages. A
 * strike only marks the voices it chokes with a fade; kit_voice_frame runs that fade down and
 * clears the active flag when the fade or the sound is over, and kit_prune_voices erases the
 * cleared voices later. A voice's time is its own frame count, so it must be advanced exactly once
 * per output frame.
 */
#include "engine/src/models/kits/runtime/kit_runtime.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/src/models/kits/runtime/kit_catalogue.h"

namespace engine {
namespace {

constexpr double kKitFallbackRate = 44100.0;
constexpr std::uint32_t kKitFallbackFade = 176;  // 4 ms at 44,100 Hz

bool kit_good_rate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// Whether a new strike of `struck` chokes a voice of `sounding`.
bool kit_chokes(const KitVoiceSpec& sounding, const KitVoiceSpec& struck) {
  if (sounding.id == struck.id) return true;
  // An alias listed on either row is enough, so the choke works both ways even when only one row
  // names the other.
  if (std::ranges::find(sounding.aliases, struck.id) != sounding.aliases.end()) return true;
  return std::ranges::find(struck.aliases, sounding.id) != struck.aliases.end();
}

// A stored row's words, read as the stored-word scheme reads a sound.
double kit_buffer_value(KitVoice& voice, const KitVoiceParams& params, double t) {
  const std::vector<std::int16_t>& words = *voice.sample;
  return kit_stored_sound(voice, params, t, static_cast<double>(words.size()), [&](double p) {
    // The position is already known to lie from 0 to below the word count, so the index is in
    // range. The clamp matters for a word of -2048, which would otherwise give slightly less than
    // -1.
    return std::clamp(static_cast<double>(words[static_cast<std::size_t>(p)]) / 2047.0, -1.0, 1.0);
  });
}

}  // namespace

KitVoicePool make_kit_voice_pool(std::size_t channels) {
  KitVoicePool pool;
  pool.voices.reserve(kKitMaxVoices + 1);
  pool.channel_activity.reserve(channels);
  pool.channels = channels;
  pool.planar.assign(channels * kKitMaxFrames, 0.0F);
  pool.accumulators.assign(channels, 0.0);
  pool.block_activity.assign(channels, 0);
  return pool;
}

std::size_t kit_pool_heap_bytes(const KitVoicePool& pool) {
  // The two byte vectors count their capacity directly. The stored words themselves are not
  // included.
  return pool.voices.capacity() * sizeof(KitVoice) + pool.channel_activity.capacity() +
         pool.samples.capacity() * sizeof(KitSampleBuffer) + pool.planar.capacity() * sizeof(float) +
         pool.accumulators.capacity() * sizeof(double) + pool.block_activity.capacity();
}

std::uint32_t kit_fade_frames(double rate) {
  if (!(rate > 0.0)) return kKitFallbackFade;
  // 0.004 × 44,100 = 176.4 gives 176 frames. The minimum of 1 matters because a length of 0 marks
  // a voice that is not fading.
  return std::max<std::uint32_t>(common::saturating_nearest<std::uint32_t>(0.004 * rate), 1);
}

void kit_voice_trigger(KitVoicePool& pool, std::size_t row, const KitVoiceSpec& spec,
                       const KitVoiceParams& params, double rate) {
  // A good rate is remembered for later strikes. The pool's own may still be 0, in which case the
  // fallback rate and fade apply.
  if (kit_good_rate(rate)) {
    pool.sample_rate = rate;
  } else {
    rate = pool.sample_rate;
  }
  const std::uint32_t fade = kit_fade_frames(rate);
  for (KitVoice& voice : pool.voices) {
    // A voice already fading is left alone, since a restarted fade would jump its gain back to
    // full.
    if (voice.fade_len == 0 && kit_chokes(*voice.spec, spec)) {
      voice.fade_len = fade;
      voice.fade_left = fade;
    }
  }
  ++pool.trigger_count;
  KitVoice voice;
  voice.base_hz = spec.base_hz;
  voice.ratio = std::exp2(params.tune / 12.0);
  voice.sample_rate = rate > 0.0 ? rate : kKitFallbackRate;
  voice.serial = pool.trigger_count;
  // The seed depends on the strike count alone, so successive strikes get different noise while
  // the same sequence from a new pool repeats it.
  voice.seed = static_cast<std::uint32_t>(voice.serial * 0x9E3779B1ULL) ^ 0x2545F491U;
  voice.row = row;
  voice.params = params;
  // The voice borrows the words without sharing ownership, so the pool's buffer must stay in place
  // while the voice plays.
  if (row < pool.samples.size() && pool.samples[row]) voice.sample = pool.samples[row].get();
  voice.spec = &spec;
  // Added after the choke pass, so the new strike does not fade itself.
  pool.voices.push_back(voice);
  while (pool.voices.size() > kKitMaxVoices) {
    // The lowest serial is the earliest strike. It is cut at once, without a fade.
    const auto oldest = std::ranges::min_element(pool.voices, {}, &KitVoice::serial);
    pool.voices.erase(oldest);
  }
}

void kit_prune_voices(KitVoicePool& pool) {
  // Runs after the block's frame loop, because erasing inside it would shift the voices being
  // walked.
  std::erase_if(pool.voices, [](const KitVoice& voice) { return !voice.active; });
}

double kit_voice_frame(KitVoice& voice) {
  // Time is taken before the count moves on, so the first frame renders at t = 0.
  const double t = static_cast<double>(voice.frames) / voice.sample_rate;
  ++voice.frames;
  const KitVoiceParams& params = voice.params;
  const double x = voice.sample != nullptr ? kit_buffer_value(voice, params, t)
                                           : voice.spec->render(voice, params, t);
  // A non-finite value becomes silence here, before it can reach the peak or the mix.
  double y = std::isfinite(x) ? x * params.level * params.velocity : 0.0;
  if (voice.fade_len != 0) {
    const std::uint32_t u = voice.fade_left;
    // With a length of 176 the gains run 176/176, 175/176 and so on to 1/176, and the voice ends
    // on that last frame.
    y = y * static_cast<double>(u) / static_cast<double>(voice.fade_len);
    voice.fade_left = u > 0 ? u - 1 : 0;
    if (u < 2) voice.active = false;
  }
  voice.peak = std::max(voice.peak, std::abs(y));
  if (voice.sample != nullptr) {
    // The same position the value was read at (the ratio is the params' tune's).
    const double read = t * (voice.ratio * kKitWordRate) + std::max(params.start, 0.0);
    // These are the limits past which kit_stored_sound gives 0, so the voice ends on its first
    // silent frame. Both tests must change together.
    if (t >= std::clamp(params.decay, 0.005, 2.0) ||
        read >= static_cast<double>(voice.sample->size())) {
      voice.active = false;
    }
  } else if (voice.spec->finished(params, t)) {
    voice.active = false;
  }
  return y;
}

void kit_sum_channels(std::span<const float> planar, std::size_t channels, std::span<float> out) {
  // The output's length is also the stride between channels, so it must equal the frame count the
  // planar block was rendered with.
  const std::size_t frames = out.size();
  std::fill(out.begin(), out.end(), 0.0F);
  for (std::size_t k = 0; k < channels; ++k) {
    const float* channel = planar.data() + k * frames;
    for (std::size_t f = 0; f < frames; ++f) out[f] += channel[f];
  }
  // The channels add up to the clipped mix, which is within [-1, 1], but
  // rounded to floats one by one their sum can step past it by an ulp.
  for (float& x : out) x = std::clamp(x, -1.0F, 1.0F);
}

}  // namespace engine
