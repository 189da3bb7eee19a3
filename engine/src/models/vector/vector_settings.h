#pragma once
// What the Vector reads of its controls, once per note event and block, and
// the two figures it takes from the design's manual (the polyphony and the
// chorus's low-pass).
//
// Two forms give the same record. The map form reads the design and a map
// of values through the group readers, for tests and tools; the slot form
// reads the engine's value slots through a binding made once per design
// and allocates nothing, so the note and block paths may call it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/documents/manual_model.h"

namespace engine {

inline constexpr std::size_t kVectorOscCount = 4;
inline constexpr std::size_t kVectorPointCount = 5;
inline constexpr std::size_t kVectorMaxVoices = 16;
inline constexpr std::uint64_t kVectorDefaultVoices = 8;
inline constexpr double kVectorDefaultChorusCutoff = 7000.0;

struct VectorPoint {
  double x = 0.0;
  double y = 0.0;

  bool operator==(const VectorPoint&) const = default;
};

// One oscillator, as `read_vector_osc` reads it.
struct VectorOsc {
  std::size_t wave = 0;  // 0..31
  double coarse = 0.0;   // semitones
  double fine = 0.0;     // cents
  double level = 0.0;

  bool operator==(const VectorOsc&) const = default;
};

// One envelope, as `read_adsr_vector` reads it: times in seconds.
struct VectorAdsr {
  double attack = 0.0;
  double decay = 0.0;
  double sustain = 0.0;
  double release = 0.0;

  bool operator==(const VectorAdsr&) const = default;
};

struct VectorSettings {
  std::array<VectorOsc, kVectorOscCount> osc{};  // A, B, C, D
  VectorAdsr feg;
  VectorAdsr aeg;
  double vec_x = 0.0;  // 0 holds A and C, 1 holds B and D
  double vec_y = 0.0;  // 0 holds C and D, 1 holds A and B
  double vcf_cut = 0.0;  // Hz
  double vcf_res = 0.0;
  double vcf_env = 0.0;  // five octaves at 1
  double vcf_key = 0.0;  // an octave per octave at 1
  double volume = 0.0;   // gain 1.4 x volume^2
  double bend = 0.0;
  double bend_range = 0.0;  // semitones
  double mod_wheel = 0.0;
  double tuning = 0.0;  // cents
  std::array<VectorPoint, kVectorPointCount> points{};
  double venv_rate = 0.001;  // seconds from point 1 to point 5
  double venv_depth = 0.0;
  std::uint64_t venv_dir = 0;   // 0 forward, 1 reverse, 2 there and back
  std::uint64_t venv_mode = 0;  // 0 each voice its own, 1 shared from silence, 2 shared and free
  bool venv_loop = false;
  bool venv_hold = false;
  std::uint64_t lfo_wave = 0;  // 0 triangle, 1 saw, 2 square, 3 sample and hold
  double lfo_rate = 0.0;       // Hz
  double lfo_depth = 0.0;
  double lfo_delay = 0.0;  // seconds of fade-in
  bool lfo_pitch = false;
  bool lfo_filter = false;
  bool lfo_vec = false;
  bool chorus_on = false;
  bool mono = false;

  bool operator==(const VectorSettings&) const = default;
};

// `values`: the trimmed values with the overrides laid over them.
VectorSettings vector_settings(const EngineDesign& design, const ControlValues& values);

// Every control the Vector reads, in the order the slot form takes them.
inline constexpr std::size_t kVectorControlCount = 60;
std::span<const std::string_view, kVectorControlCount> vector_control_names();

// The slot of every control the settings read, found once per design.
class VectorSettingsBinding {
 public:
  VectorSettingsBinding() = default;
  explicit VectorSettingsBinding(const TrimmedSlots& slots);

  std::span<const std::optional<std::size_t>, kVectorControlCount> sources() const { return sources_; }

 private:
  std::array<std::optional<std::size_t>, kVectorControlCount> sources_{};
};

// Equal to the map form under the values the slots were refreshed from.
VectorSettings vector_settings(const VectorSettingsBinding& binding, const TrimmedSlots& values);

// ---- what the manual states ---------------------------------------------------------

// Every word's slug occurs in the slug of the value's name and its block's
// name joined; true for no words.
bool value_mentions_all(const ModelValue& value, std::span<const std::string_view> words);

// The polyphony the manual states: the first value naming both "voice" and
// "count" gives its first number, rounded and held to 1..16; 8 when no value
// names them or that one has no number.
std::uint64_t vector_voice_limit(const ManualModel& manual);

// The chorus's low-pass in Hz, 200 to 20,000, from the first value naming
// "chorus" and "cutoff" in hertz or kilohertz (megahertz passed over);
// 7,000 when none does or its number is not above 0.
double parse_frequency_reading(const ManualModel& manual);

}  // namespace engine
