#pragma once
// The records every drum kit plays its voices with: a kit's static table of
// rows (one per drum voice), the nine values a voice is struck with, and the
// sounding voice itself. A voice points at its row in the kit's table, which
// lives as long as the process, so a strike copies no text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace engine {

// What a voice is struck with; a kit's builder sets the fields it does not
// read to these defaults.
struct KitVoiceParams {
  double level = 0.0;     // 0 to 1
  double tune = 0.0;      // semitones; the ratio is taken at the strike
  double attack = 0.0;    // 0 to 1, or the second tune of a `second_tune` row
  double decay = 0.0;     // seconds
  double velocity = 0.0;  // 0 to 1
  double noise = 0.0;     // 0 to 1
  double tone = 0.5;      // 0 to 1
  double width = 0.5;     // pulse width, 0.02 to 0.98
  double start = 0.0;     // stored words into a stored sound, 0 to 4095

  bool operator==(const KitVoiceParams&) const = default;
};

struct KitVoice;

// One output value of a voice at t seconds after its strike; it advances
// the voice's own state.
using KitVoiceRender = double (*)(KitVoice& voice, const KitVoiceParams& params, double t);
// Whether the voice may end at t seconds after its strike.
using KitVoiceFinished = bool (*)(const KitVoiceParams& params, double t);

// One row of a kit's voice table. The row index is the voice number and
// the output channel; the tables are constant data.
struct KitVoiceSpec {
  std::string_view id;     // lower case, unique in its table; prefixes the row's controls
  std::string_view code;   // the panel's short code
  std::string_view name;   // the panel's upper-case name
  std::string_view label;  // the display name
  // The rows this one chokes and is choked by (the hat pairs).
  std::span<const std::string_view> aliases;
  // The per-voice control suffixes, in panel order: the control is the
  // row's id, an underscore and the suffix.
  std::span<const std::string_view> controls;
  double base_hz = 0.0;  // 1 for noise voices, 0 where the render carries its own pitches
  double gain = 0.0;     // the voice's share of the mix
  double tune_default = 0.0;
  double attack_default = 0.0;
  double decay_default = 0.0;  // also the decay of a row with neither "decay" nor "snap"
  double decay_min = 0.0;
  double decay_max = 0.0;
  double noise_default = 0.0;
  KitVoiceRender render = nullptr;
  KitVoiceFinished finished = nullptr;
  std::uint8_t note = 0;     // the note that strikes it by default; 0: none
  bool second_tune = false;  // the third control is "tune2" in place of "attack"
};

inline constexpr std::size_t kKitVoiceStateSlots = 20;

// One sounding drum voice.
struct KitVoice {
  // Zero at the strike: slots 0 to 5 the metallic bank's phases, 8 and 9
  // the stored-word smoothing; the row's render owns the rest.
  std::array<double, kKitVoiceStateSlots> state{};
  double base_hz = 0.0;
  double ratio = 1.0;             // 2^(tune / 12), fixed at the strike
  double sample_rate = 44100.0;   // the strike's rate, 44,100 when it had none
  std::uint32_t seed = 0;         // the noise seed, from the serial
  std::uint64_t row = 0;          // in the kit's table; also the output channel
  KitVoiceParams params;
  std::uint64_t frames = 0;       // rendered since the strike
  double peak = 0.0;              // largest absolute output so far
  // The pool's stored words for the row at the strike, or none. The pool
  // keeps the buffer alive for as long as any voice, so a voice holds no
  // reference of its own and dropping a voice never frees.
  const std::vector<std::int16_t>* sample = nullptr;
  std::uint64_t serial = 0;       // the strike count after this strike: the age order
  const KitVoiceSpec* spec = nullptr;  // the row, in the kit's static table
  std::uint32_t fade_left = 0;    // frames left of a choke fade
  std::uint32_t fade_len = 0;     // 0 while not fading
  bool active = true;
};

}  // namespace engine
