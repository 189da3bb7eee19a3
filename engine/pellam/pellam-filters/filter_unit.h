#pragma once
// One filter of a Pellam layer or a rack: the circuit models, the clean
// state-variable types and the creative types all stand behind this
// interface, and the slots that hold them never look inside. Only
// constructors allocate; every operation runs on the audio thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace pellam {

inline constexpr std::uint8_t kFilterTypeCount = 18;

// The type names as the filter type rows list them, by code.
inline constexpr std::string_view FILTER_TYPE_NAMES[kFilterTypeCount] = {
    "Ladder", "Cascade", "Diode",  "Sallen-Key", "Morph SVF", "OTA",    "Low-pass",  "High-pass", "Band-pass",
    "Notch",  "Peak",    "All-pass", "Comb",     "Formant",   "Phaser", "Flanger",   "Drawn",     "Resonator"};

struct FilterSettings {
  std::uint8_t solver_on = 1;
  std::uint8_t max_iterations = 2;  // 0 counts as 1
  float tolerance = 0.0001f;
  // Not above 0: 48 kHz in the circuit types, the rate already held in the
  // others.
  float sample_rate = 48000.0f;
  float cutoff = 1000.0f;  // Hz
  float resonance = 0.0f;  // 0..1
  float drive = 0.0f;      // 0..1
  float variant = 0.0f;    // 0..1, the type's own knob
};

// The settings every factory-made unit starts from, at the given rate.
inline FilterSettings factory_filter_settings(float sample_rate) {
  FilterSettings settings;
  settings.sample_rate = sample_rate;
  return settings;
}

class FilterUnit {
 public:
  virtual ~FilterUnit() = default;

  // Takes the settings for the coming block.
  virtual void configure(const FilterSettings& settings) = 0;
  // Clears the memories; a running coefficient ramp ends at its target.
  virtual void reset() = 0;
  // Back to the state make_filter_unit left it in, at the rate it was made
  // for: settings, curve, memories and counters. Allocates nothing, so a
  // unit kept for a type can be reused on the audio thread.
  virtual void renew() = 0;
  // Filters in place. fm gives per sample a cutoff offset in octaves while
  // the index is below its length. Non-finite output samples are written 0.
  virtual void process(std::span<float> buffer, std::optional<std::span<const float>> fm) = 0;
  // Samples since the last call whose refinement stopped at the iteration
  // limit without meeting the tolerance; resets the count.
  virtual std::uint32_t take_event_count() = 0;
  // Relative work per sample at oversampling tier 0, 1 or 2.
  virtual float cost(std::uint8_t tier) const = 0;
  // A drawn curve of up to 64 points; only the Drawn type reads it.
  virtual void set_curve(std::span<const float> points) = 0;

 protected:
  FilterUnit() = default;
  FilterUnit(const FilterUnit&) = default;
  FilterUnit& operator=(const FilterUnit&) = default;
};

// What an unknown type code gets: leaves the buffer as it is, costs nothing.
class EmptyFilterUnit final : public FilterUnit {
 public:
  void configure(const FilterSettings&) override {}
  void reset() override {}
  void renew() override {}
  void process(std::span<float>, std::optional<std::span<const float>>) override {}
  std::uint32_t take_event_count() override { return 0; }
  float cost(std::uint8_t) const override { return 0.0f; }
  void set_curve(std::span<const float>) override {}
};

using FilterUnitPtr = std::unique_ptr<FilterUnit>;

// A unit of type 0..17 at the rate; any other code gives an EmptyFilterUnit.
// The circuit and clean types come configured with the factory settings; the
// creative types wait for their holder's first configure.
FilterUnitPtr make_filter_unit(std::uint8_t type, float sample_rate);

// The families behind the factory, each in its own files.
FilterUnitPtr filter_unit_new(std::uint8_t type, float sample_rate);       // circuit, 0..5
FilterUnitPtr make_clean_filter(std::uint8_t type, float sample_rate);     // clean, 6..11
FilterUnitPtr make_creative_filter(std::uint8_t type, float sample_rate);  // creative, 12..17
FilterUnitPtr make_drawn_filter(float sample_rate);                        // creative 16

}  // namespace pellam
