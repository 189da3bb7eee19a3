#include "engine/pellam/pellam-engines/harmonic_engine.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>

#include "engine/pellam/pellam-core/flush.h"
#include "engine/pellam/pellam-core/splitmix64.h"
#include "engine/pellam/pellam-dsp/series_math.h"
#include "engine/pellam/pellam-engines/unison_layout.h"
#include "engine/pellam/pellam-engines/value_guards.h"

namespace pellam {
namespace {

// log2(10) / 20: dB to a power of two.
constexpr double kDbToOctaves = 0.1660964047443681;
// The golden ratio's fraction: start phases spread by it never line up.
constexpr double kGoldenFraction = 0.6180339887498949;

// Partials the quality allows, capped by the limit and the engine's own cap
// (0: none); may be 0.
std::uint16_t harmonic_partial_count(std::uint8_t quality, std::uint16_t limit, std::uint16_t cap) {
  const std::uint16_t by_quality = quality == 0 ? 64 : (quality == 1 ? 256 : 512);
  std::uint16_t count = std::min(by_quality, limit);
  if (cap != 0 && cap < count) count = cap;
  return count;
}

// How many partials, counted from the first, lie below `half_rate` at
// frequency f: partial j + 1 sounds while half_rate > f (j + 1). Starts from
// the previous sample's answer, which is almost always right already. No
// frequency (a pitch that was not a number) sounds no partial.
std::uint16_t harmonic_partials_below(double f, double half_rate, std::uint16_t count, std::uint16_t guess) {
  if (!(f > 0.0)) return 0;
  std::uint16_t m = std::min(guess, count);
  while (m > 0 && !(half_rate > f * static_cast<double>(m))) --m;
  while (m < count && half_rate > f * static_cast<double>(m + 1)) ++m;
  return m;
}

}  // namespace

HarmonicSpectrum spectrum_b_levels(const CurveSet& tables, std::uint8_t layer, std::uint8_t index) {
  // "a.hm" and up to three digits: built in place, no allocation.
  char key[8] = {layer == 0 ? 'a' : 'b', '.', 'h', 'm'};
  std::size_t length = 4;
  const unsigned number = static_cast<unsigned>(index) + 1;
  if (number >= 100) key[length++] = static_cast<char>('0' + number / 100);
  if (number >= 10) key[length++] = static_cast<char>('0' + number / 10 % 10);
  key[length++] = static_cast<char>('0' + number % 10);

  HarmonicSpectrum levels{};
  const auto found = tables.spectra.find(std::string_view(key, length));
  if (found == tables.spectra.end()) {
    levels.fill(1.0f);
    return levels;
  }
  const std::size_t n = std::min(found->second.size(), kHarmonicPartials);
  for (std::size_t i = 0; i < n; ++i) levels[i] = clamp_or(found->second[i], 0.0f, 1.0f, 0.0f);
  return levels;
}

float partial_tilt_gain(float tilt, std::uint16_t n) {
  return static_cast<float>(
      exp2_series(static_cast<double>(tilt) * log2_series(static_cast<double>(n)) * kDbToOctaves));
}

HarmonicEngine::HarmonicEngine(float sample_rate, std::uint32_t build_arg, const EngineCaps& caps,
                               const MaterialRef& material, const CurveSet& tables, std::uint8_t layer,
                               std::uint8_t slot)
    : rate_(static_cast<double>(sample_rate) >= 1.0 ? static_cast<double>(sample_rate) : 1.0),
      build_arg_(build_arg),
      partial_cap_(caps.partials),
      slot_(slot),
      tables_(&harmonic_tables()),
      spectrum_a_(spectrum_b_levels(tables, layer, slot)) {
  if (material != nullptr && material->analysis != nullptr) {
    const auto& peaks = material->analysis->partials;
    const std::size_t n = std::min(peaks.size(), kHarmonicPartials);
    float largest = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      // A peak that is not finite would make every level NaN: it counts as
      // silent, as a negative one does.
      const float amp = peaks[i].amp;
      spectrum_b_[i] = std::isfinite(amp) && amp > 0.0f ? amp : 0.0f;
      largest = std::max(largest, spectrum_b_[i]);
    }
    if (largest > 0.0f) {
      for (float& level : spectrum_b_) level /= largest;
    }
  }
  for (std::size_t k = 0; k < kHarmonicPartials; ++k) {
    const double x = static_cast<double>(k + 1) * kGoldenFraction;
    start_phase_[k] = static_cast<float>(x - std::floor(x));
  }
  reset();
}

