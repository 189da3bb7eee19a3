#include "engine/src/models/octet/split_effect.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "common/saturating.h"
#include "engine/src/controls/manual_text.h"
#include "engine/src/models/octet/voice/octet_settings.h"

namespace engine {
namespace {

constexpr std::string_view kSplitEffectModeName = "effect_mode";
constexpr std::string_view kSplitEffectIntensityName = "effect_intensity";

// Closer than this, two rates are the same rate and the line is kept.
constexpr double kSplitEffectRateTolerance = 1e-9;

char split_lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `needle` occurs in `text`, ASCII capitals of either side taken as small.
bool split_contains_folded(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    bool match = true;
    for (std::size_t i = 0; i < needle.size() && match; ++i) {
      match = split_lower_ascii(text[at + i]) == split_lower_ascii(needle[i]);
    }
    if (match) return true;
  }
  return false;
}

double split_unit_of(std::string_view text) {
  if (split_contains_folded(text, "usec")) return 1e-6;
  if (split_contains_folded(text, "\u00b5s")) return 1e-6;
  if (split_contains_folded(text, "msec")) return 1e-3;
  return 1.0;
}

bool split_is_digit(char c) { return c >= '0' && c <= '9'; }

// The manual's texts were transcribed with a capital O for nought ("1O.5"):
// once one O stands where a digit must, every O of the text is a nought.
// An O that follows no digit or point ("Off") leaves the text as it is.
std::string split_noughts_read(std::string_view text) {
  bool transcribed = false;
  for (std::size_t i = 1; i < text.size() && !transcribed; ++i) {
    transcribed = text[i] == 'O' && (split_is_digit(text[i - 1]) || text[i - 1] == '.');
  }
  std::string read(text);
  if (transcribed) std::ranges::replace(read, 'O', '0');
  return read;
}

EnsembleBounds split_bounds_of(const std::array<double, kSplitClockFigures.size()>& periods) {
  std::array<double, kSplitClockFigures.size()> delays{};
  for (std::size_t k = 0; k < periods.size(); k += 2) {
    delays[k] = std::min(periods[k], periods[k + 1]) * kSplitStagesPerDelay;
    delays[k + 1] = std::max(periods[k], periods[k + 1]) * kSplitStagesPerDelay;
  }
  return EnsembleBounds{delays[0], delays[1], delays[2], delays[3],
                        delays[4], delays[5], delays[6], delays[7]};
}

// The mode as a position: rounded, halves away from zero, then held to
// 0..3 (negative and NaN give 0).
std::uint64_t split_mode_position(double value) {
  return std::min<std::uint64_t>(common::saturating_nearest<std::uint64_t>(value), kEnsembleEnsemble);
}

// The line as `ensemble_line_new` makes it for the rate, in the storage it
// already has: the ring is cleared in place, nothing is allocated or freed.
void split_line_rebuild(EnsembleLine& line, double rate, const EnsembleBounds& bounds) {
  std::vector<float> ring = std::move(line.buffer);
  ring.assign(kEnsembleLength, 0.0F);
  line = EnsembleLine{};
  line.buffer = std::move(ring);
  line.sample_rate = rate;
  line.bounds = bounds;
}

// A rate the comparisons can trust: NaN is neither the line's rate nor
// another one, and at an infinite rate nothing would sweep.
double split_effect_rate(double sample_rate) {
  return std::isfinite(sample_rate) && sample_rate >= 1.0 ? sample_rate : 1.0;
}

}  // namespace

double split_clock_figure(std::span<const ModelValue> records, std::string_view name,
                          double fallback_us) {
  const double fallback = fallback_us * 1e-6;
  const ModelValue* record = manual_value_containing(records, name);
  if (record == nullptr) return fallback;
  const double unit = split_unit_of(record->value);
  const std::string text = split_noughts_read(record->value);
  const std::string_view view(text);
  const std::size_t tilde = view.find('~');
  if (tilde == std::string_view::npos) {
    const std::optional<double> n = first_number(view);
    return n ? unit * *n : fallback;
  }
  const std::optional<double> lo = first_number(view.substr(0, tilde));
  const std::optional<double> hi = first_number(view.substr(tilde + 1));
  if (!lo) return fallback;
  // Both ends stated: the middle of the two.
  return hi ? unit * (*lo + *hi) / 2.0 : unit * *lo;
}

EnsembleBounds split_clock_figures(const EngineDesign& design) {
  std::array<double, kSplitClockFigures.size()> periods{};
  for (std::size_t k = 0; k < periods.size(); ++k) {
    periods[k] = split_clock_figure(design.manual.values, kSplitClockFigures[k].name,
                                    kSplitClockFigures[k].fallback_us);
  }
  return split_bounds_of(periods);
}

EnsembleBounds split_fallback_bounds() {
  std::array<double, kSplitClockFigures.size()> periods{};
  for (std::size_t k = 0; k < periods.size(); ++k) periods[k] = kSplitClockFigures[k].fallback_us * 1e-6;
  return split_bounds_of(periods);
}

SplitEffectBinding::SplitEffectBinding(const EngineDesign& design, const TrimmedSlots& values)
    : mode(values.slot(kSplitEffectModeName)),
      intensity(values.slot(kSplitEffectIntensityName)),
      bounds(split_clock_figures(design)) {}

SplitEffectControls split_effect_controls(const SplitEffectBinding& binding, const TrimmedSlots& values) {
  return {split_mode_position(values.value(binding.mode)), values.value(binding.intensity)};
}

SplitEffectControls split_effect_controls(const EngineDesign& design, const ControlValues& values) {
  return {split_mode_position(control_value(design.controls, kSplitEffectModeName, values)),
          control_value(design.controls, kSplitEffectIntensityName, values)};
}

void split_effect_prepare(SplitEffect& effect, double sample_rate) {
  const double rate = split_effect_rate(sample_rate);
  if (effect.ensemble) {
    split_line_rebuild(*effect.ensemble, rate, effect.binding.bounds);
  } else {
    effect.ensemble = ensemble_line_new(rate, effect.binding.bounds);
  }
}

void split_effect(SplitEffect& effect, std::span<float> block, double sample_rate,
                  const SplitEffectControls& controls) {
  if (controls.mode < kEnsembleChorus || controls.mode > kEnsembleEnsemble) return;
  const double rate = split_effect_rate(sample_rate);
  if (!effect.ensemble) {
    split_effect_prepare(effect, rate);
  } else if (!(std::abs(effect.ensemble->sample_rate - rate) < kSplitEffectRateTolerance)) {
    split_line_rebuild(*effect.ensemble, rate, effect.binding.bounds);
  }
  EnsembleLine& line = *effect.ensemble;
  for (float& sample : block) {
    // Silence in place of a sample that is not finite: in the line it would
    // come back in every echo of it for the ring's whole length.
    const float in = std::isfinite(sample) ? sample : 0.0F;
    sample = ensemble_tick(line, in, controls.mode, controls.intensity);
  }
}

}  // namespace engine
