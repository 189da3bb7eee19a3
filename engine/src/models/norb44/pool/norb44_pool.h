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
#include <string_view>
#include <vector>

#include "engine/pellam/pellam-play/scale_quantiser.h"
#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"
#include "engine/src/models/norb44/norb44_state.h"
#include "engine/src/models/norb44/rig/norb44_racks.h"
#include "engine/src/models/norb44/voice/norb44_glide.h"
#include "engine/src/models/norb44/voice/norb44_settings.h"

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

// The whole choice: modulation or the effect racks call the full path in
// (an applied Sound does too: the caller adds that).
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

// The amp-envelope controls ("a_aenv_a" ... "b_aenv_r") with the Pellam row
// each is copied into ("a.aenv.a" ...), so that a layer's own amp envelope
// runs on the voice's times. Built on first use, kept for the process; a
// control whose row the table lacks is left out.
struct Norb44AmpEnvRow {
  std::string_view control;
  std::uint16_t row = 0;
};
std::span<const Norb44AmpEnvRow> norb44_amp_env_rows();

// The Pellam base values the full path starts notes with: one per table
// row, the amp-envelope rows set from their controls and, when `mod` is
// given, the quick controls applied. Allocates: tests and callers off the
// audio thread.
std::vector<float> norb44_full_base_values(const EngineDesign& design, const ControlValues& values,
                                           Norb44ModState* mod);

// What the full path's note-on reads besides the global settings: the voice
// controls, which parts have their pattern player on, and the base values
// (amp-envelope rows set, quick controls applied).
struct Norb44FullNote {
  const Norb44VoiceSettings& voice;
  std::array<bool, 2> pattern_on{};
  std::span<const float> base;
};

// One key down, on the path chosen from `values` (the engine passes none);
// the full path builds the modulation state when it is missing.
void norb44_note_on(Norb44State& state, const EngineDesign& design, double note,
                    double sample_rate, const ControlValues& values);
// One key down on the plain path, with the settings already read.
// Allocates nothing. The full path's caller reads more and calls
// norb44_note_on_full; `full_path` changes nothing here.
void norb44_note_on(Norb44State& state, double note, double sample_rate,
                    const Norb44GlobalSettings& settings, bool full_path);
// One key down on the full path. The caller has built the modulation state
// (ensure_mod_state) with the same base values. A key whose part has its
// pattern player on only joins the held notes. Allocates nothing.
void norb44_note_on_full(Norb44State& state, double note, double sample_rate,
                         const Norb44GlobalSettings& settings, const Norb44FullNote& full);

// The full path's voice work for one key on `parts` (in order): velocity
// curve, Mono and Legato retarget, poly allocation with the steal rule,
// modulation record and glide. The pattern players call it for one part.
// Allocates nothing.
void start_note_voices(Norb44State& state, double note, std::uint64_t mode, double detune,
                       const Norb44VoiceSettings& voice, Norb44Parts parts, std::span<const float> base,
                       double velocity);

// Which voices a steal considers: those whose gate is off, or all.
enum class Norb44StealCandidates : std::uint8_t { kReleased, kAll };
// The candidate the steal rule picks, walking the pool once: 0 Oldest
// (smallest serial, and any mode above 3), 1 Quietest (smallest peak),
// 2 Lowest (smallest key) keep the earlier on a tie; 3 Highest (largest
// key) the later. None without candidates.
std::optional<std::size_t> pick_voice_to_steal(std::uint64_t mode, std::span<const PoolVoice> voices,
                                               Norb44StealCandidates candidates);

// One key up under the map of values: the full path's retarget when the
// modulation state exists.
void norb44_note_off(Norb44State& state, const EngineDesign& design, double note,
                     const ControlValues& values);
// One key up with the controls already read. With a modulation state and
// `voice` in Mono or Legato, a voice on the key moves to another held key
// of its part by note priority instead of being released. `pattern_on`
// counts only while the state has its rig: a part whose pattern player is
// on keeps its voices, which the player releases. Allocates nothing.
void norb44_note_off_full(Norb44State& state, double note, const Norb44VoiceSettings* voice,
                          std::array<bool, 2> pattern_on, std::span<const float> base);
// One key up on the plain path (no retarget, no pattern test).
void norb44_note_off(Norb44State& state, double note);
// The pattern player's note-off: every gated voice of `part` on `note`.
void release_part_key(Norb44State& state, std::uint64_t part, double note);
// Every key up at once; the last notes are kept.
void norb44_all_notes_off(Norb44State& state);

}  // namespace engine