void HarmonicEngine::reset() {
  active_.fill(false);
  voice_phase_.fill(0.0);
  cache_.fill(HarmonicCache{});
  tilt_gain_key_ = std::numeric_limits<float>::quiet_NaN();
  tilt_gain_count_ = 0;
  tilt_gain_.fill(0.0f);
  mixed_ = spectrum_a_;
  parity_gain_.fill(1.0f);
  for (HarmonicSpectrum& levels : levels_) levels.fill(0.0f);
}

void HarmonicEngine::note_on(unsigned voice, const SourceNote& note) {
  const unsigned v = engine_voice(voice);
  if (!active_[v] || onset_restarts(note.onset)) {
    std::uint64_t state = voice_seed(note, kPhaseStream, slot_, v);
    voice_phase_[v] = static_cast<double>(static_cast<float>(draw_uniform(state)));
  }
  active_[v] = true;
}

void HarmonicEngine::compute_levels(unsigned v, const HarmonicExtras& params, float tilt, std::uint16_t count,
                                    std::uint16_t nyquist_count) {
  const float morph = clamp_or(params.morph, 0.0f, 1.0f, 0.0f);
  for (std::size_t i = 0; i < kHarmonicPartials; ++i) {
    mixed_[i] = spectrum_a_[i] + (spectrum_b_[i] - spectrum_a_[i]) * morph;
  }
  const float p = clamp_or(params.parity, -1.0f, 1.0f, 0.0f);
  if (p == 0.0f) {
    std::fill_n(parity_gain_.begin(), count, 1.0f);
  } else {
    const double pd = p;
    const float g = static_cast<float>(exp2_series(-100.0 * pd * pd * kDbToOctaves));
    // i counts from 0: partial number i + 1. Positive parity thins the even
    // partials, negative the odd ones from the third on.
    for (std::size_t i = 0; i < count; ++i) {
      const bool even_number = (i % 2) == 1;
      const bool thinned = p > 0.0f ? even_number : (!even_number && i > 0);
      parity_gain_[i] = thinned ? g : 1.0f;
    }
  }
  if (!(tilt == tilt_gain_key_ && count <= tilt_gain_count_)) {
    // partial_tilt_gain with the partial's logarithm read from the table.
    for (std::size_t i = 0; i < count; ++i) {
      tilt_gain_[i] =
          static_cast<float>(exp2_series(static_cast<double>(tilt) * tables_->log2_number[i + 1] * kDbToOctaves));
    }
    tilt_gain_key_ = tilt;
    tilt_gain_count_ = count;
  }
  HarmonicSpectrum& levels = levels_[v];
  float sum = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    levels[i] = mixed_[i] * parity_gain_[i] * tilt_gain_[i];
    if (i < nyquist_count) sum += std::fabs(levels[i]);
  }
  if (sum > 0.0f) {
    const float scale = 1.0f / sum;
    for (std::size_t i = 0; i < count; ++i) levels[i] *= scale;
  }
  std::fill(levels.begin() + count, levels.end(), 0.0f);
  cache_[v] = HarmonicCache{
      .morph = params.morph, .parity = params.parity, .tilt = tilt, .count = count, .nyquist_count = nyquist_count};
}

