#pragma once
// The Norb44 voice's controls and its pool: the voice settings, the test
// that chooses between the plain and the full path, the routing of a key
// to parts A and B by keyboard mode, and the note path that starts, steals
// and releases the sixteen voices.
//
// Every reader comes in two forms: under a map of values (for callers off
// the audio thread and for tests) and under the engine's bound value slots
// through a binding made once per design, which allocates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/pellam/pellam-play/scale_quantiser.h"
#include "engine/src/control.h"
#include "engine/src/engine/norb44_glide.h"
#include "engine/src/engine/norb44_racks.h"
#include "engine/src/engine/norb44_state.h"
#include "engine/src/engine_design.h"
#include "engine/src/norb44_settings.h"
#include "engine/src/trimmed_values.h"

namespace engine {

struct Norb44VoiceSettings {
  double a_amp_vel = 0.0;
  double b_amp_vel = 0.0;
  double a_amp_curve = 0.0;
  double b_amp_curve = 0.0;
  std::uint64_t voice_mode = 0;  // 0 Poly, 1 Mono, 2 Legato
  std::uint64_t polyphony = 1;  // 1..32; the pool plays at most 16
  std::uint64_t steal = 0;  // 0 Oldest, 1 Quietest, 2 Lowest, 3 Highest
  std::uint64_t priority = 0;  // 0 Last, 1 Lowest, 2 Highest
  double concert_pitch = 0.0;  // Hz
  double quick_tone = 0.0;
  double quick_length = 0.0;
  double quick_motion = 0.0;
  double quick_space = 0.0;
  double key_root = 0.0;  // unrounded
  float glide_time = 0.0f;  // s
  Norb44GlideCurve glide_curve = Norb44GlideCurve::kLinear;
  bool glide_only_legato = false;
  // Never Custom: the chunk render puts in the Sound's own mask when the
  // scale row reads Custom.
  pellam::ScaleQuantiser scale;
  bool a_amp_gate = false;
  bool b_amp_gate = false;
  bool pitch_snap = false;

  bool operator==(const Norb44VoiceSettings&) const = default;
};

inline constexpr std::size_t kNorb44RouteSlots = 64;

// Every control the path choice reads, read in one fixed order.
struct Norb44PathReads {
  Norb44VoiceSettings voice;
  struct Route {
    double source = 0.0;
    double destination = 0.0;
    double amount = 0.0;
  };
  std::array<Route, kNorb44RouteSlots> routes{};
  double xy_mode = 0.0;
  std::array<double, kNorb44RouteSlots> curves{};
  Norb44RackReads racks;
};

Norb44VoiceSettings read_voice_settings(const EngineDesign& design, const ControlValues& values);

// Whether the modulation plan, a voice control away from its neutral value,
// the XY pad or a route curve calls the full path in.
bool modulation_in_use(const EngineDesign& design, const ControlValues& values);
// Every control the path choice reads, under a map of values.
Norb44PathReads norb44_path_reads(const EngineDesign& design, const ControlValues& values);
// The same on controls already read, in a design that has the modulation
// stage or not.
bool norb44_modulation_in_use(bool has_modulation_stage, const Norb44PathReads& reads);

// The whole choice: modulation, the effect racks or a Sound call the full
// path in. No Sound can be applied in this build.
bool norb44_full_path_wanted(const EngineDesign& design, const ControlValues& values);

// The path choice's controls bound to the engine's slots once per design.
class Norb44PathSlots {
 public:
  Norb44PathSlots() = default;
  Norb44PathSlots(const EngineDesign& design, const TrimmedSlots& slots);

  // As norb44_full_path_wanted under the values in force. Allocates nothing.
  bool full_path_wanted(const TrimmedSlots& values) const;
  // Every control the choice reads, under the values in force, for a caller
  // that needs the reads themselves (the full path's block). Allocates
  // nothing.
  Norb44PathReads reads(const TrimmedSlots& values) const;
  bool modulation_stage() const { return modulation_stage_; }
  bool effects_stage() const { return effects_stage_; }

 private:
  std::vector<Norb44SettingsSlots::Source> sources_;
  bool modulation_stage_ = false;
  bool effects_stage_ = false;
};

// The parts a key plays: up to two indexes, A (0) before B (1).
struct Norb44Parts {
  std::array<std::uint64_t, 2> part{};
  std::size_t count = 0;

  std::span<const std::uint64_t> view() const& { return {part.data(), count}; }
  // A view of a temporary would dangle (a range-for over a call's result).
  std::span<const std::uint64_t> view() const&& = delete;
};

Norb44Parts parts_for_note(std::uint64_t mode, double note, double split);
bool voice_matches_note(const Norb44State& state, std::uint64_t part, double note);
// The held notes of `part`, in press order, into `out`; how many there were
// (at most out's size are written).
std::size_t held_notes_for_part(const Norb44State& state, std::uint64_t part,
                                std::span<double> out);

// One step over the pool from `cursor`: the next voice whose gate is off,
// with the cursor moved past it; none at the end.
std::optional<std::size_t> next_released_voice(std::span<const PoolVoice> voices,
                                               std::size_t& cursor);

// Scales cutoffs, amp envelope times and the spring and delay sends and
// mixes by the quick tone, length and space.
void quick_controls_to_settings(Norb44GlobalSettings& settings, const Norb44VoiceSettings& voice);

// ---- notes ----

// One key down, on the path chosen from `values` (the engine passes none):
// with modulation, racks or a Sound in use the full path would run, which
// this build stands in for with the plain path.
void norb44_note_on(Norb44State& state, const EngineDesign& design, double note,
                    double sample_rate, const ControlValues& values);
// The same with the settings and the path choice already read (the slot
// form's caller). Allocates nothing.
void norb44_note_on(Norb44State& state, double note, double sample_rate,
                    const Norb44GlobalSettings& settings, bool full_path);

// One key up. The full path's Mono and Legato retarget needs the
// modulation state, which this build never has.
void norb44_note_off(Norb44State& state, double note);
void norb44_all_notes_off(Norb44State& state);

}  // namespace engine
