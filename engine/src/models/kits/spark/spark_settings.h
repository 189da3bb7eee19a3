#pragma once
// What the Spark reads of its controls, once per note or render call: the
// four voice knobs, the output pots (volume, decay, tone), the accent and
// the pattern selector. The slot form reads the slots bound once per design
// (the audio thread); the map form reads a design and a map of overrides
// (tests and tools) and gives the same record.

#include <array>
#include <cstddef>
#include <optional>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/kits/runtime/kit_voice.h"
#include "engine/src/models/kits/spark/spark_voices.h"

namespace engine {

// The controls as `control_value` reads them (a control the design lacks
// reads 0); the knobs' 0 to 10 scales are applied where they are used.
struct SparkSettings {
  std::array<double, kSparkVoiceCount> voices{};  // "voice_" and the row's id
  double out_volume = 0.0;
  double out_decay = 0.0;
  double out_tone = 0.0;
  double accent = 0.0;
  double pattern = 0.0;

  bool operator==(const SparkSettings&) const = default;
};

// The controls' slots, found once per design.
class SparkBinding {
 public:
  SparkBinding() = default;
  explicit SparkBinding(const TrimmedSlots& values);

  SparkSettings read(const TrimmedSlots& values) const;

 private:
  std::array<std::optional<std::size_t>, kSparkVoiceCount> voices_{};
  std::optional<std::size_t> out_volume_, out_decay_, out_tone_, accent_, pattern_;
};

// The design's values with `overrides` laid over them.
SparkSettings spark_settings(const EngineDesign& design, const ControlValues& overrides);

// The output gain: the volume pot over its 0 to 10 scale.
double spark_gain(const SparkSettings& settings);

// What a pattern's accented steps strike with: 1 to 2 over the accent pot.
double spark_accent(const SparkSettings& settings);

// The params of a strike of `row` (0 to 3) with accent multiplier `accent`
// (1.0 for a note): the voice knob scales the row's gain, the decay pot
// runs from the row's shortest fall at 0 through its own at 4 to its
// longest at 10, and the tone pot sets the tone.
KitVoiceParams spark_voice_params(const SparkSettings& settings, std::size_t row, double accent);
KitVoiceParams spark_voice_params(const EngineDesign& design, std::size_t row, const ControlValues& overrides,
                                  double accent);

}  // namespace engine