void HarmonicEngine::render(unsigned voice, const SourceParams& params, const PitchLane& pitch,
                            std::optional<std::span<const float>>, std::span<float> output) {
  const auto* extras = std::get_if<HarmonicExtras>(&params);
  if (extras == nullptr) {
    std::ranges::fill(output, 0.0f);
    return;
  }
  const unsigned v = engine_voice(voice);
  const std::uint16_t c = harmonic_partial_count(extras->quality, extras->limit, partial_cap_);
  const std::uint16_t k = std::max<std::uint16_t>(c, 1);

  const float u = unison_position(v, extras->unison);
  const float tilt = clamp_or(
      extras->tilt + (extras->spread1 * u + extras->spread2 * u) * 0.25f * 24.0f, -12.0f, 12.0f, 0.0f);
  const double f_ref = clamp_or(extras->a4, 1.0f, 20000.0f, 440.0f);
  const double f0 = exp2_series(static_cast<double>(pitch.start) / 12.0) * f_ref;
  const double f1 = exp2_series(static_cast<double>(pitch.end) / 12.0) * f_ref;
  const double half_rate = 0.5 * rate_;

  std::uint16_t q = 0;
  if (half_rate > f0 && rate_ > 0.0 && f0 > 0.0) {
    q = 1;
    while (c > q && q + 1 <= k && half_rate > static_cast<double>(q + 1) * f0) ++q;
  }
  const HarmonicCache& cached = cache_[v];
  // Compared as stored: a NaN never equals, so it recomputes.
  if (!(cached.morph == extras->morph && cached.parity == extras->parity && cached.tilt == tilt &&
        cached.count == k && cached.nyquist_count == q)) {
    compute_levels(v, *extras, tilt, k, q);
  }

  const float* table = tables_->sine.data();
  const float* levels = levels_[v].data();
  const float* start = start_phase_.data();
  double phase = voice_phase_[v];
  const double n = static_cast<double>(output.size());
  std::uint16_t sounding = k;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const double f = pitch.per_sample
                         ? exp2_series(static_cast<double>(pitch.pitches[std::min<std::size_t>(i, 15)]) / 12.0) * f_ref
                         : f0 + (static_cast<double>(i) / n) * (f1 - f0);
    phase += f / rate_;
    phase -= std::floor(phase);
    // A frequency past the largest double leaves no phase to run on; the
    // voice restarts from 0 rather than staying silent for good.
    if (!(phase >= 0.0 && phase < 1.0)) phase = 0.0;
    sounding = harmonic_partials_below(f, half_rate, k, sounding);
    float sum = 0.0f;
    double number = 0.0;
    for (std::uint16_t j = 0; j < sounding; ++j) {
      number += 1.0;
      // The partial's phase in table steps, whole cycles included: x lies in
      // [0, 513), so scaling by 4096 is exact and the whole cycles drop out
      // of the low 12 bits of the step number, the same bits as cutting x
      // to its fraction first, with one conversion instead of three.
      const double x = (static_cast<double>(start[j]) + number * phase) * static_cast<double>(kHarmonicSineSteps);
      const auto whole = static_cast<std::int32_t>(x);
      const auto idx = static_cast<std::uint32_t>(whole) & (kHarmonicSineSteps - 1);
      const float frac = static_cast<float>(x - static_cast<double>(whole));
      sum += levels[j] * (table[idx] + (table[idx + 1] - table[idx]) * frac);
    }
    output[i] = flush_f32(sum);
  }
  voice_phase_[v] = phase;
}

float HarmonicEngine::cost(const SourceParams& params, std::uint8_t quality) const {
  const auto* extras = std::get_if<HarmonicExtras>(&params);
  if (extras == nullptr) return 0.0f;
  const std::uint16_t count = std::max<std::uint16_t>(harmonic_partial_count(quality, extras->limit, partial_cap_), 1);
  return static_cast<float>(count) * 3.5f;
}

std::unique_ptr<SoundEngine> make_harmonic_engine(float sample_rate, std::uint32_t build_arg, const EngineCaps& caps,
                                                  MaterialRef material, const CurveSet& tables, std::uint8_t layer,
                                                  std::uint8_t slot) {
  return std::make_unique<HarmonicEngine>(sample_rate, build_arg, caps, material, tables, layer, slot);
}

}  // namespace pellam
