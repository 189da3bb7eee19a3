/*
 * Sounds each voice as a sum of up to 64 table sines whose levels follow a recording's analysis
 * frames. The constructor prepares the partial sets and the sine table, and playing only reads
 * them. note_on just latches the note; the first render given a SampleExtras record runs
 * start_note, which picks the zone and sets phases and scan position. render then moves the scan
 * and the phases sample by sample and refreshes the levels when the frame pair or the mask
 * changes.
 */
#include "engine/pellam/pellam-engines/spectral_engine.h"

#include <algorithm>
#include <cmath>

#include "common/saturating.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/sample_engine.h"

namespace pellam {
namespace {

// A bin past the frame's end counts as silent, so a short frame is not read out of bounds.
float spectral_bin_value(const SpectrumFrame& frame, std::uint32_t bin) { return bin < frame.size() ? frame[bin] : 0.0f; }

}  // namespace

SpectralEngine::SpectralEngine(float sample_rate, std::uint32_t build_arg, MaterialRef material,
                               const CurveSet& tables, std::uint8_t layer, std::uint8_t slot)
    : sample_(PreparedSample::from_material(material)),
      rate_(std::max(static_cast<double>(sample_rate), 1.0)),
      build_arg_(build_arg),
      part_b_(layer != 0),
      slot_(slot) {
  partial_sets_ = prepare_partial_sets(sample_.recordings, tables.points, layer != 0, slot, sample_rate);
  for (std::size_t i = 0; i < sine_.size(); ++i) {
    // 0.0009765625 is 1/1024, so the table spans exactly one turn and entry 256 is a quarter turn.
    sine_[i] = sin_turns_f32(static_cast<float>(i) * 0.0009765625f);
  }
}

std::size_t SpectralEngine::heap_bytes() const {
  // Capacities rather than sizes, since reserved room takes memory too; the frames behind
  // set.analysis are not counted.
  std::size_t bytes = sample_.recordings.capacity() * sizeof(MaterialRef) +
                      sample_.zones.capacity() * sizeof(PreparedZone) +
                      partial_sets_.capacity() * sizeof(PartialSet);
  for (const PartialSet& set : partial_sets_) bytes += set.partials.capacity() * sizeof(SamplePartial);
  return bytes;
}

void SpectralEngine::reset() { std::ranges::fill(voices_, SpectralVoice{}); }

void SpectralEngine::note_on(unsigned voice, const SourceNote& note) {
  SpectralVoice& v = voices_[engine_voice(voice)];
  // The zone and scan start wait for render, because position and spread arrive with its
  // parameters; a second note before then replaces this one.
  v.trigger = true;
  v.note = note.pitch;
  // Saturation alone would allow 255: a velocity of 2.0 gives 254, which is then held to 127.
  v.velocity = std::min<std::uint8_t>(common::saturating_nearest<std::uint8_t>(note.velocity * 127.0), 127);
}

float SpectralEngine::cost(const SourceParams& params, std::uint8_t quality) const {
  return sample_source_cost(params, quality);
}

void SpectralEngine::start_note(SpectralVoice& v, unsigned index, const SampleExtras& p) {
  const ZonePick z = sample_.pick_zone(std::min<std::uint8_t>(common::saturating_nearest<std::uint8_t>(v.note), 127), v.velocity);
  v.recording = z.recording;
  v.root = static_cast<double>(z.root);
  v.tune = z.tune;
  // 6.0206 dB is a doubling, so a zone gain of -6.0206 gives a factor of 0.5.
  v.gain = static_cast<float>(exp2_series(static_cast<double>(z.gain) / 6.020599913279624));
  // Cleared first, so no partial of the previous note survives where the new recording has fewer.
  v.phases.fill(0.0);
  v.amps.fill(0.0f);
  double last_frame = 0.0;
  if (v.recording < partial_sets_.size()) {
    const PartialSet& set = partial_sets_[v.recording];
    const std::size_t count = std::min(set.partials.size(), kSpectralPartials);
    for (std::size_t j = 0; j < count; ++j) {
      v.phases[j] = set.partials[j].phase;
      v.amps[j] = set.partials[j].amplitude;
    }
    if (set.analysis != nullptr && !set.analysis->frames.empty()) {
      last_frame = static_cast<double>(set.analysis->frames.size() - 1);
    }
  }
  const float offset = sample_unison_offset(index, p.unison, p.spread1, p.spread2);
  // With 101 frames, pos 0.5 and no offset, the scan starts at frame 50; the clamp keeps a unison
  // offset from starting it outside the recording.
  v.position = last_frame * std::min(std::max(static_cast<double>(p.pos + offset), 0.0), 1.0);
  // No frame that passes render's range test is -1, so the first sounding sample recomputes the
  // amplitudes.
  v.cached_frame = -1;
  v.cached_next = -1;
  v.cached_mask = -1.0f;
  v.trigger = false;
}

void SpectralEngine::render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
                            std::optional<std::span<const float>>, std::span<float> output) {
  const auto* p = std::get_if<SampleExtras>(&params);
  // Returns before the trigger is looked at, so a pending note waits for the next SampleExtras
  // block.
  if (p == nullptr) {
    std::ranges::fill(output, 0.0f);
    return;
  }
  const unsigned index = engine_voice(voice);
  SpectralVoice& v = voices_[index];
  if (v.trigger) start_note(v, index, *p);
  const PartialSet* set = v.recording < partial_sets_.size() ? &partial_sets_[v.recording] : nullptr;
  if (set == nullptr || set->partials.empty() || set->analysis == nullptr || set->analysis->frames.empty()) {
    std::ranges::fill(output, 0.0f);
    return;
  }
  const std::size_t partials = std::min(set->partials.size(), kSpectralPartials);
  const std::span<const SpectrumFrame> frames = set->analysis->frames;
  const auto frame_count = static_cast<std::uint64_t>(frames.size());

  // Per-block values. A partial's phase advance is the same every sample of
  // the block, so it is worked out once here.
  const double c =
      exp2_series((static_cast<double>(v.tune) * 0.01 + (static_cast<double>(pitch.start) + 69.0 - v.root)) / 12.0) *
      (static_cast<double>(p->a4) / 440.0);
  std::array<double, kSpectralPartials> advance{};
  // At a4 440 and tune 0, a pitch.start of 3 is note 72; over root 60 that makes c 2, and each
  // partial advances at twice its frequency.
  for (std::size_t j = 0; j < partials; ++j) advance[j] = set->partials[j].frequency * c / rate_;
  const double step = 1.0 / spectral_hop(p->quality);
  // 64 partials give 0.125; the return on an empty set above keeps the count from being zero.
  const float g = 1.0f / std::sqrt(static_cast<float>(partials));
  const float mask = p->mask;

  for (float& out : output) {
    if (!p->freeze) v.position += step;
    const std::int64_t k = common::saturating_floor<std::int64_t>(v.position);
    // The cast turns a negative k into a huge value, so one test covers both ends.
    if (static_cast<std::uint64_t>(k) >= frame_count) {
      out = 0.0f;
      continue;
    }
    // On the last frame m equals k, so the frame blends with itself instead of reading past the
    // end.
    const std::int64_t m = std::min(static_cast<std::int64_t>(frame_count - 1), k + 1);
    if (k != v.cached_frame || m != v.cached_next || mask != v.cached_mask) {
      const auto f = static_cast<float>(v.position - static_cast<double>(k));
      const SpectrumFrame& fa = frames[static_cast<std::size_t>(k)];
      const SpectrumFrame& fb = frames[static_cast<std::size_t>(m)];
      for (std::size_t j = 0; j < partials; ++j) {
        const SamplePartial& partial = set->partials[j];
        const float a = spectral_bin_value(fa, partial.bin);
        const float b = spectral_bin_value(fb, partial.bin);
        // A weight of 0.25 at mask 0.5 scales by 1 - 0.75 * 0.5 = 0.625; mask 0 leaves the level
        // alone.
        v.amps[j] = (1.0f - (1.0f - partial.mask_weight) * mask) * (a + (b - a) * f);
      }
      v.cached_frame = k;
      v.cached_next = m;
      v.cached_mask = mask;
    }
    float sum = 0.0f;
    for (std::size_t j = 0; j < partials; ++j) {
      double& phase = v.phases[j];
      phase += advance[j];
      // Drops whole turns, even when a high partial advances by more than one per sample.
      phase -= std::floor(phase);
      const double x = phase * 1024.0;
      const std::uint64_t idx = common::saturating_trunc<std::uint64_t>(x);
      const std::size_t i0 = idx & 1023u;
      // Entry 1023 blends towards entry 0, which closes the turn.
      const std::size_t i1 = (idx + 1) & 1023u;
      // The fraction past idx rather than past idx AND 1023: the same below a
      // whole turn, and a phase that wraps up to exactly 1 reads sine[0]
      // instead of sine[0] plus 1024 table steps.
      const auto d = static_cast<float>(x - static_cast<double>(idx));
      sum += (sine_[i0] + (sine_[i1] - sine_[i0]) * d) * v.amps[j];
    }
    out = sum * g * v.gain;
  }
}

}  // namespace pellam
