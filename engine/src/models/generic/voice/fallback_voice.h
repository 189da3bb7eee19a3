#pragma once
// What the two-oscillator and the duophonic voices share: their controls
// read by index, either from the slots bound once per design (the audio
// thread) or from a design and a map of values in force (tests and tools),
// so that the two forms give the same values; and the silent and
// stateless calls of their renders.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/param_readers.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/dsp/chorus.h"
#include "engine/src/dsp/numeric_conversions.h"
#include "engine/src/parts/ageing.h"
#include "engine/src/voices/voices.h"

namespace engine {

// The slot and the pot taper of each of a model's `N` controls.
template <std::size_t N>
struct FallbackControlSlots {
  FallbackControlSlots(const EngineDesign& design, const TrimmedSlots& values,
                       const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
      slots[i] = values.slot(names[i]);
      tapers[i] = taper_code_of(design.tapers, names[i]);
    }
  }
  std::array<std::optional<std::size_t>, N> slots{};
  std::array<std::uint8_t, N> tapers{};
};

// Reads the controls named by `names`, indexed by the model's enum `Id`.
// The knob reading goes through the control's taper, then through the
// character's trim of its name.
template <class Id, std::size_t N>
class FallbackControlReader {
 public:
  FallbackControlReader(const FallbackControlSlots<N>& bound, const TrimmedSlots& values,
                        const std::array<std::string_view, N>& names, const CircuitCharacter& character)
      : bound_(&bound), slots_(&values), names_(names), character_(character) {}
  FallbackControlReader(const EngineDesign& design, const ControlValues& values,
                        const std::array<std::string_view, N>& names, const CircuitCharacter& character)
      : design_(&design), map_(&values), names_(names), character_(character) {}

  bool has(Id id) const {
    return bound_ != nullptr ? bound_->slots[index(id)].has_value()
                             : reader_view(*design_).has_control(names_[index(id)]);
  }
  double value(Id id) const {
    return bound_ != nullptr ? slots_->value(bound_->slots[index(id)])
                             : control_value(design_->controls, names_[index(id)], *map_);
  }
  bool on(Id id) const { return value(id) >= 0.5; }
  double clamped(Id id, double lo, double hi) const { return clamp_to(value(id), lo, hi); }
  double taper(Id id) const {
    const std::uint8_t code =
        bound_ != nullptr ? bound_->tapers[index(id)] : taper_code_of(design_->tapers, names_[index(id)]);
    return apply_taper_code(code, value(id));
  }
  const CircuitCharacter& character() const { return character_; }
  double knob(Id id) const {
    const double v = taper(id);
    const auto trim = character_.control_trims.find(names_[index(id)]);
    return trim == character_.control_trims.end()
               ? v
               : calibrated_knob(v, trim->second.scale, trim->second.offset, trim->second.gain);
  }

 private:
  static std::size_t index(Id id) { return static_cast<std::size_t>(id); }
  const FallbackControlSlots<N>* bound_ = nullptr;
  const TrimmedSlots* slots_ = nullptr;
  const EngineDesign* design_ = nullptr;
  const ControlValues* map_ = nullptr;
  const std::array<std::string_view, N>& names_;
  const CircuitCharacter& character_;
};

// One sample of a naive oscillator, as the voices' own tick gives it, kept
// here so that the per-sample loops inline it: the frequency is held to a
// quarter of the rate (one that is not finite holds the phase); the wave
// is taken modulo 3: ramp, pulse, triangle.
inline double fallback_osc_tick(OscState& osc, double frequency, double rate) {
  const double step = std::isfinite(frequency) ? std::clamp(frequency, 0.0, rate / 4.0) : 0.0;
  osc.phase += step / rate;
  if (osc.phase >= 1.0) osc.phase -= std::floor(osc.phase);
  switch (osc.waveform % 3) {
    case 0:
      return 2.0 * osc.phase - 1.0;
    case 1:
      return osc.phase < osc.width ? 1.0 : -1.0;
    default:
      return std::fabs(osc.phase - 0.5) * 4.0 - 1.0;
  }
}

// The calls that render nothing: a voice without its model's binding or
// state stays as it is; a silent one still counts its frames.
inline void fallback_stateless_call(std::span<float> out) { std::fill(out.begin(), out.end(), 0.0F); }
inline void fallback_silent_call(GenericVoice& voice, std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0F);
  voice.sample_counter += out.size();
}

// The chorus line back to its note-on state, in place.
inline void fallback_chorus_clear(ChorusModesLine& line) {
  std::fill(line.buffer.begin(), line.buffer.end(), 0.0F);
  line.position = 0;
  line.phase_i = 0.0;
  line.phase_ii = 0.0;
}

}  // namespace engine
