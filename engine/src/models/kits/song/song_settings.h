#pragma once
// What the Song reads of its controls, once per note or render call: its
// output and mix levels, swing, clock and tempo, rhythm, root and key
// sound, and each part's switch with its eleven section switches. The slot
// form reads the slots bound once per design (the audio thread); the map
// form reads a design and a map of overrides (tests and tools) and gives
// the same record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/src/controls/control.h"
#include "engine/src/design/engine_design.h"
#include "engine/src/design/trimmed_values.h"

namespace engine {

inline constexpr std::size_t kSongPartCount = 4;
inline constexpr std::size_t kSongSectionCount = 11;

// The parts' name words, in the order of `SongPartKind`: a part's switch is
// "part_" and its word, its section switches "arr_", the word, "_" and the
// section number 1 to 11.
inline constexpr std::array<std::string_view, kSongPartCount> kSongPartKeys{"drum", "bass", "chord", "acc"};

// The parts in the order the player strikes them within a step.
enum class SongPartKind : std::uint8_t { Drum, Bass, Chord, Accent };

struct SongSettings {
  // 1 when the design has no "volume" control, which the Song's own table
  // does not hold: the kit would otherwise never sound.
  double volume = 1.0;
  double swing = 0.0;
  double run = 0.0;
  double tempo = 0.0;
  double rhythm = 0.0;
  double root = 0.0;
  double sound = 0.0;
  double mix_drum = 0.0;
  double mix_bass = 0.0;
  double mix_chord = 0.0;
  double mix_acc = 0.0;
  // By part, in `kSongPartKeys` order.
  std::array<double, kSongPartCount> parts{};
  std::array<std::array<double, kSongSectionCount>, kSongPartCount> sections{};

  bool operator==(const SongSettings&) const = default;
};

// The rhythm held to 0 .. 10, the root to 0 .. 11 and the key sound to the
// drums 0 .. 7, each rounded halves away from zero.
std::size_t song_rhythm(const SongSettings& settings);
std::int64_t song_root(const SongSettings& settings);
std::size_t song_sound(const SongSettings& settings);
// The output gain, 0 to 1.
double song_gain(const SongSettings& settings);
// Swing 0 .. 0.7 as the fraction of a step the odd eighths fall late.
double song_swing_late(const SongSettings& settings);

// Whether `part` plays in `section` (0 to 10): its part switch and its
// switch of that section are both on.
bool song_part_on(const SongSettings& settings, SongPartKind part, std::size_t section);

// The controls' slots, found once per design.
class SongBinding {
 public:
  SongBinding() = default;
  explicit SongBinding(const TrimmedSlots& values);

  SongSettings read(const TrimmedSlots& values) const;

 private:
  std::optional<std::size_t> volume_, swing_, run_, tempo_, rhythm_, root_, sound_;
  std::optional<std::size_t> mix_drum_, mix_bass_, mix_chord_, mix_acc_;
  std::array<std::optional<std::size_t>, kSongPartCount> parts_{};
  std::array<std::array<std::optional<std::size_t>, kSongSectionCount>, kSongPartCount> sections_{};
};

// The design's trimmed values with `overrides` laid over them.
SongSettings song_settings(const EngineDesign& design, const ControlValues& overrides);

}  // namespace engine
