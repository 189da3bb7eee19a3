/*
 * Collects the Spark's control values into one record and converts that record into gains and
 * strike parameters. The record can be filled from slots bound beforehand or from a design with
 * overrides; both keep the raw pot values. Scaling and limiting happen later, in the functions
 * that use each pot, so the two ways of reading share a single set of conversions.
 */
#include "engine/src/models/kits/spark/spark_settings.h"

#include <algorithm>
#include <string>

namespace engine {
namespace {

constexpr double kSparkKnobTop = 10.0;
// The decay pot's position of each row's own fall.
constexpr double kSparkDecayMiddle = 4.0;
// Pattern accents reach only 2.0, so this ceiling matters just for callers passing more: 5 counts
// as 4.
constexpr double kSparkAccentTop = 4.0;

// Both readers build the name here, so they look for the same control for a given row.
std::string spark_voice_control(std::size_t row) {
  return "voice_" + std::string(kSparkVoiceTable[row].id);
}

// Out-of-range pots are held to the scale: 12 acts as 10 and −3 as 0.
double spark_knob(double value) { return std::clamp(value, 0.0, kSparkKnobTop); }

}  // namespace

SparkBinding::SparkBinding(const TrimmedSlots& values)
    : out_volume_(values.slot("out_volume")),
      out_decay_(values.slot("out_decay")),
      out_tone_(values.slot("out_tone")),
      accent_(values.slot("accent")),
      pattern_(values.slot("pattern")) {
  for (std::size_t r = 0; r < kSparkVoiceCount; ++r) voices_[r] = values.slot(spark_voice_control(r));
}

// The stored slots are positions found in the constructor's values, so `values` here must have the
// same slot layout.
SparkSettings SparkBinding::read(const TrimmedSlots& values) const {
  SparkSettings settings;
  for (std::size_t r = 0; r < kSparkVoiceCount; ++r) settings.voices[r] = values.value(voices_[r]);
  settings.out_volume = values.value(out_volume_);
  settings.out_decay = values.value(out_decay_);
  settings.out_tone = values.value(out_tone_);
  settings.accent = values.value(accent_);
  settings.pattern = values.value(pattern_);
  return settings;
}

// Overrides are merged once up front, and each control is then read through that merged map.
SparkSettings spark_settings(const EngineDesign& design, const ControlValues& overrides) {
  const ControlValues values = overridden_control_values(design, overrides);
  const auto read = [&](const std::string& name) { return control_value(design.controls, name, values); };
  SparkSettings settings;
  for (std::size_t r = 0; r < kSparkVoiceCount; ++r) settings.voices[r] = read(spark_voice_control(r));
  settings.out_volume = read("out_volume");
  settings.out_decay = read("out_decay");
  settings.out_tone = read("out_tone");
  settings.accent = read("accent");
  settings.pattern = read("pattern");
  return settings;
}

double spark_gain(const SparkSettings& settings) { return spark_knob(settings.out_volume) / kSparkKnobTop; }

// A pot at 5 gives 1.5; at 0 accented steps sound like the others.
double spark_accent(const SparkSettings& settings) { return 1.0 + spark_knob(settings.accent) / kSparkKnobTop; }

KitVoiceParams spark_voice_params(const SparkSettings& settings, std::size_t row, double accent) {
  const KitVoiceSpec& spec = kSparkVoiceTable[row];
  const double v = spark_knob(settings.voices[row]) / kSparkKnobTop;
  const double g = spark_knob(settings.out_decay);
  // Two straight lines meet at the row's default when the pot is at 4, so there is no jump there.
  // For a row with a shortest fall of 0.02, a default of 0.3 and a longest of 2.0, a pot at 2
  // gives 0.02 + 0.28 × 2/4 = 0.16, and at 7 it gives 0.3 + 1.7 × 3/6 = 1.15.
  const double decay =
      g <= kSparkDecayMiddle
          ? spec.decay_min + (spec.decay_default - spec.decay_min) * g / kSparkDecayMiddle
          : spec.decay_default + (spec.decay_max - spec.decay_default) * (g - kSparkDecayMiddle) /
                                     (kSparkKnobTop - kSparkDecayMiddle);
  KitVoiceParams params;
  // An accented strike may pass full scale: the mix's knee holds the output.
  params.level = spec.gain * v * std::clamp(accent, 0.0, kSparkAccentTop);
  params.tune = 0.0;
  params.attack = 0.0;
  params.decay = decay;
  // Stays at 1.0 because the accent, or a note's velocity, is already part of the level. A gain of
  // 0.8 with the knob at 5 and an accent of 1.5 gives a level of 0.6.
  params.velocity = 1.0;
  params.noise = 0.0;
  params.tone = spark_knob(settings.out_tone) / kSparkKnobTop;
  params.width = 0.5;
  params.start = 0.0;
  return params;
}

KitVoiceParams spark_voice_params(const EngineDesign& design, std::size_t row, const ControlValues& overrides,
                                  double accent) {
  return spark_voice_params(spark_settings(design, overrides), row, accent);
}

}  // namespace engine
