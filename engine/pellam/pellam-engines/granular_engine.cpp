/*
 * Renders notes as streams of overlapping windowed grains read from a recording. note_on only
 * marks a voice; the next render call with sample parameters picks the zone, resets the voice's
 * clock and then starts grains as that clock reaches each onset. Every pool index is either on the
 * free stack or in one voice's active list, and moves between them through take_grain and
 * release_grain. The voices also share one window memo, which holds values for a single shape and
 * step at a time.
 */
#include "engine/pellam/pellam-engines/granular_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/saturating.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-core/stream_constants.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/sample_engine.h"

namespace pellam {
namespace {

// Samples between grain starts: the rate over the density, rounded and
// saturated; 0 counts as 1, so grain starts always move on.
std::uint64_t granular_interval(double rate, float density) {
  // At 48000 Hz a density of 100 gives a grain every 480 samples.
  return std::max<std::uint64_t>(common::saturating_nearest<std::uint64_t>(rate / static_cast<double>(density)), 1);
}

// Grains one voice may sound at once: glimit capped by the quality, 0 counting
// as 1.
std::uint16_t granular_limit(std::uint16_t glimit, std::uint8_t quality) {
  // The cap of 64 equals kGrainsPerVoice, which is what keeps render from writing past a voice's
  // active list and its windows array.
  const std::uint16_t cap = quality == 0 ? 16 : 64;
  return glimit == 0 ? 1 : std::min(glimit, cap);
}

// The onset after `a`, held at the largest count so that a huge interval
// never wraps back into the past and starts grains without end.
std::uint64_t grain_onset_after(std::uint64_t a, std::uint64_t b) {
  // Comparing against the room left, before adding, avoids the overflow itself.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::size_t grain_pool_size(const EngineCaps& caps) {
  return caps.grains == 0 || caps.grains >= kGrainPoolMax ? kGrainPoolMax : caps.grains;
}

float grain_window(std::uint8_t shape, float x) {
  if (!std::isfinite(x)) x = 0.0f;
  x = std::min(std::max(x, 0.0f), 1.0f);
  const auto hann = [](float p) { return (1.0f - cos_turns_f32(p)) * 0.5f; };
  switch (shape) {
    case 0:
      return hann(x);
    case 1: {
      const float d = x - 0.5f;
      // At either edge d * d is 0.25, so the window starts and ends near 0.135 instead of at zero.
      return exp2_f32(d * -11.542554f * d);
    }
    case 2:
      // The outer quarters are half-cosine slopes: x = 0.125 reads hann(0.25) = 0.5, and the
      // middle half stays at 1.
      if (x < 0.25f) return hann(2.0f * x);
      if (x > 0.75f) return hann(2.0f * (1.0f - x));
      return 1.0f;
    case 3:
      return 1.0f;
    case 4:
      return (1.0f - x) * (1.0f - x);
    default:
      return x * x;
  }
}

// The free list takes its size from the pool, which works because the class declares grains_
// before free_. Neither is resized later, so taking and releasing grains never allocates.
GranularEngine::GranularEngine(float sample_rate, std::uint32_t build_arg, const EngineCaps& caps,
                               MaterialRef material, std::uint8_t layer, std::uint8_t slot)
    : sample_(PreparedSample::from_material(material)),
      grains_(grain_pool_size(caps)),
      free_(grains_.size()),
      free_count_(grains_.size()),
      memo_(kWindowMemo),
      memo_stamps_(kWindowMemo),
      rate_(std::max(static_cast<double>(sample_rate), 1.0)),
      build_arg_(build_arg),
      part_b_(layer != 0),
      slot_(slot) {
  reset();
}

void GranularEngine::reset() {
  std::ranges::fill(voices_, GrainVoice{});
  std::ranges::fill(grains_, Grain{});
  // Index order, so the first grain taken is the last index.
  for (std::size_t i = 0; i < free_.size(); ++i) free_[i] = static_cast<std::uint16_t>(i);
  free_count_ = free_.size();
  std::ranges::fill(memo_, 0.0f);
  std::ranges::fill(memo_stamps_, 0u);
  // With all stamps at 0 and the generation at 1, no memo entry counts as filled.
  memo_generation_ = 1;
  memo_step_ = 0.0f;
  memo_window_ = 0;
}

std::size_t GranularEngine::heap_bytes() const {
  return grains_.capacity() * sizeof(Grain) + free_.capacity() * sizeof(std::uint16_t) +
         memo_.capacity() * sizeof(float) + memo_stamps_.capacity() * sizeof(std::uint32_t) +
         sample_.recordings.capacity() * sizeof(MaterialRef) + sample_.zones.capacity() * sizeof(PreparedZone);
}

// Grains of the voice's previous note stay in its active list until start_note returns them, so
// another voice can still take them in between.
void GranularEngine::note_on(unsigned voice, const SourceNote& note) {
  GrainVoice& v = voices_[engine_voice(voice)];
  v.trigger = true;
  v.note = note.pitch;
  v.velocity = std::min<std::uint8_t>(common::saturating_nearest<std::uint8_t>(note.velocity * 127.0), 127);
  v.seed = note.id;
  v.group = note.group;
  v.released = false;
}

// Release only stops new onsets; grains already sounding run on to the end of their windows.
void GranularEngine::note_off(unsigned voice) { voices_[engine_voice(voice)].released = true; }

float GranularEngine::cost(const SourceParams& params, std::uint8_t quality) const {
  return sample_source_cost(params, quality);
}

void GranularEngine::release_grain(std::uint16_t index) {
  if (free_count_ < free_.size()) free_[free_count_++] = index;
}

// A grain for `voice`: the free list's last entry, else the oldest grain of
// the other voice holding the fewest (never the caller's own). kNoGrain when
// there is none to take.
std::uint16_t GranularEngine::take_grain(unsigned voice) {
  if (free_count_ > 0) return free_[--free_count_];
  unsigned victim = kEngineVoices;
  for (unsigned other = 0; other < kEngineVoices; ++other) {
    // A voice without grains has nothing to give. Among equals the lowest voice wins, since only a
    // smaller count replaces the victim: counts of 5, 3 and 3 pick the second voice.
    if (other == voice || voices_[other].active_count == 0) continue;
    if (victim == kEngineVoices || voices_[other].active_count < voices_[victim].active_count) victim = other;
  }
  if (victim == kEngineVoices) return kNoGrain;
  GrainVoice& from = voices_[victim];
  const std::uint16_t index = from.active[0];
  // Moving the rest down keeps the list oldest first. The index passes straight to the caller
  // without touching the free stack.
  std::copy(from.active.begin() + 1, from.active.begin() + from.active_count, from.active.begin());
  --from.active_count;
  return index;
}

float GranularEngine::window_at(const Grain& g) {
  // Grains begun under an earlier shape or step, and those older than the memo reaches, work out
  // their window directly.
  if (g.window != memo_window_ || g.phase_step != memo_step_ || g.age >= kWindowMemo) {
    return grain_window(g.window, g.phase);
  }
  if (memo_stamps_[g.age] != memo_generation_) {
    memo_[g.age] = grain_window(g.window, g.phase);
    memo_stamps_[g.age] = memo_generation_;
  }
  return memo_[g.age];
}

void GranularEngine::start_note(GrainVoice& v) {
  // The old grains go back before the count is cleared, or their indexes would be lost to the
  // pool.
  for (std::uint16_t i = 0; i < v.active_count; ++i) release_grain(v.active[i]);
  v.active_count = 0;
  const ZonePick z = sample_.pick_zone(std::min<std::uint8_t>(common::saturating_nearest<std::uint8_t>(v.note), 127), v.velocity);
  v.root = z.root;
  v.tune = z.tune;
  // The zone's gain is in decibels: -6.0206 dB gives 2 to the power -1, a factor of 0.5.
  v.gain = static_cast<float>(exp2_series(static_cast<double>(z.gain) / 6.020599913279624));
  v.start = z.start;
  v.end = z.end;
  v.recording = z.recording;
  // Restarting the counter makes the scatter draws repeat for the same note, and clock and onset
  // both at 0 start the first grain on the first sample.
  v.counter = 0;
  v.clock = 0;
  v.next_onset = 0;
  v.trigger = false;
}

void GranularEngine::render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
                            std::optional<std::span<const float>>, std::span<float> output) {
  const auto* p = std::get_if<SampleExtras>(&params);
  if (p == nullptr) {
    // This return comes before the trigger is looked at, so a pending note waits for a later
    // block.
    std::ranges::fill(output, 0.0f);
    return;
  }
  const unsigned vi = engine_voice(voice);
  GrainVoice& v = voices_[vi];
  if (v.trigger) start_note(v);
  const Recording* rec = sample_.recording(v.recording);
  if (rec == nullptr) {
    std::ranges::fill(output, 0.0f);
    return;
  }
  const FrameReader reader(*rec);
  const auto f = static_cast<double>(reader.frames);
  const double rs = rec->rate > 1.0f ? static_cast<double>(rec->rate) : rate_;
  const auto neighbour = [](std::int64_t i, int k) { return i + k; };

  // Per-block values.
  const std::uint64_t interval = granular_interval(rate_, p->gdens);
  const std::uint16_t limit = granular_limit(p->glimit, p->quality);
  const float offset = sample_unison_offset(vi, p->unison, p->spread1, p->spread2);
  const double region = std::max(static_cast<double>(v.end) - static_cast<double>(v.start), 1.0);
  // With no unison offset, a position of 0.25 in a zone from 1000 to 5000 centres on frame 2000.
  const double centre = std::min(std::max(static_cast<double>(p->pos + offset), 0.0), 1.0) * region + v.start;
  const float semis = (pitch.start + 69.0f - v.root) + v.tune * 0.01f;
  const double ratio = exp2_series(static_cast<double>(semis) / 12.0);
  // A 44100 Hz recording at a 48000 Hz output contributes a factor of 0.91875. A scan of 0 holds
  // each grain on one spot.
  const auto increment = static_cast<float>(
      (rs / rate_) * ((static_cast<double>(p->a4) / 440.0) * (ratio * static_cast<double>(p->scan))));
  // 1 first, so a NaN size gives one-sample grains rather than grains whose
  // phase never reaches the end.
  const double length = std::max(1.0, static_cast<double>(p->gsize) * rate_);
  const auto phase_step = static_cast<float>(1.0 / length);
  if (p->gwin != memo_window_ || phase_step != memo_step_) {
    memo_window_ = p->gwin;
    memo_step_ = phase_step;
    // A new generation voids the whole memo without clearing it. When the count wraps to 0, old
    // stamps could match again, so they are wiped and counting resumes at 1.
    if (++memo_generation_ == 0) {
      std::ranges::fill(memo_stamps_, 0u);
      memo_generation_ = 1;
    }
  }
  const double spray = rs * static_cast<double>(p->gspray);
  const double last = std::max(f, 1.0) - 1.0;
  const std::uint64_t base = splitmix_mix(splitmix_mix(std::uint64_t{v.seed} ^ kSplitMixGolden) ^ kModulatorStream);
  // The voice fills the low three bits, the group sits above them and the grain counter starts at
  // bit 32, so the fields never overlap: group 2, voice 5 gives 21.
  const std::uint64_t tagbits = (std::uint64_t{v.group} << 3) | vi;

  for (std::size_t i = 0; i < output.size(); ++i) {
    const std::uint64_t t = v.clock + i;
    while (t >= v.next_onset) {
      // An onset held at the largest count is the last one there can be.
      const bool last_onset = v.next_onset == std::numeric_limits<std::uint64_t>::max();
      v.next_onset = grain_onset_after(v.next_onset, interval);
      // At the limit the onset is skipped, not postponed.
      const std::uint16_t index = v.released || v.active_count >= limit ? kNoGrain : take_grain(vi);
      if (index != kNoGrain) {
        const std::uint64_t draw =
            splitmix_mix(splitmix_mix(base ^ (tagbits | (std::uint64_t{v.counter} << 32))) + kSplitMixGolden);
        const double r = unit_from_bits(draw);
        Grain& g = grains_[index];
        // A draw of 0.75 lands half the spray after the centre. The clamp is to the whole
        // recording, so scatter may leave the zone.
        g.position = std::min(std::max((r * 2.0 - 1.0) * spray + centre, 0.0), last);
        g.increment = increment;
        g.phase = 0.0f;
        g.phase_step = phase_step;
        g.gain = 1.0f;
        g.window = p->gwin;
        g.age = 0;
        v.active[v.active_count++] = index;
        ++v.counter;
      }
      if (last_onset) break;
    }
    // The windows first: each is a series of its own, so the grains' series
    // overlap in the processor instead of waiting on one another.
    std::array<float, kGrainsPerVoice> windows;
    for (std::uint16_t k = 0; k < v.active_count; ++k) {
      const Grain& g = grains_[v.active[k]];
      windows[k] = window_at(g);
    }
    float sum = 0.0f;
    const std::uint16_t sounding = v.active_count;
    // j counts through the grains as they stood when the windows were read, while k follows the
    // shrinking list. If the first of A, B, C ends, the next pass has j = 1 and k = 0, and both
    // mean B.
    for (std::uint16_t j = 0, k = 0; j < sounding; ++j) {
      Grain& g = grains_[v.active[k]];
      // A grain that runs off the recording turns silent but keeps its place until its window
      // ends.
      const float s = g.position >= 0.0 && g.position < f ? read_interpolated(reader, g.position, p->quality, neighbour) : 0.0f;
      g.phase += g.phase_step;
      g.age += g.age < kWindowMemo ? 1u : 0u;
      g.position += g.increment;
      sum += windows[j] * g.gain * s;
      if (g.phase >= 1.0f) {
        // Later grains move up; k stays on the one that took this place.
        release_grain(v.active[k]);
        std::copy(v.active.begin() + k + 1, v.active.begin() + v.active_count, v.active.begin() + k);
        --v.active_count;
      } else {
        ++k;
      }
    }
    output[i] = sum * v.gain;
  }
  // The clock moves only after the loop, because each sample's time is the block's starting clock
  // plus i.
  v.clock += output.size();
}

}  // namespace pellam
